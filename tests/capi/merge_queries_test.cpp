// MERGE of nodes through the staged pipeline: every match is taken in id
// order, one node is created per distinct key tuple, keys compare typed and
// in their storage form, ON CREATE and ON MATCH see the right rows, and the
// statistics equal a recount after every statement.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiMerge : public StorageTest {};

TEST_F(CapiMerge, EveryMatchIsTakenInIdOrder) {
  ASSERT_EQ(run("CREATE (:A {k: 1}), (:A {k: 1}), (:A {k: 2}), (:B {k: 1})"), "ok");
  EXPECT_EQ(json_rows("UNWIND [1, 2, 3] AS i MERGE (n:A {k: 1}) RETURN i, id(n)"),
            "[[1,1],[1,2],[2,1],[2,2],[3,1],[3,2]]");
  EXPECT_EQ(count("node"), 4);
  expect_statistics_exact("matched");
}

TEST_F(CapiMerge, OneNodePerDistinctKeyTuple) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1, 2, 1] AS v MERGE (n:A {k: v}) RETURN v, id(n)", "[[1,1],[2,2],[1,1]]"},
      {"UNWIND [1, 2, 1] AS v MERGE (n:A {k: v, j: 'x'}) RETURN v, id(n)", "[[1,3],[2,4],[1,3]]"},
      // Without keys: one node for all rows, and the rows after it match it.
      {"UNWIND [1, 2, 3] AS i MERGE (n:Z) RETURN i, id(n)", "[[1,5],[2,5],[3,5]]"},
      {"MERGE (a:L {k: 1}) MERGE (b:L {k: 1}) RETURN id(a), id(b)", "[[6,6]]"},
      {"MERGE (n:A {k: 2}) RETURN id(n), n.k", "[[2,2],[4,2]]"},
  };
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(json_rows(statement), expected) << statement;
    expect_statistics_exact(statement);
  }
  EXPECT_EQ(count("node"), 6);
  EXPECT_EQ(sql("SELECT count(*) FROM node_property"), "7");
}

// Numbers compare numerically, text exactly, and a number never matches a
// text; a list key is compared in its stored form, so running the same
// MERGE again creates nothing.
TEST_F(CapiMerge, KeysCompareTypedAndInStorageForm) {
  ASSERT_EQ(run("CREATE (:A {k: 1.0}), (:A {k: '1'})"), "ok");
  EXPECT_EQ(json_rows("MERGE (n:A {k: 1}) RETURN n.k"), "[[1.0]]");
  EXPECT_EQ(count("node"), 2);
  const char* tags = "UNWIND [{tags: ['a', 'b']}, {tags: ['a', 'b']}, {tags: [1]}] AS r MERGE (n:T {tags: r.tags})";
  ASSERT_EQ(run(tags), "ok");
  ASSERT_EQ(run(tags), "ok");
  EXPECT_EQ(count("node"), 4);
  EXPECT_EQ(json_rows("MERGE (n:T {tags: ['a', 'b']}) RETURN n.tags"), R"([[["a","b"]]])");
  EXPECT_EQ(count("node"), 4);
  expect_statistics_exact("list keys");
}

// A key matches a stored value that Cypher finds equal, whatever form either
// was stored in: an integer and an equal float, a list of integers and one
// of equal floats, nested lists too. The stored value keeps its form.
TEST_F(CapiMerge, KeysMatchEqualValuesStoredApart) {
  const struct {
    const char* first;
    const char* second;
    const char* stored;  // the keys of the M nodes, or of the R relationships, after both
  } cases[] = {
      {"MERGE (n:M {k: 1})", "MERGE (n:M {k: 1.0})", "[1]"},
      {"MERGE (n:M {k: [1.0, 2.0]})", "MERGE (n:M {k: [1, 2]})", "[[1.0,2.0]]"},
      {"MERGE (n:M {k: [1, 2]})", "MERGE (n:M {k: [1.0, 2.0]})", "[[1,2]]"},
      {"MERGE (n:M {k: [1, 2.0]})", "MERGE (n:M {k: [1.0, 2]})", "[[1,2.0]]"},
      {"MERGE (n:M {k: [[1], [2.5]]})", "MERGE (n:M {k: [[1.0], [2.5]]})", "[[[1],[2.5]]]"},
      {"UNWIND [[1.0, 2.0]] AS v MERGE (n:M {k: v, j: 1})", "UNWIND [[1, 2]] AS v MERGE (n:M {k: v, j: 1.0})",
       "[[1.0,2.0]]"},
      {"UNWIND [[1, 2], [1.0, 2.0]] AS v MERGE (n:M {k: v})", "UNWIND [[1.0, 2], [1, 2.0]] AS v MERGE (n:M {k: v})",
       "[[1,2]]"},
      {"MERGE (a:M {k: 0}) MERGE (b:E) MERGE (a)-[r:R {k: [1.0, 2.0]}]->(b)",
       "MATCH (a:M), (b:E) MERGE (a)-[r:R {k: [1, 2]}]->(b)", "[0]"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    ASSERT_EQ(run(c.first), "ok") << c.first;
    ASSERT_EQ(run(c.second), "ok") << c.second;
    EXPECT_EQ(json_rows("MATCH (n:M) RETURN collect(n.k)"), std::string("[[") + c.stored + "]]") << c.second;
    expect_statistics_exact(c.second);
  }
  EXPECT_EQ(json_rows("MATCH ()-[r:R]->() RETURN collect(r.k)"), "[[[[1.0,2.0]]]]");
  // Lists that differ stay apart.
  ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
  ASSERT_EQ(run("UNWIND [[1, 2], [2, 1], [1.5, 2], [1, 2, 3], ['1', '2']] AS v MERGE (:M {k: v})"), "ok");
  ASSERT_EQ(run("UNWIND [[1.0, 2.0], [2.0, 1], [1.5, 2.0], [1, 2, 3.0], ['1', '2']] AS v MERGE (:M {k: v})"), "ok");
  EXPECT_EQ(count("node"), 5);
}

TEST_F(CapiMerge, OnCreateAndOnMatch) {
  ASSERT_EQ(run("UNWIND [1, 2, 3] AS i MERGE (n:A {k: 1}) ON CREATE SET n.c = i ON MATCH SET n.m = i"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN properties(n)"), R"([[{"c":1,"k":1,"m":3}]])");
  expect_statistics_exact("first run");
  // Matched now: ON MATCH rewrites m, ON CREATE does nothing; a NULL removes.
  ASSERT_EQ(run("MERGE (n:A {k: 1}) ON CREATE SET n.c = 0 ON MATCH SET n.m = 'again', n.c = null"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN properties(n)"), R"([[{"k":1,"m":"again"}]])");
  expect_statistics_exact("second run");
}

// The other SET forms in ON CREATE and ON MATCH: maps, copies and labels
// apply to the created or the matched rows only.
TEST_F(CapiMerge, OnCreateAndOnMatchSetForms) {
  ASSERT_EQ(run("CREATE (:A {k: 1, x: 0})"), "ok");
  ASSERT_EQ(run("UNWIND [1, 2] AS i MERGE (n:A {k: i}) ON CREATE SET n += {c: 'new'}, n:Fresh "
                "ON MATCH SET n = {k: 1, m: 'old'}, n:Seen"),
            "ok");
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN n:Fresh, n:Seen, properties(n) ORDER BY n.k"),
            R"([[false,true,{"k":1,"m":"old"}],[true,false,{"c":"new","k":2}]])");
  expect_statistics_exact("maps and labels");
  // A copy from a bound node, and += from a row map.
  ASSERT_EQ(run("CREATE (:Src {p: 7, q: 'q'})"), "ok");
  ASSERT_EQ(run("MATCH (s:Src) MERGE (n:A {k: 3}) ON CREATE SET n = properties(s)"), "ok");
  ASSERT_EQ(run("UNWIND [{z: 1}] AS row MERGE (n:A {k: 2}) ON MATCH SET n += row"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN properties(n) ORDER BY id(n)"),
            R"([[{"k":1,"m":"old"}],[{"c":"new","k":2,"z":1}],[{"p":7,"q":"q"}]])");
  expect_statistics_exact("copies and row maps");
}

TEST_F(CapiMerge, FailuresWriteNothing) {
  // A null key, computed, literal or of a relationship, names the key.
  const std::pair<const char*, const char*> null_keys[] = {
      {"UNWIND [1, null] AS v MERGE (n:A {k: v})", "error: Cannot merge node using null property value for 'k'"},
      // A literal null is refused before the script runs.
      {"MERGE (n:A {k: null})",
       "error: Error: MERGE cannot match property 'k' to null: no node or relationship has a null property"},
      {"UNWIND [{a: 1}, {a: 2, b: 3}] AS m MERGE (n:A {a: m.a, b: m.b})",
       "error: Cannot merge node using null property value for 'b'"},
      {"CREATE (a:A {k: 1}), (b:A {k: 2}) MERGE (a)-[:T {w: a.nokey}]->(b)",
       "error: Cannot merge relationship using null property value for 'w'"},
  };
  for (const auto& [statement, error] : null_keys) {
    const std::string out = run(statement);
    EXPECT_EQ(out.substr(0, out.find('\n')), error) << statement;
    EXPECT_EQ(count("node"), 0) << statement;
    EXPECT_EQ(count("edge"), 0) << statement;
  }
  expect_statistics_exact("after the null keys");

  const std::pair<const char*, const char*> cases[] = {
      {"MERGE (a)-[]->(b)", "A relationship in MERGE must have exactly one type"},
      {"MERGE (a)-[:T*1..2]->(b)", "A relationship in MERGE cannot have a variable length"},
      {"MERGE (a)-[:T]->(b)<-[:U]-(c)",
       "Invalid query: MERGE multi-hop supports only single-hop right-directed relationships"},
      {"MERGE (n:Person {name: 'x'}) ON CREATE SET m.flag = true",
       "Variable `m` not defined"},
      {"CREATE (m) MERGE (n:P {k: 1}) ON CREATE SET m.flag = true",
       "Invalid query: ON CREATE / ON MATCH SET on 'm' outside the MERGE pattern is not supported"},
  };
  for (const auto& [statement, expected] : cases) {
    const std::string got = run(statement);
    EXPECT_NE(got.find(expected), std::string::npos) << statement << " -> " << got;
  }
  EXPECT_EQ(count("node"), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM label_type WHERE type IN ('P', 'Person')"), "0");
}

TEST_F(CapiMerge, MergedNodesCanBeDeleted) {
  ASSERT_EQ(run("CREATE (:A {k: 1})"), "ok");
  ASSERT_EQ(run("UNWIND [1, 2] AS k MERGE (n:A {k: k}) DETACH DELETE n"), "ok");
  EXPECT_EQ(count("node"), 0);
  expect_statistics_exact("merged then deleted");
}

// Relationships between nodes bound by then: found in either direction when
// the pattern is undirected, and created once per endpoint pair and key
// tuple.
TEST_F(CapiMerge, Relationships) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (a:P {name: 'a'}), (b:P {name: 'b'}), (b)-[:T]->(a) MERGE (a)-[r:T]-(b) RETURN id(r)", "[[1]]"},
      {"CREATE (a:P {name: 'c'}), (b:P {name: 'd'}) WITH a, b UNWIND [1, 2] AS i MERGE (a)-[r:T]->(b) "
       "RETURN i, id(r), startNode(r).name",
       R"([[1,2,"c"],[2,2,"c"]])"},
      {"CREATE (a:P {name: 'e'}), (b:P {name: 'f'}) WITH a, b UNWIND [1, 1, 2] AS i MERGE (a)<-[r:T {w: i}]-(b) "
       "ON CREATE SET r.c = i ON MATCH SET r.m = i, a.seen = i RETURN i, id(r), startNode(r).name",
       R"([[1,3,"f"],[1,3,"f"],[2,4,"f"]])"},
  };
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(json_rows(statement), expected) << statement;
    expect_statistics_exact(statement);
  }
  EXPECT_EQ(sql("SELECT e.id, k.name, ep.value FROM edge_property ep JOIN edge e ON e.id = ep.edge_id "
                "JOIN key_dict k ON k.id = ep.key_id ORDER BY e.id, k.name"),
            "3,c,1|3,m,1|3,w,1|4,c,2|4,w,2");
  EXPECT_EQ(sql("SELECT group_concat(v) FROM (SELECT np.value AS v FROM node_property np JOIN key_dict k "
                "ON k.id = np.key_id WHERE k.name = 'seen')"),
            "1");
}

TEST_F(CapiMerge, TheMergeChainRunTwiceCreatesNothingNew) {
  const char* chain = "MERGE (a:L {k: 1}) MERGE (b:L {k: 2}) MERGE (a)-[:R]->(b)";
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(run(chain), "ok");
    EXPECT_EQ(json_rows("MATCH (n:L) RETURN count(*) AS c"), "[[2]]");
    EXPECT_EQ(json_rows("MATCH (a:L)-[r:R]->(b:L) RETURN count(*) AS c"), "[[1]]");
    expect_statistics_exact(chain);
  }
  ASSERT_EQ(run("MERGE (a:L {k: 1})-[:R]->(b:L {k: 2})-[:S]->(c:L {k: 3})"), "ok");
  EXPECT_EQ(count("node"), 3);
  EXPECT_EQ(count("edge"), 2);
  expect_statistics_exact("one-clause chain");
  // Refused at start, at the end it names.
  const std::string unbound = run("MERGE (a:L {k: 1})-[:R]->(b)");
  EXPECT_TRUE(unbound.starts_with("error: Error: MERGE relationship endpoint 'b' must be bound before the MERGE or "
                                  "carry labels or properties\n"))
      << unbound;
}

// A relationship's end that is neither bound before the MERGE nor given
// labels or properties is refused at start, at that end, named as written:
// its variable, or "()". Nothing is written.
TEST_F(CapiMerge, UnboundEndsAreRefusedAsWritten) {
  ASSERT_EQ(run("CREATE (:B)"), "ok");
  const struct {
    const char* script;
    const char* end;
    const char* at;
  } cases[] = {
      {"MERGE ()-[:R]->(:C)", "()", "[:1:7]"},
      {"MATCH (c:B) MERGE (c)<-[:R]-()", "()", "[:1:29]"},
      {"MERGE (x)-[:R]->(:C)", "'x'", "[:1:7]"},
      {"MERGE (:C)-[:R]->(:D)-[:S]->()", "()", "[:1:29]"},
  };
  for (const auto& c : cases) {
    const std::string out = run(c.script);
    EXPECT_TRUE(out.starts_with(std::string("error: Error: MERGE relationship endpoint ") + c.end +
                                " must be bound before the MERGE or carry labels or properties\n"))
        << c.script << "\n"
        << out;
    EXPECT_NE(out.find(c.at), std::string::npos) << c.script << "\n" << out;
  }
  EXPECT_EQ(count("node"), 1);
  EXPECT_EQ(count("edge"), 0);
  // Ends bound before the clause or by an earlier part of the pattern need
  // neither.
  EXPECT_EQ(json_rows("MATCH (c:B) MERGE (a:A)-[:R]->(c) RETURN count(*)"), "[[1]]");
  EXPECT_EQ(json_rows("MATCH (c:B) MERGE (c)-[:T]->(d:D) MERGE (d)-[:T]->(c) RETURN count(*)"), "[[1]]");
  EXPECT_EQ(json_rows("MERGE (a:E)-[:T]->(b:F)-[:T]->(a) RETURN count(*)"), "[[1]]");
}

TEST_F(CapiMerge, MatchedEndpoints) {
  ASSERT_EQ(run("CREATE (a:P {name:'a'}), (b:P {name:'b'}), (b)-[:T]->(a)"), "ok");
  const char* merge = "MATCH (a:P {name:'a'}), (b:P {name:'b'}) MERGE (a)-[r:T]-(b)";
  ASSERT_EQ(run(merge), "ok");
  EXPECT_EQ(count("edge"), 1);
  ASSERT_EQ(run("MATCH ()-[r:T]->() DELETE r"), "ok");
  ASSERT_EQ(run(merge), "ok");
  EXPECT_EQ(sql("SELECT count(*) FROM edge e JOIN node_property np ON np.node_id = e.from_node AND np.value = 'a'"),
            "1");
  EXPECT_EQ(json_rows("MATCH (a:P {name:'a'}) OPTIONAL MATCH (b:P {name:'zzz'}) MERGE (a)-[r:T2]->(b) RETURN r"),
            "[[null]]");
  EXPECT_EQ(count("edge"), 1);
  expect_statistics_exact("matched endpoints");
  ASSERT_EQ(run("MERGE (n:User {id:1}) SET n.seen = true"), "ok");
  ASSERT_EQ(run("MERGE (n:User {id:1}) SET n.seen = true"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:User) RETURN count(n), n.seen"), "[[1,true]]");
}

}  // namespace
