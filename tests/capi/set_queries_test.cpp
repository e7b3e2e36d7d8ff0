// SET and REMOVE through the staged pipeline: single properties, maps,
// copies from other entities, maps carried in rows, labels, the last row
// winning, the storage form of what is written, the graph-shape statistics
// after every write, and whole statements rolled back on refusal.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiSet : public StorageTest {
 protected:
  // The properties of the nodes labelled `label`, one JSON map per node in
  // id order.
  std::string props(const std::string& label) {
    return json_rows(("MATCH (n:" + label + ") RETURN properties(n) ORDER BY id(n)").c_str());
  }

  // Runs `script` and compares the properties of the last :X node (of the
  // last :R relationship when the script sets r) with `expected`.
  void expect_last_written(const char* script, const char* expected) {
    ASSERT_EQ(run(script), "ok") << script;
    const bool edge = std::string(script).find("SET r") != std::string::npos;
    EXPECT_EQ(json_rows(edge ? "MATCH ()-[r:R]->() RETURN properties(r) ORDER BY id(r) DESC LIMIT 1"
                             : "MATCH (n:X) RETURN properties(n) ORDER BY id(n) DESC LIMIT 1"),
              expected)
        << script;
    expect_statistics_exact(script);
  }

  // The label group of every node, in id order.
  std::string groups() { return sql("SELECT group_concat(label_group_id, ',') FROM (SELECT label_group_id FROM node ORDER BY id)"); }
};

TEST_F(CapiSet, PropertiesInClauseOrder) {
  // A later item reads what an earlier one wrote.
  ASSERT_EQ(run("CREATE (n:X {a: 0, z: 'z'}) SET n.a = 1, n.b = n.a + 1"), "ok");
  EXPECT_EQ(props("X"), R"([[{"a":1,"b":2,"z":"z"}]])");
  // null removes; REMOVE of a key the node lacks changes nothing.
  ASSERT_EQ(run("CREATE (n:Y {a: 1, b: 2, c: 3}) SET n.a = null REMOVE n.b, n.missing"), "ok");
  EXPECT_EQ(props("Y"), R"([[{"c":3}]])");
  // Each UNWIND row creates and sets its own node.
  ASSERT_EQ(run("UNWIND [1, 2] AS i CREATE (n:U) SET n.i = i * 10"), "ok");
  EXPECT_EQ(props("U"), R"([[{"i":10}],[{"i":20}]])");
  expect_statistics_exact("properties");
}

// Several rows bind the same node: the row with the largest row number wins,
// a NULL winner removes the property.
TEST_F(CapiSet, LastRowWins) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (n:W {p: 0}) WITH n UNWIND [1, 2, 3] AS v SET n.p = v", R"([[{"p":3}]])"},
      {"CREATE (n:W {p: 0}) WITH n UNWIND [5, null] AS v SET n.p = v", R"([[{}]])"},
      {"CREATE (n:W {p: 0}) WITH n UNWIND [null, 5] AS v SET n.p = v", R"([[{"p":5}]])"},
      {"CREATE (n:W) WITH n UNWIND [{a: 1}, {b: 2}] AS m SET n += m", R"([[{"a":1,"b":2}]])"},
      {"CREATE (n:W) WITH n UNWIND [{a: 1}, {b: 2}] AS m SET n = m", R"([[{"b":2}]])"},
  };
  for (const auto& [script, expected] : cases) {
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(json_rows("MATCH (n:W) RETURN properties(n) ORDER BY id(n) DESC LIMIT 1"), expected) << script;
    expect_statistics_exact(script);
  }
}

TEST_F(CapiSet, MapLiterals) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (n:X {a: 0, b: 9}) SET n += {a: 1}", R"([[{"a":1,"b":9}]])"},
      {"CREATE (n:X {a: 0, b: 9}) SET n = {a: 1}", R"([[{"a":1}]])"},
      {"CREATE (n:X {a: 0, b: 9}) SET n = {}", R"([[{}]])"},
      {"CREATE (n:X {a: 0, b: 9}) SET n += {a: null, c: [1, 2]}", R"([[{"b":9,"c":[1,2]}]])"},
      {"CREATE (n:X {a: 0})-[r:R {w: 1, v: 2}]->(:Y) SET r = {w: 5}", R"([[{"w":5}]])"},
  };
  for (const auto& [script, expected] : cases) expect_last_written(script, expected);
}

// Map entries computed from the row or the graph: every entry is read before
// the map is written, a NULL entry removes its key under +=, = drops every
// other key, and a later row sees what an earlier one wrote.
TEST_F(CapiSet, ComputedMapEntries) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (n:X {a: 0, b: 9}) WITH n UNWIND [{a: 1, b: null}, {a: 2, b: 5}] AS r SET n += {a: r.a, c: r.b + 1}",
       R"([[{"a":2,"b":9,"c":6}]])"},
      {"CREATE (n:X {a: 0, b: 9}) WITH n, {a: null, c: 'c'} AS r SET n += {a: r.a, c: r.c}",
       R"([[{"b":9,"c":"c"}]])"},
      {"CREATE (n:X {a: 1, b: 2}) SET n += {a: n.b, b: n.a}", R"([[{"a":2,"b":1}]])"},
      {"CREATE (n:X {a: 1, b: 2}) SET n = {c: n.a}", R"([[{"c":1}]])"},
      {"CREATE (n:X {a: 1, b: 2}) SET n = {a: n.a + 10, d: null}", R"([[{"a":11}]])"},
      {"CREATE (n:X {a: 1}) WITH n UNWIND [1, 2, 3] AS i SET n += {a: n.a + i, i: i}", R"([[{"a":7,"i":3}]])"},
      {"CREATE (n:X {a: 1, b: 2}) WITH n UNWIND [1, 2] AS i SET n = {a: n.a * 10}", R"([[{"a":100}]])"},
      {"CREATE (n:X)-[r:R {q: 4}]->(:Y) SET n.p = r.q, n += {w: r.q}", R"([[{"p":4,"w":4}]])"},
      {"CREATE (n:X {q: 'q'})-[r:R {w: 1}]->(:Y) SET r.p = n.q, r = {v: n.q, w: r.w + 1}",
       R"([[{"v":"q","w":2}]])"},
  };
  for (const auto& [script, expected] : cases) expect_last_written(script, expected);
}

// properties(m) and m copy every property of another bound entity; a copy
// onto itself loses nothing.
TEST_F(CapiSet, WholeMapCopies) {
  ASSERT_EQ(run("CREATE (n:X {a: 1, b: 'x'}) SET n = properties(n)"), "ok");
  EXPECT_EQ(props("X"), R"([[{"a":1,"b":"x"}]])");
  ASSERT_EQ(run("CREATE (n:C {k: 0})-[r:R {q: 1}]->(m:D {z: 2}) SET n = properties(r), m += n"), "ok");
  EXPECT_EQ(props("C"), R"([[{"q":1}]])");
  EXPECT_EQ(props("D"), R"([[{"q":1,"z":2}]])");
  ASSERT_EQ(run("CREATE (s:S {a: 1})-[r:R {w: 0}]->(:T) SET r = s"), "ok");
  EXPECT_EQ(json_rows("MATCH (:S)-[r:R]->() RETURN properties(r)"), R"([[{"a":1}]])");
  expect_statistics_exact("copies");
}

// A map carried in the row: NULL entries remove, new keys enter the
// dictionary, anything but a map fails the whole statement.
TEST_F(CapiSet, MapsFromRows) {
  ASSERT_EQ(run("UNWIND [{m: {a: null, c: 3}}] AS row CREATE (n:X {a: 1, b: 2}) SET n += row.m"), "ok");
  EXPECT_EQ(props("X"), R"([[{"b":2,"c":3}]])");
  EXPECT_EQ(sql("SELECT count(*) FROM key_dict WHERE name = 'c'"), "1");
  ASSERT_EQ(run("UNWIND [{m: {}}] AS row CREATE (n:Y {a: 1}) SET n = row.m"), "ok");
  EXPECT_EQ(props("Y"), R"([[{}]])");
  ASSERT_EQ(run("UNWIND [{m: {l: [1, 'a'], t: true}}] AS row CREATE (n:Z) SET n = row.m"), "ok");
  EXPECT_EQ(props("Z"), R"([[{"l":[1,"a"],"t":true}]])");
  expect_statistics_exact("row maps");

  const int nodes = count("node");
  const std::pair<const char*, const char*> refused[] = {
      {"UNWIND [{m: [1, 2]}] AS row CREATE (n:V {a: 1}) SET n = row.m", "List"},
      {"UNWIND [{m: null}] AS row CREATE (n:V {a: 1}) SET n += row.m", "Null"},
      {"UNWIND [{m: 'x'}] AS row CREATE (n:V {a: 1}) SET n = row.m", "String"},
  };
  for (const auto& [script, type] : refused) {
    EXPECT_EQ(run(script),
              std::string("error: TypeError: Type mismatch: expected Map but was ") + type +
                  " when setting the properties of n")
        << script;
    EXPECT_EQ(count("node"), nodes) << script;
  }
}

// A value built in SQL is stored in the same form as the literal.
TEST_F(CapiSet, ComputedValuesAreStoredCanonically) {
  ASSERT_EQ(run("CREATE (n:L {a: 1, b: 2}) SET n.xs = [n.a, n.b], n.ys = [1, 2]"), "ok");
  EXPECT_EQ(sql("SELECT count(DISTINCT hex(value)) FROM node_property WHERE key_id IN "
                "(SELECT id FROM key_dict WHERE name IN ('xs', 'ys'))"),
            "1");
  ASSERT_EQ(run("UNWIND [[3, 4]] AS l CREATE (n:M) SET n.xs = l"), "ok");
  ASSERT_EQ(run("CREATE (n:N) SET n.xs = [3, 4]"), "ok");
  EXPECT_EQ(stored("M", "xs"), stored("N", "xs"));
  expect_statistics_exact("canonical");
  // What no property can hold fails the statement.
  EXPECT_NE(run("CREATE (n:F) SET n.v = 1.0 / 0").find("non-finite"), std::string::npos);
  EXPECT_EQ(count("node"), 3);
}

TEST_F(CapiSet, Labels) {
  // Adding in either order reaches the same label group.
  ASSERT_EQ(run("CREATE (x:A {name: 'n'}) SET x:B:A"), "ok");
  ASSERT_EQ(run("CREATE (x:A {name: 'm'}) SET x:A:B"), "ok");
  EXPECT_EQ(sql("SELECT count(DISTINCT label_group_id) FROM node"), "1");
  EXPECT_EQ(sql("SELECT g.labels_json FROM node n JOIN label_group g ON g.id = n.label_group_id LIMIT 1"),
            R"(["A","B"])");
  // Adding a label a node has changes nothing; removing the only one moves
  // the node to the empty group; an unknown label is no label to remove.
  ASSERT_EQ(run("CREATE (x:A) SET x:A"), "ok");
  ASSERT_EQ(run("CREATE (x:C) REMOVE x:C, x:Nowhere"), "ok");
  EXPECT_EQ(sql("SELECT g.labels_json, g.signature FROM node n JOIN label_group g ON g.id = n.label_group_id "
                "WHERE n.id = 3"),
            R"(["A"],)" + sql("SELECT id FROM label_type WHERE type = 'A'"));
  EXPECT_EQ(sql("SELECT label_group_id FROM node WHERE id = 4"), "1");
  expect_statistics_exact("labels");

  // A self-loop and its properties move at both ends.
  ASSERT_EQ(run("CREATE (a:P {k: 1})-[:R {w: 1}]->(a) SET a:Q REMOVE a:P"), "ok");
  EXPECT_EQ(json_rows("MATCH (a)-[:R]->(b) RETURN labels(a), labels(b)"), R"([[["Q"],["Q"]]])");
  expect_statistics_exact("self-loop");
}

TEST_F(CapiSet, CarriedVariables) {
  ASSERT_EQ(run("CREATE (a:A {v: 1}), (b:B {v: 2}) WITH a, b SET a.w = b.v, b.w = a.v"), "ok");
  EXPECT_EQ(props("A"), R"([[{"v":1,"w":2}]])");
  EXPECT_EQ(props("B"), R"([[{"v":2,"w":1}]])");
  expect_statistics_exact("carried");
}

// A value that reads the graph is computed row after row, each row seeing
// what the rows before it wrote.
TEST_F(CapiSet, GraphReadingValuesRunRowByRow) {
  ASSERT_EQ(run("CREATE (n:C {c: 0}) WITH n UNWIND [1, 2, 3] AS i SET n.c = n.c + i"), "ok");
  EXPECT_EQ(props("C"), R"([[{"c":6}]])");
  // The last row sets NULL: the property goes.
  ASSERT_EQ(run("CREATE (n:D {c: 1}) WITH n UNWIND [1, 2] AS i SET n.c = CASE WHEN i = 2 THEN null ELSE n.c END"),
            "ok");
  EXPECT_EQ(props("D"), R"([[{}]])");
  expect_statistics_exact("row by row");
}

// A pattern count in a written value counts the matches of the row's nodes
// when the write runs: in SET, in a CREATE property, in ON CREATE SET, and
// for a node of the row that no other item of the block reads.
TEST_F(CapiSet, PatternCountsInWrittenValues) {
  ASSERT_EQ(run("CREATE (a:N {name: 'a'})-[:K]->(b:N {name: 'b'})-[:K]->(c:N {name: 'c'}), (a)-[:K]->(c)"), "ok");
  struct Case {
    const char* statement;
    const char* check;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (n:N) SET n.out = size([(n)-->(m) | m])", "MATCH (n:N) RETURN n.name, n.out ORDER BY n.name",
       R"([["a",2],["b",1],["c",0]])"},
      {"MATCH (n:N) SET n.toc = size([(n)-[:K]->(:N {name: 'c'}) | 1])",
       "MATCH (n:N) RETURN n.name, n.toc ORDER BY n.name", R"([["a",1],["b",1],["c",0]])"},
      {"MATCH (n:N) CREATE (:Q {n: n.name, in: size([(n)<--() | 1])})", "MATCH (q:Q) RETURN q.n, q.in ORDER BY q.n",
       R"([["a",0],["b",1],["c",2]])"},
      {"MATCH (x:N {name: 'c'}), (n:N) CREATE (:Q2 {c: size([(n)-->(m) | m])})",
       "MATCH (q:Q2) RETURN q.c ORDER BY q.c", "[[0],[1],[2]]"},
      {"MATCH (n:N) MERGE (s:S {name: n.name}) ON CREATE SET s.out = size([(n)-->() | 1])",
       "MATCH (s:S) RETURN s.name, s.out ORDER BY s.name", R"([["a",2],["b",1],["c",0]])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), "ok") << c.statement;
    EXPECT_EQ(json_rows(c.check), c.expected) << c.statement;
  }
  expect_statistics_exact("pattern counts");
}

// startNode(r) and endNode(r) of a relationship variable in a written value
// are the nodes MATCH (s)-[r]->(e) binds: their ids, their properties and
// their labels, in CREATE, SET, SET of a map and MERGE ... ON CREATE SET.
TEST_F(CapiSet, EndsOfRelationshipsInWrittenValues) {
  ASSERT_EQ(run("CREATE (:A {n: 1})-[:R]->(:B {n: 2})"), "ok");
  struct Case {
    const char* statement;
    const char* check;
    const char* expected;
  };
  const Case cases[] = {
      {"MATCH (a:A)-[r]->(b) CREATE (:Z {s: id(startNode(r)) = id(a), e: id(endNode(r)) = id(b)})",
       "MATCH (z:Z) RETURN z.s, z.e", "[[true,true]]"},
      {"MATCH ()-[r:R]->() CREATE (:Z2 {s: startNode(r).n, e: endNode(r).n * 10})", "MATCH (z:Z2) RETURN z.s, z.e",
       "[[1,20]]"},
      {"MATCH ()-[r]->(:B) SET r.k = endNode(r).n", "MATCH ()-[r:R]->() RETURN r.k", "[[2]]"},
      {"MATCH ()-[r:R]->() WITH r SET r.l = labels(startNode(r)) + labels(endNode(r))", "MATCH ()-[r:R]->() RETURN r.l",
       R"([[["A","B"]]])"},
      {"MATCH (a)-[r:R]->(b) SET r += {s: startNode(r).n, same: id(endNode(r)) = id(b)}",
       "MATCH ()-[r:R]->() RETURN r.s, r.same", "[[1,true]]"},
      {"MATCH (a)-[r:R]->(b) MERGE (m:M {k: 1}) ON CREATE SET m.s = startNode(r).n, m.e = id(endNode(r)) = id(b)",
       "MATCH (m:M) RETURN m.s, m.e", "[[1,true]]"},
      // A relationship that is null has no ends.
      {"OPTIONAL MATCH ()-[r:NONE]->() CREATE (:N {s: startNode(r).n, i: id(endNode(r))})",
       "MATCH (n:N) RETURN n.s, n.i", "[[null,null]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), "ok") << c.statement;
    EXPECT_EQ(json_rows(c.check), c.expected) << c.statement;
  }
  expect_statistics_exact("relationship ends");
}

TEST_F(CapiSet, RelationshipProperties) {
  ASSERT_EQ(run("CREATE (a:A)-[r:R {w: 1, v: 'v'}]->(b:B) SET r.w = 2, r.z = [1, 2] REMOVE r.v"), "ok");
  EXPECT_EQ(json_rows("MATCH ()-[r:R]->() RETURN properties(r)"), R"([[{"w":2,"z":[1,2]}]])");
  ASSERT_EQ(run("CREATE ()-[r:S]->() WITH r SET r.x = 1"), "ok");
  EXPECT_EQ(json_rows("MATCH ()-[r:S]->() RETURN properties(r)"), R"([[{"x":1}]])");
  expect_statistics_exact("relationships");
}

// x.k = v where x is a carried value that holds a node.
TEST_F(CapiSet, CarriedEntityValues) {
  ASSERT_EQ(run("CREATE (:E {k: 0}), (:E {k: 0})"), "ok");
  ASSERT_EQ(run("CREATE (n:F) WITH collect(n) AS ns UNWIND ns AS x SET x.k = 1"), "ok");
  EXPECT_EQ(props("F"), R"([[{"k":1}]])");
  ASSERT_EQ(run("MATCH (n:E) WITH collect(n) AS ns UNWIND ns AS x SET x.k = x.k + 1, x.t = 'e'"), "ok");
  EXPECT_EQ(props("E"), R"([[{"k":1,"t":"e"}],[{"k":1,"t":"e"}]])");
  ASSERT_EQ(run("CREATE (:G)-[:Q {w: 0}]->(:G)"), "ok");
  ASSERT_EQ(run("MATCH ()-[r:Q]->() WITH collect(r) AS rs UNWIND rs AS x SET x.w = 2"), "ok");
  EXPECT_EQ(json_rows("MATCH ()-[r:Q]->() RETURN properties(r)"), R"([[{"w":2}]])");
  expect_statistics_exact("entity values");
}

// SET x:L and REMOVE x:L where x holds a node (an UNWIND element, a list
// element carried by WITH): the node itself changes, a null changes nothing,
// a node in several rows moves once.
TEST_F(CapiSet, LabelsOfNodesHeldInValues) {
  ASSERT_EQ(run("CREATE (a:A {k: 1})-[:T]->(b:B {k: 2})-[:T]->(:C)"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A) WITH collect(a) AS l UNWIND l AS x SET x:C RETURN labels(x)", R"([[["A","C"]]])"},
      {"MATCH (n:A) WITH collect(n) AS l UNWIND l AS x REMOVE x:A RETURN labels(x), x.k", R"([[["C"],1]])"},
      {"MATCH (n {k: 2}) WITH [n] AS l WITH l[0] AS x SET x:D:E REMOVE x:B, x:Nowhere RETURN labels(x)",
       R"([[["D","E"]]])"},
      {"CREATE (p:P), (q:Q) WITH [p, q] AS l UNWIND l AS x SET x:N RETURN labels(x)", R"([[["N","P"]],[["N","Q"]]])"},
      {"UNWIND [null] AS x SET x:Z REMOVE x:N RETURN x", "[[null]]"},
      {"MATCH (n:P) UNWIND [null, n] AS x SET x:M RETURN labels(x)", R"([[null],[["M","N","P"]]])"},
      {"MATCH (n:N) UNWIND [n, n] AS x REMOVE x:N RETURN count(*)", "[[4]]"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(json_rows(script), expected) << script;
    expect_statistics_exact(script);
  }
  EXPECT_EQ(json_rows("MATCH (n) RETURN labels(n) ORDER BY id(n)"),
            R"([[["C"]],[["D","E"]],[["C"]],[["M","P"]],[["Q"]]])");
  EXPECT_EQ(json_rows("MATCH (:C)-[:T]->(n)-[:T]->(:C) RETURN n.k"), "[[2]]");
}

// A value that is no node fails the statement with a type error that names
// it; no row of the statement writes.
TEST_F(CapiSet, LabelsOfValuesThatAreNoNodesFail) {
  ASSERT_EQ(run("CREATE (:C)-[:T]->(:C)"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1] AS x SET x:C RETURN x", "Integer for x in SET x:C"},
      {"MATCH ()-[r:T]->() WITH collect(r) AS l UNWIND l AS x SET x:C RETURN x", "Relationship for x in SET x:C"},
      {"MATCH (n:C) UNWIND [n, 'a'] AS x REMOVE x:C RETURN x", "String for x in REMOVE x:C"},
      {"WITH {a: 1} AS m SET m:L:K", "Map for m in SET m:L:K"},
  };
  for (const auto& [script, error] : cases) {
    EXPECT_EQ(json_rows(script), std::string("error: TypeError: Type mismatch: expected Node but was ") + error)
        << script;
  }
  EXPECT_EQ(json_rows("MATCH (n) RETURN labels(n)"), R"([[["C"]],[["C"]]])");
  expect_statistics_exact("failed label writes");
}

// A node or relationship held in a value made before a write of the
// statement (a collected list, a list or map literal, an element taken out of
// one) is returned as the write left it, as property access reads it; also
// across a later WITH and under aggregation.
TEST_F(CapiSet, ValuesReturnedAfterWritesShowThem) {
  ASSERT_EQ(run("CREATE (:E {k: 1})-[:Q {w: 0}]->(:H {k: 9})"), "ok");
  const std::string e = R"({"elementId":"1","identity":1,"labels":["E"],"properties":{"k":)";
  const std::string es = R"({"elementId":"1","identity":1,"labels":["E","S"],"properties":{"k":)";
  const std::pair<const char*, std::string> cases[] = {
      {"MATCH (n:E) WITH collect(n) AS l UNWIND l AS x SET x.k = 2 RETURN l, l[0].k", "[[[" + e + "2}}],2]]"},
      {"MATCH (n:E) WITH collect(n)[0] AS m SET m.k = 3 RETURN m", "[[" + e + "3}}]]"},
      {"MATCH (n:E) WITH n, [n, 0] AS l, {m: n, o: [n]} AS mp SET n.k = 4, n:S RETURN l, mp",
       "[[[" + es + "4}},0],{\"m\":" + es + "4}},\"o\":[" + es + "4}}]}]]"},
      {"MATCH (n:E) WITH collect(n) AS l UNWIND l AS x SET x.k = 5 WITH l, count(*) AS c RETURN l, c",
       "[[[" + es + "5}}],1]]"},
      {"MATCH (n:E) WITH n, [n] AS l REMOVE n:S SET n.k = 6 RETURN l, count(*) AS c", "[[[" + e + "6}}],1]]"},
      {"MATCH ()-[r:Q]->() WITH collect(r) AS rs UNWIND rs AS x SET x.w = 7 RETURN rs",
       R"([[[{"elementId":"1","end":2,"identity":1,"properties":{"w":7},"start":1,"type":"Q"}]]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;
  expect_statistics_exact("returned values");
}

// The projection after a writing WITH keeps its own SKIP and LIMIT, and a
// LIMIT never caps the rows that write.
TEST_F(CapiSet, ProjectionAfterWrites) {
  EXPECT_EQ(json_rows("UNWIND range(1, 6) AS i CREATE (n:T {x: i}) SET n.y = 1 WITH n.x AS x SKIP 3 RETURN x LIMIT 2"),
            "[[4],[5]]");
  EXPECT_EQ(json_rows("UNWIND [1, 2, 3] AS i CREATE (n:V) SET n.x = i WITH n LIMIT 1 RETURN n.x"), "[[1]]");
  EXPECT_EQ(sql("SELECT count(*) FROM node_property WHERE key_id = (SELECT id FROM key_dict WHERE name = 'x')"), "9");
  EXPECT_EQ(sql("SELECT count(*) FROM node_property WHERE key_id = (SELECT id FROM key_dict WHERE name = 'y')"), "6");
}

TEST_F(CapiSet, RefusalsWriteNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE (n)-[r:R]->() SET r:L", "Invalid query: 'r' is not a node variable"},
      // A relationship list is never written as one relationship.
      {"MATCH (a)-[r*]->(b) SET r.x = 1",
       "Invalid query: not supported in a write clause: SET on variable-length relationship variable 'r'"},
      {"CREATE (:X)-[:R]->(:Y) WITH 1 AS z MATCH (a)-[r*1..2]->(b) SET r += {x: 1}",
       "Invalid query: not supported in a write clause: SET on variable-length relationship variable 'r'"},
      {"CREATE (n) WITH collect(n) AS ns UNWIND ns AS x SET x += {a: 1}",
       "Invalid query: SET x += needs a node or relationship variable; 'x' is a carried value "
       "(set its properties one by one: SET x.key = value)"},
      {"CREATE (n) WITH collect(n) AS ns UNWIND ns AS x SET x = {a: 1}",
       "Invalid query: SET x = needs a node or relationship variable; 'x' is a carried value "
       "(set its properties one by one: SET x.key = value)"},
  };
  for (const auto& [script, error] : cases) EXPECT_EQ(run(script), std::string("error: ") + error) << script;
  // A node is no property value: refused before the script runs.
  EXPECT_EQ(run("CREATE (n), (m) SET n.x = m")
                .rfind("error: Error: InvalidPropertyType: a node cannot be stored as a property, got m\n", 0),
            0u);
  // A variable nothing binds is refused before the script runs.
  for (const char* script : {"CREATE (n) SET zz.x = 1", "CREATE (n) SET zz:L"}) {
    EXPECT_EQ(run(script).rfind("error: Error: Variable `zz` not defined\n", 0), 0u) << script;
  }
  const std::string map_value = run("CREATE (n) SET n = 1");
  EXPECT_EQ(map_value.rfind("error: Invalid query: SET <var> map assignment currently requires a map literal, "
                            "properties(<var>), or a graph variable; got ",
                            0),
            0u)
      << map_value;
  EXPECT_EQ(count("node") + count("edge") + count("node_property"), 0);
}

// The cases that read their targets with MATCH in the binding stage.
class CapiSetMatched : public CapiSet {};

TEST_F(CapiSetMatched, PropertyOfMatchedNodes) {
  ASSERT_EQ(run("CREATE (:Person {name:'x'}), (:Person {name:'y'})"), "ok");
  ASSERT_EQ(run("MATCH (a:Person {name: 'x'}) SET a.age = 3"), "ok");
  EXPECT_EQ(json_rows("MATCH (a:Person) RETURN a.name, a.age ORDER BY a.name"), R"([["x",3],["y",null]])");
  EXPECT_EQ(sql("SELECT present_count FROM graph_shape_node_property WHERE key_id = (SELECT id FROM key_dict "
                "WHERE name = 'age') AND storage_class = 'integer' AND tag = ''"),
            "1");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '\\_\\_nuxo\\_gs\\_%' ESCAPE '\\'"), "0");
  expect_statistics_exact("matched");
}

TEST_F(CapiSetMatched, LastMatchedRowWins) {
  ASSERT_EQ(run("CREATE (:X {p: 0}), (:Y {v: 1}), (:Y {v: 2})"), "ok");
  ASSERT_EQ(run("MATCH (n:X), (m:Y) SET n.p = m.v"), "ok");
  EXPECT_EQ(props("X"), R"([[{"p":2}]])");
}

TEST_F(CapiSetMatched, MapsAndCopies) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:X) SET n += {a: 1}", R"([[{"a":1,"b":9}]])"},
      {"MATCH (n:X) SET n = {a: 1}", R"([[{"a":1}]])"},
      {"MATCH (n:X) SET n = {}", R"([[{}]])"},
      {"MATCH (n:X) SET n = properties(n)", R"([[{"a":0,"b":9}]])"},
  };
  ASSERT_EQ(run("CREATE (:X)"), "ok");
  for (const auto& [script, expected] : cases) {
    ASSERT_EQ(run("MATCH (n:X) SET n = {a: 0, b: 9}"), "ok");
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(props("X"), expected) << script;
  }
  ASSERT_EQ(run("CREATE (:E)-[:R {q: 1}]->(:F)"), "ok");
  ASSERT_EQ(run("MATCH (n:E)-[r:R]->() SET n = properties(r)"), "ok");
  EXPECT_EQ(props("E"), R"([[{"q":1}]])");
  ASSERT_EQ(run("MATCH (n:E)-[r:R]->() SET n.p = r.q"), "ok");
  EXPECT_EQ(props("E"), R"([[{"p":1,"q":1}]])");
}

TEST_F(CapiSetMatched, LabelsAndRowMaps) {
  ASSERT_EQ(run("CREATE (:A {name:'n'}), (:A {name:'m'})"), "ok");
  ASSERT_EQ(run("MATCH (x {name:'n'}) SET x:B:A"), "ok");
  ASSERT_EQ(run("MATCH (x {name:'m'}) SET x:A:B"), "ok");
  EXPECT_EQ(sql("SELECT count(DISTINCT label_group_id) FROM node"), "1");
  ASSERT_EQ(run("CREATE (:X {a: 1, b: 2})"), "ok");
  ASSERT_EQ(run("UNWIND [{m: {a: null, c: 3}}] AS row MATCH (n:X) SET n += row.m"), "ok");
  EXPECT_EQ(props("X"), R"([[{"b":2,"c":3}]])");
  EXPECT_EQ(run("UNWIND [{m: [1, 2]}] AS row MATCH (n:X) SET n = row.m"),
            "error: TypeError: Type mismatch: expected Map but was List when setting the properties of n");
  EXPECT_EQ(props("X"), R"([[{"b":2,"c":3}]])");
  EXPECT_EQ(run("MATCH (n), (m) SET n.x = m")
                .rfind("error: Error: InvalidPropertyType: a node cannot be stored as a property, got m\n", 0),
            0u);
  EXPECT_EQ(run("MATCH (n) SET zz.x = 1").rfind("error: Error: Variable `zz` not defined\n", 0), 0u);
}

// A WHERE the binding stage applies leaves the rows it refuses unwritten.
TEST_F(CapiSetMatched, WhereFiltersTheWrittenRows) {
  ASSERT_EQ(run("CREATE (:W {x: 1})-[:R]->(:W {x: 2}), (:W {x: 3})"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:W) WHERE n.x = 1 SET n.hit = true", R"([[1],[null],[null]])"},
      {"MATCH (n:W) WHERE NOT (n.x = 1) SET n.hit = true", R"([[null],[1],[1]])"},
      {"MATCH (n:W) WHERE n.x > 1 AND n.x < 3 SET n.hit = true", R"([[null],[1],[null]])"},
      {"MATCH (n:W) WHERE (n)-->() SET n.hit = true", R"([[1],[null],[null]])"},
      {"MATCH (n:W) WHERE NOT (n)--() SET n.hit = true", R"([[null],[null],[1]])"},
  };
  for (const auto& [script, expected] : cases) {
    ASSERT_EQ(run("MATCH (n:W) REMOVE n.hit"), "ok");
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(json_rows("MATCH (n:W) RETURN CASE WHEN n.hit THEN 1 END ORDER BY n.x"), expected) << script;
  }
  expect_statistics_exact("where");
}

// Filters the binding stage applies to the bound rows as a whole: a NULL
// result refuses the row like false does.
TEST_F(CapiSetMatched, WhereRefusesUnknownRows) {
  ASSERT_EQ(run("CREATE (:V {k: 'a', x: 1})-[:R]->(:V:L {k: 'b', x: 2}), (:V {k: 'c'})"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:V) WHERE NOT (n.x = 1) SET n.hit = true", R"([["b"]])"},
      {"MATCH (n:V) WHERE n.x > 1 SET n.hit = true", R"([["b"]])"},
      {"MATCH (n:V) WHERE n.x IS NULL SET n.hit = true", R"([["c"]])"},
      {"MATCH (n:V) WHERE n.x IN [2, null] SET n.hit = true", R"([["b"]])"},
      {"MATCH (n:V) WHERE NOT n.x IN [2, null] SET n.hit = true", "[]"},
      {"MATCH (n:V) WHERE n.k STARTS WITH 'b' OR n.k ENDS WITH 'c' SET n.hit = true", R"([["b"],["c"]])"},
      {"MATCH (n:V) WHERE n:L SET n.hit = true", R"([["b"]])"},
      {"MATCH (n:V) WHERE NOT n:Unknown AND exists((n)-->()) SET n.hit = true", R"([["a"]])"},
      {"MATCH (n:V) WHERE exists((n)<--()) OR n.x IS NULL SET n.hit = true", R"([["b"],["c"]])"},
  };
  for (const auto& [script, expected] : cases) {
    ASSERT_EQ(run("MATCH (n:V) REMOVE n.hit"), "ok");
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(json_rows("MATCH (n:V) WHERE n.hit RETURN n.k ORDER BY n.k"), expected) << script;
  }
  expect_statistics_exact("where");
}

}  // namespace
namespace NUXO_FILE_LOCAL {

// SET on an OPTIONAL MATCH node writes where it matched and skips NULL rows.
TEST_F(CapiSetMatched, OptionalNodes) {
  ASSERT_EQ(run("CREATE (:P {name:'a'})-[:K]->(:P {name:'b'})"), "ok");
  ASSERT_EQ(run("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) SET b.x = 1"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:P) RETURN n.name, n.x ORDER BY n.name"), R"([["a",null],["b",1]])");
  expect_statistics_exact("optional");
}

}  // namespace
