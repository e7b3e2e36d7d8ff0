// Rows that group, count and deduplicate as Cypher compares values: [1] and
// [1.0] are one value wherever rows are made distinct or grouped (as 1 and
// 1.0 are), an OPTIONAL MATCH with only an unnamed new element still makes
// its rows, and an aggregate over no rows keeps its one row whatever is
// ordered after it. Each on the read roads and with a write.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiGroupingAnswers : public ScriptTest {
 protected:
  void run(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }

  struct Case {
    const char* script;
    const char* expected;
  };

  void expect_all(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
};

TEST_F(CapiGroupingAnswers, EqualListsAndMapsAreOneValue) {
  // Stored lists of integers and of floats, and numbers of both kinds.
  run("CREATE (:L {v: [1], m: 1}), (:L {v: [1.0], m: 1.0}), (:K)");
  expect_all({
      {"RETURN [1] = [1.0] AS eq", "[[true]]"},
      // DISTINCT.
      {"UNWIND [[1], [1.0]] AS x RETURN DISTINCT x", "[[[1]]]"},
      {"UNWIND [{a: 1}, {a: 1.0}] AS x RETURN DISTINCT x", R"([[{"a":1}]])"},
      {"UNWIND [[1], [1.0]] AS x WITH DISTINCT x RETURN x", "[[[1]]]"},
      {"MATCH (n:L) RETURN DISTINCT n.v", "[[[1]]]"},
      {"MATCH (n:L) RETURN DISTINCT [n.m] AS l", "[[[1]]]"},
      {"MATCH (n:L) RETURN DISTINCT {a: n.m} AS m", R"([[{"a":1}]])"},
      {"MATCH (n:L) RETURN DISTINCT n.v ORDER BY n.v LIMIT 5", "[[[1]]]"},
      {"MATCH (n:L) WITH DISTINCT n.v AS v RETURN v", "[[[1]]]"},
      {"MATCH (n:L) WITH n.v AS v RETURN DISTINCT v", "[[[1]]]"},
      {"MATCH (a:L), (b:K) RETURN DISTINCT a.v", "[[[1]]]"},
      {"MATCH (k:K) OPTIONAL MATCH (n:L) RETURN DISTINCT n.v", "[[[1]]]"},
      {"MATCH (n:L) WITH collect(n.v) AS l UNWIND l AS v RETURN DISTINCT v", "[[[1]]]"},
      // Grouping keys.
      {"UNWIND [[1], [1.0]] AS x RETURN x, count(*) AS c", "[[[1],2]]"},
      {"UNWIND [{a: 1}, {a: 1.0}] AS m RETURN m, count(*) AS c", R"([[{"a":1},2]])"},
      {"MATCH (n:L) RETURN n.v, count(*) AS c", "[[[1],2]]"},
      {"MATCH (n:L) RETURN [n.m] AS l, count(*) AS c", "[[[1],2]]"},
      {"MATCH (n:L) WITH n.v AS v, count(*) AS c RETURN v, c", "[[[1],2]]"},
      {"MATCH (a:L), (b:K) RETURN a.v, count(*) AS c", "[[[1],2]]"},
      // Aggregates over distinct values.
      {"UNWIND [[1], [1.0], [2]] AS x RETURN count(DISTINCT x) AS c, size(collect(DISTINCT x)) AS s", "[[2,2]]"},
      {"UNWIND [[1], [1.0]] AS x RETURN collect(DISTINCT x) AS l", "[[[[1]]]]"},
      {"MATCH (n:L) RETURN count(DISTINCT n.v) AS c, collect(DISTINCT n.v) AS l", "[[1,[[1]]]]"},
      // UNION.
      {"RETURN [1] AS x UNION RETURN [1.0] AS x", "[[[1]]]"},
      {"MATCH (n:L) RETURN n.v AS v UNION MATCH (n:L) RETURN n.v AS v", "[[[1]]]"},
      // Values that differ stay apart.
      {"UNWIND [[1], [2], [1, 1], ['1'], [true]] AS x RETURN count(DISTINCT x) AS c", "[[5]]"},
      // With a write in the statement.
      {"MATCH (n:L) SET n.s = 1 RETURN DISTINCT n.v", "[[[1]]]"},
      {"MATCH (n:L) SET n.s = 1 RETURN n.v, count(*) AS c", "[[[1],2]]"},
      {"MATCH (n:L) SET n.s = 1 WITH DISTINCT n.v AS v RETURN v", "[[[1]]]"},
      {"MATCH (n:L) SET n.s = 1 WITH n.v AS v, count(*) AS c RETURN v, c", "[[[1],2]]"},
      {"MATCH (n:L) SET n.s = 1 RETURN collect(DISTINCT n.v) AS l", "[[[[1]]]]"},
  });
}

TEST_F(CapiGroupingAnswers, OptionalMatchAfterWithStarCountsItsRows) {
  run("CREATE (a:A), (b:B) CREATE (a)-[:T1]->(b), (b)-[:T2]->(a)");
  expect_all({
      {"MATCH (a) MATCH (b) WITH * OPTIONAL MATCH (a)--(b) RETURN count(*)", "[[6]]"},
      {"MATCH (a), (b) OPTIONAL MATCH (a)--(b) RETURN count(*)", "[[6]]"},
      {"MATCH (a) MATCH (b) WITH a, b OPTIONAL MATCH (a)-->(b) RETURN count(*)", "[[4]]"},
      {"MATCH (a) MATCH (b) WITH * OPTIONAL MATCH (a)--(b)--(a) RETURN count(*)", "[[6]]"},
      {"MATCH (a) MATCH (b) WITH * OPTIONAL MATCH (a)--(b) RETURN labels(a) AS a, labels(b) AS b ORDER BY a, b",
       R"([[["A"],["A"]],[["A"],["B"]],[["A"],["B"]],[["B"],["A"]],[["B"],["A"]],[["B"],["B"]]])"},
      // All its elements bound: the rows stay as they are.
      {"MATCH (a) WITH * OPTIONAL MATCH (a) RETURN count(*)", "[[2]]"},
      // With a write in the statement.
      {"MATCH (a) MATCH (b) WITH * OPTIONAL MATCH (a)--(b) SET a.x = 1 RETURN count(*)", "[[6]]"},
      {"MATCH (a) MATCH (b) SET a.y = 1 WITH * OPTIONAL MATCH (a)--(b) RETURN count(*)", "[[6]]"},
  });
}

TEST_F(CapiGroupingAnswers, AggregateOverNoRowsKeepsItsRowUnderOrderAndLimit) {
  run("CREATE (:Q {v: 1})");
  expect_all({
      {"UNWIND [] AS x WITH count(*) AS c RETURN c, 12 AS k ORDER BY k LIMIT 1", "[[0,12]]"},
      {"MATCH (n:Nope) WITH count(*) AS c RETURN c, 12 AS k ORDER BY k LIMIT 1", "[[0,12]]"},
      {"MATCH (n:Nope) RETURN count(*) AS c ORDER BY 12 LIMIT 1", "[[0]]"},
      {"UNWIND [] AS x RETURN count(*) AS c ORDER BY 12 LIMIT 1", "[[0]]"},
      {"UNWIND [] AS x WITH count(*) AS c ORDER BY 1 RETURN c", "[[0]]"},
      {"MATCH (a:Nope), (b:Nope) RETURN count(*) AS c ORDER BY 12 LIMIT 1", "[[0]]"},
      // A grouping key of the user's own over no rows gives no group.
      {"UNWIND [] AS x RETURN 12 AS k, count(*) AS c", "[]"},
      // Hidden keys over grouped items still sort the groups.
      {"UNWIND [1, 2, 3] AS x RETURN x % 2 AS k, count(*) AS c ORDER BY k + 1 DESC", "[[1,2],[0,1]]"},
      {"UNWIND [1, 2, 3] AS x WITH x % 2 AS k, count(*) AS c ORDER BY k * -1 RETURN k, c", "[[1,2],[0,1]]"},
      // With a write in the statement.
      {"MATCH (n:Nope) SET n.w = 1 WITH count(*) AS c RETURN c, 12 AS k ORDER BY k LIMIT 1", "[[0,12]]"},
      {"MATCH (n:Nope) SET n.w = 1 RETURN count(*) AS c ORDER BY 12 LIMIT 1", "[[0]]"},
      {"MATCH (n:Q) SET n.w = 1 WITH count(*) AS c RETURN c, 12 AS k ORDER BY k LIMIT 1", "[[1,12]]"},
  });
}

TEST_F(CapiGroupingAnswers, CountsPerNodeOverOneRelationshipFromItsIndex) {
  // Unlabelled ends, counted per target or per source: two nodes share an id
  // (one group), one has none (the null group), a relationship of another
  // type and a self-loop count only where their type matches.
  run("CREATE (a {id: 1}), (b {id: 2}), (c {id: 2}), (d), (e:X {id: 5}), (a)-[:K]->(b), (a)-[:K]->(c), "
      "(b)-[:K]->(c), (d)-[:K]->(a), (e)-[:K]->(d), (e)-[:K]->(d), (a)-[:L]->(d), (b)-[:K]->(b)");
  expect_all({
      {"MATCH (a)<-[:K]-() RETURN a.id, count(*) AS c ORDER BY c DESC, a.id LIMIT 10",
       "[[2,4],[null,2],[1,1]]"},
      {"MATCH ()-[:K]->(a) RETURN a.id AS id, count(*) AS c ORDER BY c DESC, id LIMIT 2", "[[2,4],[null,2]]"},
      {"MATCH (a)-[:K]->() RETURN a.id, count(*) AS c ORDER BY a.id", "[[1,2],[2,2],[5,2],[null,1]]"},
      {"MATCH (a)<-[:K|L]-() RETURN a.id, count(*) AS c ORDER BY c DESC, a.id", "[[2,4],[null,3],[1,1]]"},
      {"MATCH (a)<-[:K]-() WITH a, count(*) AS c RETURN a.id, c ORDER BY c DESC, a.id",
       "[[2,2],[2,2],[null,2],[1,1]]"},
      {"MATCH (a)<-[:NONE]-() RETURN a.id, count(*) AS c", "[]"},
  });
}

}  // namespace NUXO_FILE_LOCAL
