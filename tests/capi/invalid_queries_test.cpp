// Queries without a meaning are refused at analysis with one error located
// where the conflict shows, and write nothing; their valid near-misses
// still answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiInvalidQueries : public ScriptTest {
 protected:
  // (a:P {v: 1}) with T relationships to (:P {v: 2}) and (:P {v: 3}).
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(rows("CREATE (a:P {v: 1})-[:T]->(:P {v: 2}), (a)-[:T]->(:P {v: 3})"),
              "error: query produced no result tables");
  }

  // Nodes and relationships, as "nodes,relationships".
  std::string graph_size() {
    return rows("MATCH (n) RETURN count(n)") + "," + rows("MATCH ()-[r]->() RETURN count(r)");
  }
};

// Each of these answered rows, or failed in SQLite, before analysis refused it.
TEST_F(CapiInvalidQueries, RefusedWithOneLocatedError) {
  struct Case {
    const char* script;
    const char* error;     // the report's header
    const char* location;  // line:column
  };
  const Case cases[] = {
      // One name, two kinds.
      {"MATCH ()-[r]-() MATCH (r) RETURN r", "Variable 'r' is bound as a relationship and cannot be used as a node",
       "1:24"},
      {"MATCH (r) MATCH ()-[r]-() RETURN r", "Variable 'r' is bound as a node and cannot be used as a relationship",
       "1:21"},
      {"MATCH (a)-[a]->(b) RETURN a", "Variable 'a' is bound as a node and cannot be used as a relationship", "1:12"},
      {"MATCH (p)-->() MATCH p = ()-->() RETURN p", "Variable 'p' is bound as a node and cannot be used as a path",
       "1:22"},
      {"WITH 1 AS n MATCH (n) RETURN n", "Variable 'n' is bound as a value and cannot be used as a node", "1:20"},
      // One relationship twice in one pattern, comma parts included.
      {"MATCH (a)-[r]-(b)-[r]-(c) RETURN a", "Relationship variable 'r' is used more than once in one pattern",
       "1:20"},
      {"MATCH (a)-[r]->(b), (b)-[r]->(c) RETURN a", "Relationship variable 'r' is used more than once in one pattern",
       "1:26"},
      {"MATCH (p)-[r1:T]->(q), (s)-[r1]->(t) RETURN count(*) AS c",
       "Relationship variable 'r1' is used more than once in one pattern", "1:29"},
      // Two columns, one name.
      {"RETURN 1 AS a, 2 AS a", "Multiple result columns are named 'a'", "1:21"},
      {"WITH 1 AS a, 2 AS a RETURN a", "Multiple result columns are named 'a'", "1:19"},
      {"MATCH (a)-[r]->(b) RETURN a AS a, r AS a", "Multiple result columns are named 'a'", "1:40"},
      {"MATCH (a)-[r]->(b) RETURN a, r AS a", "Multiple result columns are named 'a'", "1:35"},
      {"UNWIND [1] AS x UNWIND [2] AS x RETURN x", "Variable 'x' is already declared", "1:31"},
      {"UNWIND [1] AS x WITH x UNWIND [2] AS x RETURN x", "Variable 'x' is already declared", "1:38"},
      // Aggregates next to values that are not grouping keys.
      {"MATCH (n) RETURN n.v + count(*) AS y",
       "Variable 'n' is not a grouping key and cannot be mixed with an aggregate", "1:18"},
      {"MATCH (n) RETURN n.v ORDER BY count(n)", "ORDER BY cannot aggregate when the projection has no aggregate",
       "1:31"},
      {"UNWIND [1,1,2] AS x WITH DISTINCT x AS y ORDER BY x RETURN y",
       "Variable 'x' is not projected and cannot be read after DISTINCT or aggregation", "1:51"},
      {"MATCH (n) RETURN DISTINCT n.v ORDER BY n.x",
       "Variable 'n' is not projected and cannot be read after DISTINCT or aggregation", "1:40"},
      {"MATCH (n) RETURN n.v AS v, count(*) AS c ORDER BY n.x",
       "Variable 'n' is not projected and cannot be read after DISTINCT or aggregation", "1:51"},
      // A pattern predicate only tests what is bound.
      {"MATCH (a) WHERE (a)-[:T]->(zz) RETURN a", "A pattern predicate cannot introduce variable 'zz'", "1:28"},
      {"MATCH (a) WHERE (a)-[rr:T]->() RETURN a", "A pattern predicate cannot introduce variable 'rr'", "1:22"},
      // ORDER BY a name bound nowhere.
      {"RETURN 1 AS x ORDER BY y.z", "Variable `y` not defined", "1:24"},
      {"RETURN 1 AS x ORDER BY y", "Variable `y` not defined", "1:24"},
      // A created relationship has one type.
      {"CREATE ()-[:A|:B]->()", "A relationship in CREATE must have exactly one type", "1:16"},
      // A star over nothing the user named.
      {"MATCH (:P) RETURN *", "RETURN * is not allowed when there are no variables in scope", "1:19"},
      {"MATCH (:P) RETURN DISTINCT *", "RETURN * is not allowed when there are no variables in scope", "1:28"},
      {"MATCH (:P)-->() WITH * RETURN *", "RETURN * is not allowed when there are no variables in scope", "1:31"},
      {"CREATE (:Q) RETURN *", "RETURN * is not allowed when there are no variables in scope", "1:20"},
      // Nothing would enforce a constraint.
      {"CREATE CONSTRAINT c FOR (p:P) REQUIRE p.name IS UNIQUE", "constraints are not supported", "1:1"},
      {"DROP CONSTRAINT c", "constraints are not supported", "1:1"},
  };
  const std::string before = graph_size();
  ASSERT_EQ(before, "3,2");
  for (const Case& c : cases) {
    const std::string out = rows(c.script);
    EXPECT_TRUE(out.starts_with(std::string("error: Error: ") + c.error + "\n")) << c.script << "\n" << out;
    EXPECT_NE(out.find(std::string("─[:") + c.location + "]"), std::string::npos) << c.script << "\n" << out;
  }
  EXPECT_EQ(graph_size(), before);
}

// A script that holds a refused statement runs none of its statements.
TEST_F(CapiInvalidQueries, ARefusedStatementStopsItsWholeScript) {
  char* err = nullptr;
  EXPECT_NE(nuxo_run(db_, "CREATE (:P {name: 'x'}); CREATE CONSTRAINT FOR (p:P) REQUIRE p.name IS UNIQUE", &err),
            NUXO_OK);
  EXPECT_NE(take_error(err).find("constraints are not supported"), std::string::npos);
  EXPECT_EQ(graph_size(), "3,2");
}

// The star over nothing the user named fails the start of its script.
TEST_F(CapiInvalidQueries, StarOverNoVariablesFailsTheStart) {
  for (const char* script : {"CREATE (:Q); MATCH (:P) RETURN *", "CREATE (:Q) WITH * RETURN *"}) {
    nuxo_stream* stream = nullptr;
    char* err = nullptr;
    EXPECT_NE(nuxo_exec_start(db_, script, &stream, &err), NUXO_OK) << script;
    EXPECT_EQ(stream, nullptr) << script;
    EXPECT_NE(take_error(err).find("* is not allowed when there are no variables in scope"), std::string::npos)
        << script;
    nuxo_exec_close(stream);
  }
  EXPECT_EQ(graph_size(), "3,2");
  // Over names the user bound, the star gives those names only.
  EXPECT_EQ(column_names("MATCH (:P)-[r]->(b) RETURN *"), (std::vector<std::string>{"b", "r"}));
  EXPECT_EQ(column_names("MATCH (:P)-->(b) WITH * RETURN *"), std::vector<std::string>{"b"});
  EXPECT_EQ(column_names("MATCH (:P)-[r]->(b) SET r.seen = true RETURN *"), (std::vector<std::string>{"b", "r"}));
}

TEST_F(CapiInvalidQueries, ValidNearMissesStillAnswer) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      // A relationship reused by a later MATCH, a name bound again as its kind.
      {"MATCH (a)-[r]->(b) MATCH (a)-[r]->(c) RETURN c.v ORDER BY c.v", "2|3"},
      {"MATCH (n) MATCH (n) RETURN n.v ORDER BY n.v", "1|2|3"},
      {"UNWIND [1] AS a WITH a AS a RETURN a", "1"},
      {"WITH 1 AS a WITH 2 AS a RETURN a", "2"},
      {"UNWIND [1] AS x WITH 1 AS y UNWIND [2] AS x RETURN x", "2"},
      {"MATCH p = (a)-->(b) RETURN length(p)", "1|1"},
      // Grouping keys, with the aggregate or in ORDER BY, by alias or expression.
      {"MATCH (n) RETURN n.v, count(*) ORDER BY n.v", "1,1|2,1|3,1"},
      {"MATCH (n) RETURN n.v, n.v + count(*) AS y ORDER BY y", "1,2|2,3|3,4"},
      {"MATCH (n) RETURN n.v AS v, count(*) AS c ORDER BY v DESC", "3,1|2,1|1,1"},
      {"MATCH (n) RETURN n.v AS v, count(*) AS c ORDER BY n.v DESC", "3,1|2,1|1,1"},
      {"MATCH (n) RETURN n.v AS v, count(*) AS c ORDER BY count(*), v", "1,1|2,1|3,1"},
      {"MATCH (n) RETURN DISTINCT n.v AS v ORDER BY n.v DESC", "3|2|1"},
      {"MATCH (n) RETURN count(*) AS c ORDER BY c", "3"},
      // Without DISTINCT or aggregation ORDER BY reads what came before.
      {"UNWIND [3,1,2] AS x WITH x AS y ORDER BY x RETURN y", "1|2|3"},
      // A WITH sorted by an alias the RETURN does not project.
      {"MATCH (n) WITH n, n.v AS v ORDER BY v DESC LIMIT 2 RETURN n.v", "3|2"},
      {"MATCH (n) WITH n, -n.v AS v ORDER BY v RETURN n.v", "3|2|1"},
      {"UNWIND [2,1] AS i WITH i, i * 2 AS v ORDER BY v SKIP 1 RETURN i", "2"},
      {"MATCH (n) WITH n.v % 2 AS k, count(*) AS c ORDER BY c DESC LIMIT 1 RETURN k", "1"},
      {"MATCH (n) WITH n, n.v AS x ORDER BY x DESC RETURN -n.v AS x", "-3|-2|-1"},
      // Aliases read inside CASE and list comprehensions.
      {"MATCH (n) WITH n.v AS v RETURN CASE WHEN v > 1 THEN 'b' ELSE 's' END AS s ORDER BY s", "b|b|s"},
      {"MATCH (n) WITH n, n.v AS v ORDER BY CASE WHEN v > 1 THEN 0 ELSE 1 END, v DESC RETURN n.v", "3|2|1"},
      {"MATCH (n) WITH n, n.v % 2 AS g ORDER BY CASE g WHEN 0 THEN 0 ELSE 1 END, n.v LIMIT 2 RETURN n.v", "2|1"},
      {"MATCH (n) WITH n, n.v AS v ORDER BY [x IN [v] | -x][0] LIMIT 2 RETURN n.v", "3|2"},
      {"MATCH (n) RETURN n.v AS v ORDER BY CASE WHEN v > 1 THEN 0 ELSE 1 END, v", "2|3|1"},
      {"MATCH (n) WITH n.v AS v RETURN [v IN [10] | v] AS l LIMIT 1", "[10]"},
      {"MATCH (n) WITH n.v AS v RETURN CASE WHEN v > 1 THEN 'b' ELSE 's' END AS s", "s|b|b"},
      {"MATCH (n) WITH n.v AS v RETURN sum(CASE WHEN v > 1 THEN 1 ELSE 0 END) AS big", "2"},
      {"MATCH (n) WITH n, n.v AS v RETURN collect(CASE WHEN v > 1 THEN n.v END) AS l", "[2,3]"},
      {"MATCH (n) RETURN n.v AS v ORDER BY n.v DESC", "3|2|1"},
      {"MATCH (a)-[r:T]->(b) RETURN b.v ORDER BY r.x, b.v", "2|3"},
      // Aggregate aliases read inside a computed sort key, on every road.
      {"MATCH (n) RETURN n.v % 2 AS k, count(*) AS c ORDER BY CASE WHEN c > 1 THEN 0 ELSE 1 END, k", "1,2|0,1"},
      {"MATCH (n) RETURN n.v % 2 AS k, count(*) AS c ORDER BY [x IN [c, 1] WHERE x > 1 | 0][0], k", "1,2|0,1"},
      {"UNWIND [0] AS z MATCH (n) RETURN n.v % 2 AS k, count(*) AS c ORDER BY c + 0 DESC, k", "1,2|0,1"},
      {"WITH 1 AS z MATCH (n) RETURN n.v % 2 AS k, count(*) AS c ORDER BY CASE WHEN c > 1 THEN 1 ELSE 0 END, k",
       "0,1|1,2"},
      {"MATCH (n) SET n.seen = true RETURN n.v % 2 AS k, count(*) AS c, sum(n.v) AS s "
       "ORDER BY CASE c WHEN 1 THEN s END DESC, k",
       "1,2,4|0,1,2"},
      {"MATCH (n) WITH n.v % 2 AS k, count(*) AS c ORDER BY CASE WHEN c > 1 THEN 0 ELSE 1 END LIMIT 1 RETURN k", "1"},
      {"MATCH (n) RETURN n.v % 2 AS k, count(*) AS c ORDER BY -c, k", "1,2|0,1"},
      {"MATCH (n) RETURN -sum(n.v) AS s, -min(n.v) + 1 AS m", "-6,0"},
      {"UNWIND [0] AS z MATCH (n) RETURN n.v % 2 AS k, -count(*) AS c ORDER BY c", "1,-2|0,-1"},
      {"UNWIND [0] AS z MATCH (n) WITH n.v % 2 AS k, count(*) AS c ORDER BY CASE WHEN c > 1 THEN 1 ELSE 0 END "
       "LIMIT 1 RETURN k",
       "0"},
      // A star over names the user bound, and only those.
      {"MATCH (:P) WITH 1 AS one RETURN *", "1|1|1"},
      {"MATCH (:P) WITH * RETURN 1 AS x", "1|1|1"},
      {"UNWIND [1] AS x WITH * RETURN *", "1"},
      {"MATCH (a:P)-->() WITH * RETURN a.v", "1|1"},
      // Pattern predicates over bound names; EXISTS may bind its own.
      {"MATCH (a) WHERE (a)-[:T]->() RETURN a.v", "1"},
      {"MATCH (a) WHERE exists { (a)-[:T]->(zz) } RETURN a.v", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
}

}  // namespace
