// Nodes, relationships and paths in the projection stage: the SQL that the
// stage writes over a binds table, run against the real storage schema with
// a small graph and binds rows written by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/projection_graph_sql.h"
#include "core/backends/default/staged/projection_joins.h"
#include "core/backends/default/staged/stage5.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using E = IRExprT;
using G = GraphRefT;
using types::SqlValue;

// Node 1 (:A:B {z: 1, a: 'x'}), node 2 without labels or properties, and
// relationship 1 (1)-[:KNOWS {a: 5}]->(2).
constexpr std::string_view kNode1 =
    R"({"elementId":"1","identity":1,"labels":["A","B"],"properties":{"a":"x","z":1}})";
// Empty labels and properties are written out as [] and {}, so a bound node without data differs
// from NULL.
constexpr std::string_view kNode2 = R"({"elementId":"2","identity":2,"labels":[],"properties":{}})";
// The members stand in alphabetical order, which puts "end" before "start"; the comparisons are on
// text, so this order matters.
constexpr std::string_view kRel1 =
    R"({"elementId":"1","end":2,"identity":1,"properties":{"a":5},"start":1,"type":"KNOWS"})";

// Turns the JSON of a whole entity into the form it has inside other values. The closing brace is
// dropped and one more member is appended, so `{"a":1}` with kind "node" becomes
// `{"a":1,"__nuxo$type":"node"}`. The object must already have a member, because the added text
// starts with a comma.
std::string marked(std::string_view object, std::string_view kind) {
  std::string out(object);
  out.pop_back();
  return out + R"(,"__nuxo$type":")" + std::string(kind) + R"("})";
}

// A cell as text: null, numbers, 'texts', true/false, and tagged BLOBs as
// "<tag hex>:<payload>".
std::string shown(const SqlValue& cell) {
  const types::SqlValueVariant& value = cell;
  if (std::holds_alternative<std::monostate>(value)) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  // A double prints with six decimals, so 7.0 shows as 7.000000 and cannot pass for the integer 7.
  if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return "'" + *s + "'";
  // The other alternatives have returned by now; std::get would throw on one that had not been
  // handled.
  const auto& blob = std::get<std::vector<std::uint8_t>>(value);
  // One-byte BLOBs of 0 and 1 are the booleans. This test has to come before the hex form, which
  // would show true as "01:".
  if (blob.size() == 1 && blob[0] <= 1) return blob[0] == 1 ? "true" : "false";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The tag is the first byte, high half first: for X'8031' 0x80 gives "80" and the remaining byte
  // is the character 1, so the cell shows as "80:1".
  std::string out{kHex[blob[0] >> 4], kHex[blob[0] & 15], ':'};
  out.append(blob.begin() + 1, blob.end());
  return out;
}

// Builds the expected text in the form that shown gives a tagged BLOB, with the tag already in
// hex.
std::string tagged(std::string_view tag, std::string_view json) { return std::string(tag) + ":" + std::string(json); }

// Wraps an expression as a projection item evaluated before aggregation. The default alias serves
// tests that look only at the values.
ReturnItem scalar(E expr, std::string alias = "v") {
  return ReturnItem::Scalar{std::move(expr), std::move(alias), ScalarPhase::PreAgg};
}
E graph(G access) { return E(E::Graph{std::move(access)}); }

// Keeps the three inputs of run_stage5 as members, filled with one small graph and four binds
// rows. A test may change them before it plans, and the next call of plan sees the change.
class StagedGraphValues : public SqlEmitterTest {
 protected:
  // The base class goes first: the inserts below go into storage tables that are not created here.
  void SetUp() override {
    SqlEmitterTest::SetUp();
    // The key ids run against the alphabet (z is 1, a is 2), so output with a before z shows an
    // order by name rather than by id. Node 1 is in group 2, which has both labels, and node 2 is
    // in group 1, which gets no member here. The path reference stands in row 3 but points to the
    // path of row 1, so a lookup by the current row would find nothing.
    exec(
        "INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B');"
        "INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'A,B', '[\"A\",\"B\"]');"
        "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (2, 2, 1);"
        "INSERT INTO key_dict(id, name) VALUES (1, 'z'), (2, 'a');"
        "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1);"
        "INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (1, 2, 'x');"
        "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
        "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
        "INSERT INTO edge_property(edge_id, key_id, value) VALUES (1, 2, 5);"
        // Row 1 binds the whole graph and a node reference, row 2 node 2
        // alone and a relationship reference, row 3 a path reference, row 4
        // a plain number.
        "CREATE TEMP TABLE __binds_1(__rn INTEGER PRIMARY KEY, n__id INTEGER, m__id INTEGER, r__id INTEGER, "
        "x BLOB, s INTEGER, rels TEXT) WITHOUT ROWID;"
        "INSERT INTO __binds_1 VALUES (1, 1, 2, 1, X'8031', 1, '|1|'), (2, 2, NULL, NULL, X'8131', 2, '|'),"
        " (3, 1, 1, NULL, X'82303A31', NULL, NULL), (4, 2, NULL, NULL, 7, 1, NULL);"
        // Path 0 of row 1: (1)-[1]->(2).
        "CREATE TEMP TABLE __path_0(__rn INTEGER NOT NULL, idx INTEGER NOT NULL, node_id INTEGER, rel_id INTEGER,"
        " dir INTEGER, PRIMARY KEY(__rn, idx));"
        "INSERT INTO __path_0 VALUES (1, 0, 1, NULL, NULL), (1, 1, NULL, 1, 1), (1, 2, 2, NULL, NULL);");
    // Positions in these vectors are the variable numbers of the ReturnItems: 0 is n and 1 is m
    // among nodes, 0 is r among relationships.
    segment_.node_vars = {"n", "m"};
    segment_.rel_vars = {"r"};
    segment_.scalar_vars = {"x"};
    // Path number 0 ties p to the side table __path_0 and to ReturnItem::Path{0, ...}.
    segment_.path_vars.emplace("p", 0);
    // The binding lists the path's parts by variable number: nodes n and m, and relationship r.
    segment_.path_bindings.push_back(PathBinding{{0, 1}, {0}, 0});
    stage3_.binds_table = "__binds_1";
    // These entries have to agree with the CREATE TEMP TABLE above, since the generated SQL reads
    // the columns by these names. Graph variables are held under the name plus "__id", the scalar
    // x under its own name.
    stage3_.schema.columns = {{"n__id", true, BindColumnKind::Id}, {"m__id", true, BindColumnKind::Id},
                              {"r__id", true, BindColumnKind::Id}, {"x", true, BindColumnKind::Value},
                              {"s", true, BindColumnKind::Id},     {"rels", true, BindColumnKind::EdgePath}};
    // An id of -1 means the dictionary does not hold the name, and the planner answers NULL or
    // false for it. A key with no entry here is a different matter and makes planning fail.
    context_.property_keys = {{"a", 2}, {"z", 1}, {"nowhere", -1}};
    context_.labels = {{"A", 1}, {"B", 2}, {"Nope", -1}};
  }

  // Plans one projection over the fixture's binds table. The projection replaces the one from an
  // earlier call, so a test can plan several times. A RETURN gives a YieldSelect as first
  // operation; a WITH gives Exec operations and the description of the next block's table.
  Result<Stage5Result, QueryError> plan(std::vector<ReturnItem> items, bool is_with = false) {
    StagedProjection projection;
    projection.items = std::move(items);
    projection.is_with = is_with;
    segment_.projection = std::move(projection);
    return run_stage5(stage3_, segment_, context_);
  }

  // A refused plan comes back as text that is not SQL, so the query that runs it fails and the
  // message can be seen in it.
  std::string select_sql(std::vector<ReturnItem> items) {
    auto out = plan(std::move(items));
    if (!out) return "error: " + query_error_to_text(out.error());
    return std::get<Op::YieldSelect>(out->ops.at(0).kind).select_sql;
  }

  // Every row of the RETURN of `items`, each cell shown.
  std::vector<std::vector<std::string>> returned(std::vector<ReturnItem> items) {
    // Planning and running are one step here, so the expected rows test the SQL by what it returns
    // from the database and not by its wording.
    const std::string sql = select_sql(std::move(items));
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : query_rows(sql)) {
      std::vector<std::string> cells;
      for (const SqlValue& cell : row) cells.push_back(shown(cell));
      rows.push_back(std::move(cells));
    }
    return rows;
  }

  // The one column of the RETURN of `expr`, row by row.
  std::vector<std::string> column(E expr) {
    std::vector<std::string> out;
    // The expression is moved into a single item, so each row has exactly one cell to take.
    for (auto& row : returned({scalar(std::move(expr))})) out.push_back(row.at(0));
    return out;
  }

  // Success gives the text "no error", so a shape that is accepted by mistake shows up as a plain
  // mismatch of strings.
  std::string error_of(std::vector<ReturnItem> items) {
    auto out = plan(std::move(items));
    return out ? "no error" : query_error_to_text(out.error());
  }

  // Names the variables in scope and holds the projection that plan puts in.
  HybridSegment segment_;
  // Gives the table to read and its columns. Tests add columns or held paths to the schema to
  // change where a name is read from.
  Stage3Output stage3_;
  // Maps property keys and labels to dictionary ids, looked up before planning.
  Stage5Context context_;
};

// Rows 2 and 4 bind only n, and row 3 binds n and m to the same node, so the test covers missing
// variables as well as two variables on one node.
TEST_F(StagedGraphValues, ReturnItemsReadWholeEntitiesAndTheirProperties) {
  const std::vector<ReturnItem> items{ReturnItem::Node{0, "n"},           ReturnItem::Edge{0, "r"},
                                      ReturnItem::NodeProperty{0, "a", "na"}, ReturnItem::EdgeProperty{0, "a", "ra"},
                                      ReturnItem::EdgeType{0, "t"},        ReturnItem::NodeId{1, "mid"},
                                      ReturnItem::Node{1, "m"}};
  auto out = plan(items);
  ASSERT_TRUE(out) << query_error_to_text(out.error());
  // The kind is 1 for a whole node, 2 for a whole relationship and 0 for the rest. The id of a
  // node is a plain value too, so "mid" has 0.
  EXPECT_EQ(std::get<Op::YieldSelect>(out->ops.at(0).kind).column_kinds,
            (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 1}));
  // Node 2 has no property rows, so "na" is NULL in rows 2 and 4 while the row itself stays. In
  // row 3 only r is unbound: "mid" is 1 and m repeats node 1.
  const std::vector<std::vector<std::string>> expected{
      {tagged("33", kNode1), tagged("34", kRel1), "'x'", "5", "'KNOWS'", "2", tagged("33", kNode2)},
      // An unbound node or relationship is NULL, never an empty object.
      {tagged("33", kNode2), "null", "null", "null", "null", "null", "null"},
      {tagged("33", kNode1), "null", "'x'", "null", "null", "1", tagged("33", kNode1)},
      {tagged("33", kNode2), "null", "null", "null", "null", "null", "null"},
  };
  EXPECT_EQ(returned(items), expected);
}

// Row 1 has n, m and r bound; row 2 has only n, and that node is empty. Each case therefore shows
// the full answer beside the answer for an empty node or for a variable that holds nothing.
TEST_F(StagedGraphValues, GraphExpressionsOverTheBindsRow) {
  using namespace testing::ir;
  struct Case {
    const char* what;
    E expr;
    std::vector<std::string> rows;  // rows 1 and 2
  };
  // As values of an expression, entities are JSON with a marker member, unlike the unmarked
  // objects that whole ReturnItems give.
  const std::string node1 = marked(kNode1, "node");
  const std::string node2 = marked(kNode2, "node");
  const std::string rel1 = marked(kRel1, "relationship");
  std::vector<Case> cases;
  // r is unbound in row 2, so what is read through it is NULL there, the ids of its end nodes
  // included.
  cases.push_back({"id(r)", graph(G::EdgeId{"r"}), {"1", "null"}});
  cases.push_back({"startNode(r) id", graph(G::StartNodeId{"r"}), {"1", "null"}});
  cases.push_back({"endNode(r) id", graph(G::EndNodeId{"r"}), {"2", "null"}});
  cases.push_back({"startNode(r).z", graph(G::StartNodeProp{"r", "z"}), {"1", "null"}});
  // The two NULLs have different causes: in row 1 the end node has no z, in row 2 there is no
  // relationship.
  cases.push_back({"endNode(r).z", graph(G::EndNodeProp{"r", "z"}), {"null", "null"}});
  // Node 2 has no a, and NULL joined to a string stays NULL.
  cases.push_back({"n.a + '!'", bin(IRBinOp::Add, graph(G::Prop{VarKind::Node, "n", "a"}), str_c("!")),
                   {"'x!'", "null"}});
  // The key id is -1, so no property can match and the answer is NULL, not an error.
  cases.push_back({"n.nowhere (key not in the dictionary)", graph(G::Prop{VarKind::Node, "n", "nowhere"}),
                   {"null", "null"}});
  // A node without labels gives the empty list; the NULL is kept for a variable without a node, as
  // the next case shows for m.
  cases.push_back({"labels(n)", graph(G::Labels{"n"}), {tagged("03", R"(["A","B"])"), tagged("03", "[]")}});
  cases.push_back({"labels(m)", graph(G::Labels{"m"}), {tagged("03", "[]"), "null"}});
  cases.push_back({"n:A", graph(G::HasLabel{"n", "A"}), {"true", "false"}});
  // Node 2 lacks B, which is false; with m unbound the question has no answer, which is NULL.
  cases.push_back({"m:B", graph(G::HasLabel{"m", "B"}), {"false", "null"}});
  // A label the dictionary does not hold: false for a node, NULL for none.
  cases.push_back({"n:Nope", graph(G::HasLabel{"n", "Nope"}), {"false", "false"}});
  cases.push_back({"m:Nope", graph(G::HasLabel{"m", "Nope"}), {"false", "null"}});
  // The names come out in alphabetical order although z has the lower key id.
  cases.push_back({"keys(n)", graph(G::Keys{VarKind::Node, "n"}), {tagged("03", R"(["a","z"])"), tagged("03", "[]")}});
  cases.push_back({"keys(r)", graph(G::Keys{VarKind::Edge, "r"}), {tagged("03", R"(["a"])"), "null"}});
  // The property map has no marker member, so it stays an ordinary map and is not taken for a
  // node.
  cases.push_back({"properties(n)", graph(G::Properties{VarKind::Node, "n"}),
                   {tagged("03", R"({"a":"x","z":1})"), tagged("03", "{}")}});
  cases.push_back({"properties(r)", graph(G::Properties{VarKind::Edge, "r"}), {tagged("03", R"({"a":5})"), "null"}});
  // Each entry is key, arrow and value as text, so the number 1 becomes part of the string "z->1".
  cases.push_back({"key/value strings of n", graph(G::KeyValueStrings{VarKind::Node, "n"}),
                   {tagged("03", R"(["a->x","z->1"])"), tagged("03", "[]")}});
  // The tag is 03, that of JSON values, and no longer tells a node from a map; the marker member
  // does that.
  cases.push_back({"n as a value", E(E::RuntimeNodeRef{"n"}), {tagged("03", node1), tagged("03", node2)}});
  cases.push_back({"r as a value", E(E::RuntimeEdgeRef{"r"}), {tagged("03", rel1), "null"}});
  // Inside lists and maps a node stays a node: its marked object.
  cases.push_back({"[n, r]", list({E(E::RuntimeNodeRef{"n"}), E(E::RuntimeEdgeRef{"r"})}),
                   {tagged("03", "[" + node1 + "," + rel1 + "]"), tagged("03", "[" + node2 + ",null]")}});
  // Both rows end at node 2, by different ways: row 1 takes m, row 2 has no m and falls back to n.
  // The marker survives the fallback inside the map.
  cases.push_back({"{who: coalesce(m, n)}",
                   map({{"who", E(E::IfNull{E(E::RuntimeNodeRef{"m"}), E(E::RuntimeNodeRef{"n"})})}}),
                   {tagged("03", R"({"who":)" + marked(kNode2, "node") + "}"),
                    tagged("03", R"({"who":)" + node2 + "}")}});
  // x holds a reference to node 1 in row 1 and to relationship 1 in row 2:
  // compared as the full values.
  cases.push_back({"x = n", bin(IRBinOp::Eq, var("x"), E(E::RuntimeNodeRef{"n"})), {"true", "false"}});
  // Row 1 compares node 1 with relationship 1. Their ids are equal, so a comparison of ids alone
  // would wrongly give false. In row 2 r is unbound and the result is NULL.
  cases.push_back({"x <> r", bin(IRBinOp::Ne, var("x"), E(E::RuntimeEdgeRef{"r"})), {"true", "null"}});
  // The WHEN compares in the same way as `=`: row 1 finds the same node, row 2 finds no match and
  // takes the ELSE.
  cases.push_back({"CASE x WHEN n ...", simple_case(var("x"), {{E(E::RuntimeNodeRef{"n"}), str_c("same")}}, str_c("other")),
                   {"'same'", "'other'"}});
  for (Case& c : cases) {
    const std::vector<std::string> rows = column(std::move(c.expr));
    // The next line builds a range of two rows, which would run past the end of a shorter result,
    // so the test has to stop here.
    ASSERT_GE(rows.size(), 2u) << c.what;
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2), c.rows) << c.what;
  }
}

// Joins are shared by variable and key. The two reads of n.a use np0, while m.a needs np1 because
// it follows another id column; the two type reads share one pair of joins.
TEST_F(StagedGraphValues, OneJoinPerVariableAndKeyInAStatement) {
  const std::string sql = select_sql({ReturnItem::NodeProperty{0, "a", "a1"}, ReturnItem::NodeProperty{0, "a", "a2"},
                                      ReturnItem::NodeProperty{1, "a", "a3"}, ReturnItem::EdgeProperty{0, "a", "a4"},
                                      ReturnItem::EdgeType{0, "t1"}, ReturnItem::EdgeType{0, "t2"}});
  // The long text must be found at the same position as its own first line. One join more, or
  // another order, would make the first search return npos while the second still finds the FROM.
  EXPECT_EQ(sql.find("FROM \"__binds_1\" b\n"
                     "LEFT JOIN node_property np0 ON np0.node_id = b.\"n__id\" AND np0.key_id = 2\n"
                     "LEFT JOIN node_property np1 ON np1.node_id = b.\"m__id\" AND np1.key_id = 2\n"
                     "LEFT JOIN edge_property ep0 ON ep0.edge_id = b.\"r__id\" AND ep0.key_id = 2\n"
                     "LEFT JOIN edge e_ty0 ON e_ty0.id = b.\"r__id\"\n"
                     "LEFT JOIN edge_type et_ty0 ON et_ty0.id = e_ty0.type_id\n"
                     "ORDER BY"),
            sql.find("FROM \"__binds_1\" b\n"))
      << sql;
  // Both aliases read the one joined column, so asking twice costs no second join.
  EXPECT_NE(sql.find("np0.value AS \"a1\",\n  np0.value AS \"a2\""), std::string::npos) << sql;

  // A relationship the statement deleted keeps its type through the table
  // of deleted types.
  ProjectionJoinContext joins("__del_types");
  // The call also registers the joins that its expression needs, and sql() writes them later, so
  // expressions have to be built before the join text is taken. The second call must return the
  // same alias and add nothing.
  EXPECT_EQ(joins.edge_type_sql("r"), "et_ty0.type");
  EXPECT_EQ(joins.edge_type_sql("r"), "et_ty0.type");
  // Relationship 9 is only in the table of deleted types, relationship 1 only in the edge table,
  // and the third row has none.
  exec("CREATE TEMP TABLE __del_types(edge_id INTEGER, type_id INTEGER); INSERT INTO __del_types VALUES (9, 1);"
       "CREATE TEMP TABLE __b(__rn INTEGER, r__id INTEGER); INSERT INTO __b VALUES (1, 9), (2, 1), (3, NULL);");
  // The deleted type comes first in the COALESCE and the live edge is the fallback: row 1 takes
  // type 1 from __del_types, row 2 takes it from edge.
  EXPECT_EQ(joins.sql(),
            "LEFT JOIN __del_types de_ty0 ON de_ty0.edge_id = b.\"r__id\"\n"
            "LEFT JOIN edge e_ty0 ON e_ty0.id = b.\"r__id\"\n"
            "LEFT JOIN edge_type et_ty0 ON et_ty0.id = COALESCE(de_ty0.type_id, e_ty0.type_id)\n");
  std::vector<std::string> types;
  // The table has to carry the alias b, because the join conditions name b."r__id".
  for (const auto& row : query_rows("SELECT et_ty0.type FROM __b b " + joins.sql() + "ORDER BY b.__rn")) {
    types.push_back(shown(row.at(0)));
  }
  EXPECT_EQ(types, (std::vector<std::string>{"'KNOWS'", "'KNOWS'", "null"}));
}

// A reference is a short BLOB with a tag and an id, of use only inside the statement. The test
// follows x on both ways out: directly through RETURN, and through WITH into a second planned
// block.
TEST_F(StagedGraphValues, ReferencesInBindsColumnsLeaveAsFullValues) {
  // A path is a list that alternates nodes and relationships, each with its marker so that a
  // reader can tell them apart.
  const std::string path = "[" + marked(kNode1, "node") + "," + marked(kRel1, "relationship") + "," +
                           marked(kNode2, "node") + "]";
  // x holds a node reference, a relationship reference, a path reference
  // to path 0 of row 1, and a number.
  EXPECT_EQ(column(E(E::Var{"x"})),
            (std::vector<std::string>{tagged("33", kNode1), tagged("34", kRel1), tagged("35", path), "7"}));

  // WITH keeps nodes as ids, stores values and materialises references;
  // the next block reads them back.
  auto with = plan({ReturnItem::Node{0, "n"}, ReturnItem::NodeProperty{0, "a", "a"}, scalar(E(E::Var{"x"}), "y")},
                   true);
  ASSERT_TRUE(with) << query_error_to_text(with.error());
  // The description of the next table is optional, and the lines below read through it, so the
  // test stops if the WITH gave none.
  ASSERT_TRUE(with->next);
  std::vector<std::string> columns;
  for (const BindColumn& c : with->next->columns) columns.push_back(c.name);
  // The node goes on as the id column "n__id", not as an object, so the next block can still read
  // its properties. The other two columns carry their aliases.
  EXPECT_EQ(columns, (std::vector<std::string>{"n__id", "a", "y"}));
  // The operations must run in their order before the second plan is queried, since they make and
  // fill the table it reads.
  for (const Op& op : with->ops) exec(std::get<Op::Exec>(op.kind).sql);

  // The second block knows only what the WITH passed on. It declares no relationship and no path.
  HybridSegment next;
  next.node_vars = {"n"};
  next.scalar_vars = {"a", "y"};
  StagedProjection projection;
  projection.items = {ReturnItem::Node{0, "n"}, scalar(E(E::Var{"a"}), "a"), scalar(E(E::Var{"y"}), "y")};
  next.projection = std::move(projection);
  Stage3Output stage3;
  // Table name and columns come from the WITH's own output, so the two plans are joined as
  // consecutive blocks would be.
  stage3.binds_table = with->next->table;
  stage3.schema.columns = with->next->columns;
  auto out = run_stage5(stage3, next, context_);
  ASSERT_TRUE(out) << query_error_to_text(out.error());
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : query_rows(std::get<Op::YieldSelect>(out->ops.at(0).kind).select_sql)) {
    rows.push_back({shown(row.at(0)), shown(row.at(1)), shown(row.at(2))});
  }
  // y is complete in each row. Row 3 gives the whole path although this block declares none,
  // because the WITH stored the value in place of the reference.
  const std::vector<std::vector<std::string>> expected{
      {tagged("33", kNode1), "'x'", tagged("33", kNode1)},
      {tagged("33", kNode2), "null", tagged("34", kRel1)},
      {tagged("33", kNode1), "'x'", tagged("35", path)},
      {tagged("33", kNode2), "null", "7"},
  };
  EXPECT_EQ(rows, expected);
}

// The same four items are planned twice, first over __path_0 and then over two binds columns, so
// that the two sources can be compared.
TEST_F(StagedGraphValues, PathsFromSideTablesAndFromBindsColumns) {
  const std::string path = "[" + marked(kNode1, "node") + "," + marked(kRel1, "relationship") + "," +
                           marked(kNode2, "node") + "]";
  const std::vector<ReturnItem> items{ReturnItem::Path{0, "p"}, ReturnItem::PathNodes{0, "ns"},
                                      ReturnItem::PathRels{0, "rs"}, ReturnItem::PathLength{0, "len"}};
  const std::vector<std::string> nodes = {tagged("03", "[" + marked(kNode1, "node") + "," + marked(kNode2, "node") + "]")};
  // Side table: only row 1 has path rows; the others give NULL.
  auto side = returned(items);
  ASSERT_EQ(side.size(), 4u);
  // The side table holds three rows for this path, nodes at idx 0 and 2 and a relationship at idx
  // 1. The length counts relationships only, which makes it 1.
  EXPECT_EQ(side[0], (std::vector<std::string>{tagged("35", path), nodes[0],
                                               tagged("03", "[" + marked(kRel1, "relationship") + "]"), "1"}));
  // Without path rows even nodes and relationships are NULL, not empty lists: there is no path at
  // all.
  EXPECT_EQ(side[1], (std::vector<std::string>{"null", "null", "null", "null"}));

  // Held in binds columns: start node s and relationship ids rels. "|"
  // alone is a path of one node.
  stage3_.schema.materialized_paths.emplace(0, MaterializedPathColumns{"s", "rels", true});
  // With path 0 entered in materialized_paths the planner reads the columns. Row 2 shows it, since
  // it now has a path that __path_0 does not hold.
  auto held = returned(items);
  ASSERT_EQ(held.size(), 4u);
  // Equal texts are required, so a consumer cannot tell which source a path came from.
  EXPECT_EQ(held[0], side[0]);
  // Row 2 has s = 2 and rels = "|": one node, no relationships, length 0. The relationship list is
  // empty here and not NULL, because the path exists.
  EXPECT_EQ(held[1], (std::vector<std::string>{tagged("35", "[" + marked(kNode2, "node") + "]"),
                                               tagged("03", "[" + marked(kNode2, "node") + "]"), tagged("03", "[]"),
                                               "0"}));
  // Row 4 has a start node but NULL in rels, and that alone means no path; "|" and NULL must not
  // be treated alike.
  EXPECT_EQ(held[3], (std::vector<std::string>{"null", "null", "null", "null"}));
}

// Planning itself must fail in these cases, so no SQL is run. Wrong uses in a query and broken
// planner input have different prefixes.
TEST_F(StagedGraphValues, RefusedShapes) {
  struct Case {
    ReturnItem item;
    std::string error;
  };
  // Shared by the cases that a query can cause; the "Internal error" texts below do not carry it.
  const std::string shape = "Invalid query: not supported in RETURN or WITH after a write: ";
  std::vector<Case> cases;
  // The three kinds of wrong name have their own messages: x is a scalar, r a relationship, and q
  // is in none of the segment's lists.
  cases.push_back({scalar(graph(G::Labels{"x"})), shape + "labels() over UNWIND value not supported yet"});
  cases.push_back({scalar(graph(G::Labels{"r"})), shape + "labels() expects a node variable"});
  cases.push_back({scalar(graph(G::Labels{"q"})), shape + "labels(): unknown variable"});
  cases.push_back({scalar(graph(G::HasLabel{"r", "A"})), shape + "label predicate expects a node variable"});
  cases.push_back({scalar(graph(G::HasLabel{"x", "A"})), shape + "label predicate over UNWIND value not supported yet"});
  cases.push_back({scalar(graph(G::Keys{VarKind::Node, "x"})), shape + "keys() over UNWIND value not supported yet"});
  cases.push_back({scalar(graph(G::Properties{VarKind::Node, "x"})),
                   shape + "properties() over UNWIND value not supported yet"});
  // The path functions look a name up among the path variables, where the segment has only p.
  cases.push_back({scalar(graph(G::PathNodes{"q"})), shape + "nodes(): unknown path variable"});
  cases.push_back({scalar(graph(G::PathRels{"q"})), shape + "relationships(): unknown path variable"});
  cases.push_back({scalar(graph(G::PathLength{"q"})), shape + "length(): unknown path variable"});
  // The same unknown path is refused by two builders, one for plain scalars and one for JSON, so
  // the message depends on where the path stands.
  cases.push_back({scalar(E(E::RuntimePathRef{"q"})), shape + "path variable not available in scalar expression"});
  cases.push_back({scalar(testing::ir::list({E(E::RuntimePathRef{"q"})})),
                   shape + "path variable not available in JSON expression"});
  // "unplanned" has no entry in property_keys, unlike "nowhere" with its -1, so this is an error
  // and not a NULL.
  cases.push_back({scalar(graph(G::Prop{VarKind::Node, "n", "unplanned"})),
                   "Internal error: missing key_id for key 'unplanned'"});
  // The segment has two node variables and one relationship variable, so numbers 5 and 3 lie
  // outside.
  cases.push_back({ReturnItem::Node{5, "n"}, "Internal error: node var out of bounds"});
  cases.push_back({ReturnItem::EdgeType{3, "t"}, "Internal error: edge var out of bounds"});
  for (const Case& c : cases) {
    EXPECT_EQ(error_of({c.item}), c.error) << return_item_alias(c.item);
  }
  // Number 2 is now within bounds but its name is empty, which reaches the check that comes after
  // the bounds check.
  segment_.node_vars.emplace_back();
  EXPECT_EQ(error_of({ReturnItem::Node{2, "n"}}), "Invalid query: node var id 2 is empty");
}

// Gives m a second column and k a column with the "__value" suffix, so that the order in which the
// possible names are tried decides the result.
TEST_F(StagedGraphValues, NamesResolveToBindsColumns) {
  stage3_.schema.columns.push_back({"m", true, BindColumnKind::Value});
  stage3_.schema.columns.push_back({"k__value", true, BindColumnKind::Value});
  // k has to be known as a scalar as well; the column by itself is not what the segment declares.
  segment_.scalar_vars.push_back("k");
  struct Case {
    std::string name;
    std::string sql;
  };
  const std::vector<Case> cases{
      {"m", "b.\"m\""},            // a column of the exact name wins over the id column
      {"n", "b.\"n__id\""},        // a graph variable's id
      {"k", "b.\"k__value\""},     // a carried scalar's value
      {"x", "b.\"x\""},
  };
  for (const Case& c : cases) {
    auto sql = resolve_bind_ref_sql(stage3_.schema, segment_, c.name);
    // The value is read on the next line, which is only valid for a result without an error.
    ASSERT_TRUE(sql) << c.name;
    EXPECT_EQ(*sql, c.sql);
  }
  // The two resolvers differ on a name without a column: this one reports an error, while
  // carried_name_sql falls back to the quoted name itself.
  auto unknown = resolve_bind_ref_sql(stage3_.schema, segment_, "zz");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(query_error_to_text(unknown.error()), "Internal error: unknown bind reference 'zz'");
  EXPECT_EQ(carried_name_sql(segment_, "k"), "b.\"k__value\"");
  EXPECT_EQ(carried_name_sql(segment_, "zz"), "b.\"zz\"");
}

}  // namespace
}  // namespace nuxo::core
