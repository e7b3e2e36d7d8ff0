// CREATE through the staged pipeline, from the text a host sends to the rows
// left in the storage tables: label groups, properties in their storage
// form, relationships, the graph-shape statistics after every write, the
// refusals, and whole statements rolled back on failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "capi/storage_checks.h"
#include "core/backends/default/sql/sql_literals.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiCreate : public StorageTest {};

TEST_F(CapiCreate, NodesWithLabelsAndProperties) {
  ASSERT_EQ(run("CREATE (n:Person {name: 'Ann', age: 30})"), "ok");
  EXPECT_EQ(sql("SELECT n.id, g.signature, g.labels_json FROM node n JOIN label_group g ON g.id = n.label_group_id"),
            "1,1,[\"Person\"]");
  EXPECT_EQ(sql("SELECT k.name, quote(np.value) FROM node_property np JOIN key_dict k ON k.id = np.key_id "
                "ORDER BY k.name"),
            "age,30|name,'Ann'");

  // A null value, written or folded, stores nothing; a repeated label makes
  // one label group.
  ASSERT_EQ(run("CREATE (n:A:A:B {x: null, y: 1 + null, z: 2})"), "ok");
  EXPECT_EQ(sql("SELECT g.signature, g.labels_json FROM node n JOIN label_group g ON g.id = n.label_group_id "
                "WHERE n.id = 2"),
            "2,3,[\"A\",\"B\"]");
  EXPECT_EQ(sql("SELECT group_concat(k.name) FROM node_property np JOIN key_dict k ON k.id = np.key_id "
                "WHERE np.node_id = 2"),
            "z");
  EXPECT_EQ(sql("SELECT count(*) FROM label_group_member WHERE group_id = (SELECT label_group_id FROM node WHERE id = 2)"),
            "2");

  // Folded at compile time, exactly: no detour through a double.
  ASSERT_EQ(run("CREATE (p:P {v: 9007199254740993 + 0})"), "ok");
  EXPECT_EQ(stored("P", "v"), "9007199254740993");
  expect_statistics_exact("nodes");
}

// RETURN after CREATE reads the created entities from the binds row: whole
// nodes and relationships as their JSON values, properties, ids.
TEST_F(CapiCreate, ReturnsWhatItCreated) {
  const std::pair<const char*, const char*> cases[] = {
      // The node value carries no internal type marker.
      {"CREATE (n:Person {name: 'Ann', age: 30}) RETURN n",
       R"([[{"elementId":"1","identity":1,"labels":["Person"],"properties":{"age":30,"name":"Ann"}}]])"},
      {"CREATE (n:T {x: 1}) RETURN n.x + 1", "[[2]]"},
      {"UNWIND [1, 2, 3] AS x CREATE (n:A {i: x}) RETURN n.i, id(n)", "[[1,3],[2,4],[3,5]]"},
      {"CREATE (a:A)-[r:R {w: 1}]->(b:B) RETURN a, r, b, type(r), b.missing",
       R"([[{"elementId":"6","identity":6,"labels":["A"],"properties":{}},)"
       R"({"elementId":"1","end":7,"identity":1,"properties":{"w":1},"start":6,"type":"R"},)"
       R"({"elementId":"7","identity":7,"labels":["B"],"properties":{}},"R",null]])"},
      {"CREATE (a:A)<-[:S]-(b:B {k: 'b'}) RETURN a, b.k",
       R"([[{"elementId":"8","identity":8,"labels":["A"],"properties":{}},"b"]])"},
      // A folded null stores nothing, so keys() does not show it.
      {"CREATE (n:K {x: null, y: 1 + null, z: 2}) RETURN keys(n)", R"([[["z"]]])"},
      // Text that reads as JSON stays text inside a list built per row.
      {"UNWIND ['[1,2]', '12345'] AS s CREATE (n:J {l: [s, 1], t: s}) RETURN n.l, n.t",
       R"([[["[1,2]",1],"[1,2]"],[["12345",1],"12345"]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;

  // Exact past 2^53: an integer cell, never a double.
  EXPECT_EQ(rows("CREATE (p:P {v: 9007199254740993 + 0}) RETURN p.v"), "9007199254740993");
  // Derived column names are printed from the analysed expression.
  EXPECT_EQ(column_names("CREATE (n:T {x: 1}) RETURN n.x + 1"), std::vector<std::string>{"n.x+1"});
  expect_statistics_exact("returned");
}

// A node carried by WITH gives its properties to the nodes created after it;
// a carried map gives its members.
TEST_F(CapiCreate, PropertiesReadFromCarriedValues) {
  ASSERT_EQ(run("CREATE (:D {title: 'a'}), (:D {title: 'b'})"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:D) WITH n CREATE (x:X {p: n.title}) RETURN x.p ORDER BY x.p", R"([["a"],["b"]])"},
      {"MATCH (n:D) WITH n WHERE n.title = 'a' CREATE (x:Y {p: n.title + '!'}) RETURN x.p", R"([["a!"]])"},
      {"MATCH (n:D) WITH n, n.title AS t CREATE (n)-[:R]->(x:Z {p: n.title, q: t}) RETURN x.p = x.q",
       "[[true],[true]]"},
      {"WITH {title: 'm'} AS n CREATE (x:M {p: n.title}) RETURN x.p", R"([["m"]])"},
      // A CREATE reads what an earlier CREATE of the statement made.
      {"CREATE (a:G {k: 1}) CREATE (b:G {k: a.k + 1, v: id(a) >= 0, l: labels(a)}) RETURN b.k, b.v, b.l",
       R"([[2,true,["G"]]])"},
      {"CREATE (a:H {k: 1}) CREATE (b:H {k: a.k + 1}) CREATE (:H {k: b.k + 1})-[:R {w: id(a) - id(a)}]->(a) "
       "WITH a MATCH (n:H)-[r:R]->(a) RETURN n.k, r.w",
       "[[3,0]]"},
      // ... and the relationships it made, in pattern order.
      {"CREATE (:I)-[r:R {w: 7}]->(:I) CREATE (c:I {b: r.w, t: type(r), i: id(r) >= 0, p: properties(r).w}) "
       "RETURN c.b, c.t, c.i, c.p",
       R"([[7,"R",true,7]])"},
      {"CREATE (x:J {k: 2}), (x)-[r:R {w: x.k}]->(:J), (c:J {b: r.w + 1}) CREATE (d:J {b: c.b + r.w}) "
       "RETURN c.b, d.b",
       "[[3,5]]"},
      {"CREATE (:K)-[r:R {w: 1}]->(:K)-[s:S {v: r.w + 1}]->(:K) CREATE (:K)-[:T {u: s.v + r.w}]->(:K) "
       "WITH 1 AS one MATCH ()-[t:T]->() RETURN t.u",
       "[[3]]"},
      {"UNWIND [1, 2] AS i CREATE (:L)-[r:R {w: i}]->(:L) CREATE (c:L {b: r.w * 10}) RETURN c.b ORDER BY c.b",
       "[[10],[20]]"},
      {"CREATE (:M)-[r:R {w: 7}]->(:M) SET r.x = r.w + 1 MERGE (c:M {b: r.x}) RETURN r.x, c.b", "[[8,8]]"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;
  expect_statistics_exact("carried");
}

// A CREATE or MERGE value may be any expression a SET value may be; both
// store the same.
TEST_F(CapiCreate, ValuesComputeAsSetValuesDo) {
  ASSERT_EQ(run("CREATE (:D {i: 1, ok: true}), (:D {i: -2})"), "ok");
  const char* keys[] = {"s", "f", "a", "c", "l", "e"};
  std::string create = "MATCH (d:D) CREATE (:C {i: d.i";
  std::string merge = "MATCH (d:D) MERGE (:M {i: d.i";
  std::string set = "MATCH (d:D) CREATE (x:S {i: d.i}) SET ";
  const char* exprs[] = {"toString(d.i)", "toFloat(d.i)", "abs(d.i)", "coalesce(d.ok, d.i > 0)", "split('a,b', ',')",
                         "d.i % 2 = 0"};
  for (std::size_t k = 0; k < std::size(keys); ++k) {
    create += std::string(", ") + keys[k] + ": " + exprs[k];
    merge += std::string(", ") + keys[k] + ": " + exprs[k];
    set += std::string(k == 0 ? "" : ", ") + "x." + keys[k] + " = " + exprs[k];
  }
  ASSERT_EQ(run((create + "})").c_str()), "ok");
  ASSERT_EQ(run((merge + "})").c_str()), "ok");
  ASSERT_EQ(run(set.c_str()), "ok");
  const std::string expected = R"([[-2,"-2",-2.0,2,false,["a","b"],true],[1,"1",1.0,1,true,["a","b"],false]])";
  for (const char* label : {"C", "M", "S"}) {
    EXPECT_EQ(json_rows((std::string("MATCH (x:") + label + ") RETURN x.i, x.s, x.f, x.a, x.c, x.l, x.e ORDER BY x.i").c_str()),
              expected)
        << label;
  }
  EXPECT_EQ(sql("SELECT count(DISTINCT quote(np.value)) FROM node_property np JOIN key_dict k ON k.id = np.key_id "
                "WHERE k.name = 's'"),
            "2");
  expect_statistics_exact("computed values");
}

// Each value kind a property can hold comes back from RETURN as it was
// written, as a literal and computed per row.
TEST_F(CapiCreate, EveryStorableKindRoundTrips) {
  struct Case {
    const char* literal;
    const char* per_row;  // over the row variable i = 1; nullptr: none
    const char* json;
  };
  const Case cases[] = {
      {"9223372036854775807", "9223372036854775806 + i", "9223372036854775807"},
      {"-9223372036854775807 - 1", "-9223372036854775807 - i", "-9223372036854775808"},
      {"1.5", "0.5 + i", "1.5"},
      {"2.0", "1.0 + i", "2.0"},
      {"-0.0", nullptr, "-0.0"},
      {"123456.789e3", "123456.789e3 * i", "123456789.0"},
      {"0.1", "0.1 * i", "0.1"},
      {"\"it's \\\"q\\\" \u00fc\u00df \U0001F600\"", "substring(\"xit's \\\"q\\\" \u00fc\u00df \U0001F600\", i)",
       "\"it's \\\"q\\\" \u00fc\u00df \U0001F600\""},
      {"''", "substring('x', i)", "\"\""},
      {"true", nullptr, "true"},
      {"false", nullptr, "false"},
      {"[1, -2]", "[i, -2]", "[1,-2]"},
      {"[1.5, 2.0]", "[0.5 + i, 2.0]", "[1.5,2.0]"},
      {"['a', 'b']", "['a', substring('xb', i)]", "[\"a\",\"b\"]"},
      {"[true, false]", nullptr, "[true,false]"},
      // Integers and floats keep their kinds in one list.
      {"[1, 2.5]", "[i, 2.5]", "[1,2.5]"},
      {"[1, 'a', null]", "[i, 'a', null]", "[1,\"a\",null]"},
      {"[[1, 2], ['a']]", "[[i, 2], ['a']]", "[[1,2],[\"a\"]]"},
      {"[]", nullptr, "[]"},
      {"date('2024-01-02')", "date({year: 2023 + i, month: 1, day: 2})", "\"2024-01-02\""},
      {"localtime('12:30')", "localtime({hour: 11 + i, minute: 30})", "\"12:30\""},
      {"time('12:30:01+01:00')", nullptr, "\"12:30:01+01:00\""},
      {"localdatetime('2024-01-02T03:04')", nullptr, "\"2024-01-02T03:04\""},
      {"datetime('2024-01-02T03:04:05.123Z')", "datetime({year: 2023 + i, month: 1, day: 2, hour: 3, minute: 4, "
                                               "second: 5, millisecond: 123, timezone: 'Z'})",
       "\"2024-01-02T03:04:05.123Z\""},
      {"duration('P1Y2M3DT4H5M6.5S')", "duration({days: 2 + i, hours: 4})", nullptr},
  };
  std::string literal_props, per_row_props, literal_items, per_row_items, literal_json, per_row_json;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const std::string key = "k" + std::to_string(k);
    const std::string sep = k == 0 ? "" : ", ";
    literal_props += sep + key + ": " + c.literal;
    literal_items += sep + "p." + key;
    literal_json += (k == 0 ? "" : ",") + std::string(c.json != nullptr ? c.json : "\"P1Y2M3DT4H5M6.5S\"");
    if (c.per_row == nullptr) continue;
    per_row_props += (per_row_props.empty() ? "" : ", ") + key + ": " + c.per_row;
    per_row_items += (per_row_items.empty() ? "" : ", ") + std::string("p.") + key;
    per_row_json += (per_row_json.empty() ? "" : ",") + std::string(c.json != nullptr ? c.json : "\"P3DT4H\"");
  }
  EXPECT_EQ(json_rows(("CREATE (p:V {" + literal_props + "}) RETURN " + literal_items).c_str()),
            "[[" + literal_json + "]]");
  EXPECT_EQ(json_rows(("UNWIND [1] AS i CREATE (p:W {" + per_row_props + "}) RETURN " + per_row_items).c_str()),
            "[[" + per_row_json + "]]");
  expect_statistics_exact("round trip");
}

TEST_F(CapiCreate, RelationshipsTakeTheirDirection) {
  ASSERT_EQ(run("CREATE (a:A {n: 'a'})-[:R {w: 1}]->(b:B {n: 'b'}), (a)<-[:S]-(c:C {n: 'c'})"), "ok");
  EXPECT_EQ(sql("SELECT t.type, fp.value, tp.value, quote(ep.value) FROM edge e JOIN edge_type t ON t.id = e.type_id "
                "JOIN node_property fp ON fp.node_id = e.from_node JOIN node_property tp ON tp.node_id = e.to_node "
                "LEFT JOIN edge_property ep ON ep.edge_id = e.id ORDER BY e.id"),
            "R,a,b,1|S,c,a,NULL");
  EXPECT_EQ(count("node"), 3);
  // The anonymous-node tables are gone at the end of the write.
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '\\_\\_new\\_anonid%' ESCAPE '\\'"), "0");
  expect_statistics_exact("relationships");
}

TEST_F(CapiCreate, UnwindCreatesOneNodePerRowInListOrder) {
  ASSERT_EQ(run("UNWIND [3, 1, 2] AS x CREATE (n:A {i: x, sq: x * x})"), "ok");
  EXPECT_EQ(sql("SELECT n.id, a.value, b.value FROM node n "
                "JOIN node_property a ON a.node_id = n.id AND a.key_id = (SELECT id FROM key_dict WHERE name = 'i') "
                "JOIN node_property b ON b.node_id = n.id AND b.key_id = (SELECT id FROM key_dict WHERE name = 'sq') "
                "ORDER BY n.id"),
            "1,3,9|2,1,1|3,2,4");

  const std::pair<const char*, int> ranges[] = {
      {"UNWIND range(1, 4) AS i CREATE (:R4 {i: i})", 4},
      {"UNWIND range(5, 1, -2) AS i CREATE (:R3 {i: i})", 3},
      // Past the compile-time expansion: computed when the statement runs.
      {"UNWIND range(1, 12000) AS i CREATE (:Big {id: i, name: 'p' + i})", 12000},
  };
  for (const auto& [script, nodes] : ranges) {
    const int before = count("node");
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(count("node") - before, nodes) << script;
  }
  EXPECT_EQ(stored("R3", "i"), "5|3|1");
  // A LIMIT after the write keeps rows, not writes.
  EXPECT_EQ(json_rows("UNWIND range(1, 5) AS i CREATE (:Capped {i: i}) WITH i LIMIT 2 RETURN i"), "[[1],[2]]");
  EXPECT_EQ(stored("Capped", "i"), "1|2|3|4|5");
  EXPECT_EQ(sql("SELECT count(*), min(np.value), max(np.value) FROM node_property np JOIN key_dict k ON k.id = np.key_id "
                "WHERE k.name = 'name' AND np.value = 'p' || (np.node_id - (SELECT min(node_id) FROM node_property "
                "WHERE key_id = k.id) + 1)"),
            "12000,p1,p9999");
  expect_statistics_exact("unwind");
}

// A created node is written into its binds column: a relationship and a
// second node of the same clause find it per row.
TEST_F(CapiCreate, CreatedVariablesAreReadPerRow) {
  ASSERT_EQ(run("UNWIND [1, 2] AS i CREATE (a:A {i: i}), (b:B {j: a.i + 10})-[:T {k: i}]->(a)"), "ok");
  EXPECT_EQ(sql("SELECT fp.value, tp.value, ep.value FROM edge e JOIN node_property fp ON fp.node_id = e.from_node "
                "JOIN node_property tp ON tp.node_id = e.to_node JOIN edge_property ep ON ep.edge_id = e.id "
                "ORDER BY e.id"),
            "11,1,1|12,2,2");
  expect_statistics_exact("per row");
}

TEST_F(CapiCreate, StatisticsStayExactForEveryShape) {
  const char* scripts[] = {
      "CREATE ()",
      "CREATE (n:A:B {x: 1})",
      "CREATE (:A {s: 'x', f: 1.5, b: true, l: [1, 2], sl: ['a'], fl: [0.5], bl: [false], d: date('2024-01-01')})",
      // Lists built per row are counted under the tag they are stored with.
      "UNWIND [1, 2, 3] AS i CREATE (:P {l: [i, i + 1], m: ['a', 'b' + i], d: date({year: 2000 + i})})",
      "CREATE (a:A)-[:R {w: 1, l: [1, 2]}]->(b:B), (b)-[:S]->(a)",
      "CREATE (a)<-[:R {k: 'v'}]-(b:C)",
      "UNWIND range(1, 5) AS i CREATE (:Q {name: 'p' + i})-[:T {n: i, l: [i]}]->(:Q)",
      "CREATE (:A {v: 1}), (:A {v: 2}), (:B)",
  };
  for (const char* script : scripts) {
    ASSERT_EQ(run(script), "ok") << script;
    expect_statistics_exact(script);
  }
  // (A, x, integer, '') and (B, x, integer, '') once each.
  EXPECT_EQ(sql("SELECT count(*) FROM graph_shape_node_property gp JOIN key_dict k ON k.id = gp.key_id "
                "WHERE k.name = 'x' AND gp.storage_class = 'integer' AND gp.tag = '' AND gp.present_count = 1"),
            "2");
  EXPECT_EQ(sql("SELECT owner_count FROM graph_shape_node_scope WHERE label_id = 0"), "2");
  EXPECT_EQ(sql("SELECT DISTINCT tag FROM graph_shape_node_property gp JOIN key_dict k ON k.id = gp.key_id "
                "WHERE k.name = 'd'"),
            "10");
}

// Each statement of a script is planned after the one before it ran.
TEST_F(CapiCreate, ScriptStatementsPlanInTurn) {
  ASSERT_EQ(run("CREATE (:A {v: 1}); CREATE (:A:B {v: 2}); CREATE (:A {w: 'x'})"), "ok");
  EXPECT_EQ(count("node"), 3);
  EXPECT_EQ(sql("SELECT labels_json FROM label_group WHERE id > 1 ORDER BY id"), "[\"A\"]|[\"A\",\"B\"]");
  expect_statistics_exact("script");
}

TEST_F(CapiCreate, StoredValuesKeepTheirKind) {
  ASSERT_EQ(run("CREATE (:V {imax: 9223372036854775807, imin: -9223372036854775807 - 1, f: 1.5, fi: 2.0, "
                "s: \"it's 'q' \u00fcn\u00ef \U0001F600\", t: true, fa: false, li: [1, -2], lf: [1.5, 2.0], "
                "ls: ['a', 'b'], lb: [true, false], d: date('2024-01-02'), lt: localtime('12:30'), "
                "dt: datetime('2024-01-02T03:04:05Z'), du: duration('P1DT2H')})"),
            "ok");
  using nuxo::core::PrimV;
  const std::pair<const char*, PrimV> literals[] = {
      {"imax", nuxo::core::IntV{9223372036854775807}},
      {"imin", nuxo::core::IntV{-9223372036854775807 - 1}},
      {"f", nuxo::core::FloatV{1.5}},
      {"fi", nuxo::core::FloatV{2.0}},
      {"s", nuxo::core::StringV{"it's 'q' \u00fcn\u00ef \U0001F600"}},
      {"t", nuxo::core::BoolV{true}},
      {"fa", nuxo::core::BoolV{false}},
      {"li", nuxo::core::IntListV{{1, -2}}},
      {"lf", nuxo::core::FloatListV{{1.5, 2.0}}},
      {"ls", nuxo::core::StringListV{{"a", "b"}}},
      {"lb", nuxo::core::BoolListV{{true, false}}},
  };
  for (const auto& [key, value] : literals) {
    auto expected = nuxo::core::prim_literal_sql(value);
    ASSERT_TRUE(expected.ok()) << key;
    EXPECT_EQ(stored("V", key), expected->sql) << key;
  }
  const std::pair<const char*, const char*> temporals[] = {
      {"d", "nuxo_cypher_temporal_from_string('date', '2024-01-02')"},
      {"lt", "nuxo_cypher_temporal_from_string('localtime', '12:30')"},
      {"dt", "nuxo_cypher_temporal_from_string('datetime', '2024-01-02T03:04:05Z')"},
      {"du", "nuxo_cypher_temporal_from_string('duration', 'P1DT2H')"},
  };
  for (const auto& [key, call] : temporals) EXPECT_EQ(stored("V", key), sql(std::string("SELECT quote(") + call + ")")) << key;
  expect_statistics_exact("kinds");
}

TEST_F(CapiCreate, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND range(1, 3, 0) AS i CREATE (:P)", "error: Invalid query: range() step must not be 0"},
      // Refused by the analysis: the report's header.
      {"CREATE (a {x: 1}), (a {x: 2})", "error: Error: Variable 'a' is already declared"},
      {"CREATE (a)-[:R]-(b)", "error: Error: A relationship in CREATE must have a direction (-> or <-)"},
      {"CREATE (a)-[]->(b)", "error: Error: A relationship in CREATE must have exactly one type"},
      {"CREATE (a)-[:R*2]->(b)", "error: Error: A relationship in CREATE cannot have a variable length"},
      {"UNWIND [1] AS n CREATE (n:L)", "error: Error: Variable 'n' is already declared"},
      // Points and vectors have no constructor a CREATE value may call.
      {"CREATE (n {p: point({x: 1})})", "error: Error: Unknown function 'point'"},
      {"CREATE (n {v: vector([1.0], 1, FLOAT32)})", "error: Error: Unknown function 'vector'"},
  };
  for (const auto& [script, error] : cases) {
    const std::string out = run(script);
    EXPECT_EQ(out.substr(0, out.find('\n')), error) << script;
  }
  // The front end refuses a key given twice in one map before anything runs.
  EXPECT_NE(run("CREATE (n {k: 1, k: 2})").find("Duplicate map key"), std::string::npos);
  EXPECT_EQ(count("node"), 0);
}

// A computed infinity or NaN fails the statement like a literal one: stored,
// it would make every later read of its node fail.
TEST_F(CapiCreate, NonFiniteComputedValuesFailTheStatement) {
  for (const char* script : {"CREATE (n:F {v: 1.0/0})", "UNWIND [0.0] AS z CREATE (n:F {v: z/0, w: 1})",
                             "UNWIND [-1.0] AS z CREATE (:F)-[:R {w: z/0}]->(:F)", "CREATE (n:F {v: [1.0/0]})"}) {
    EXPECT_NE(run(script).find("non-finite floats are not canonical"), std::string::npos) << script;
    EXPECT_EQ(count("node") + count("node_property") + count("edge"), 0) << script;
  }
  ASSERT_EQ(run("UNWIND [2.0] AS z CREATE (n:F {v: z/4})"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:F) RETURN n.v"), "[[0.5]]");
  expect_statistics_exact("non-finite");
}

// A relationship row whose endpoint is NULL or names no node fails the
// statement; nothing of it stays, and a host transaction keeps its own
// earlier writes.
TEST_F(CapiCreate, FailingRelationshipRollsTheStatementBack) {
  for (const char* script : {"UNWIND [null] AS x CREATE (a:A)-[:R]->(b:B), (a)-[:S]->(x)",
                             "UNWIND [424242] AS x CREATE (a:A)-[:R {w: 1}]->(b:B), (a)-[:S]->(x)",
                             "UNWIND [null] AS x CREATE (a:A {k: 1})-[:S]->(x)"}) {
    EXPECT_EQ(run(script), "error: Failed to create relationship: its start or end node is null or does not exist")
        << script;
    EXPECT_EQ(count("node") + count("edge") + count("node_property"), 0) << script;
    expect_statistics_exact(script);
  }

  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Keep {v: 1})", &err), NUXO_OK) << take_error(err);
  EXPECT_NE(nuxo_tx_run(tx, "UNWIND [null] AS x CREATE (a:A)-[:R]->(b:B), (a)-[:S]->(x)", &err), NUXO_OK);
  take_error(err);
  ASSERT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);  // ends and frees the transaction
  EXPECT_EQ(sql("SELECT g.labels_json FROM node n JOIN label_group g ON g.id = n.label_group_id"), "[\"Keep\"]");
  EXPECT_EQ(count("edge"), 0);
  expect_statistics_exact("host transaction");

  // The catalog dropped what it cached during the failed statements: a later
  // statement over the same names finds them as stored.
  EXPECT_EQ(json_rows("CREATE (a:A {k: 1})-[r:S]->(b:B) RETURN labels(a), type(r), labels(b), a.k"),
            R"([[["A"],"S",["B"],1]])");
  expect_statistics_exact("after the failures");
}

}  // namespace
namespace NUXO_FILE_LOCAL {

// An OPTIONAL MATCH node is bound: CREATE never makes a new node in its
// place, and a NULL endpoint fails the statement with nothing written.
TEST_F(CapiCreate, OptionalNodesAreNeverCreatedAnew) {
  ASSERT_EQ(run("CREATE (:P {name:'a'})-[:K]->(:P {name:'b'})"), "ok");
  const std::string null_end = run("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) CREATE (b)-[:X]->(:Y)");
  EXPECT_EQ(null_end, "error: Failed to create relationship: its start or end node is null or does not exist");
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n)"), "[[2]]");
}

}  // namespace
