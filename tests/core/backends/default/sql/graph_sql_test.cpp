/*
 * Checks the SQL builders for entity values, property access and paths by running their output on
 * a tiny graph of two nodes and one relationship. Run-time value builders are evaluated on their
 * own, while text that refers to t0, t1 or e0 goes through in_read(), which supplies those rows.
 * The alias table hands out t0, t1 in the order nodes are first referenced, so a test must refer
 * to the start node first for its SQL to fit in_read(). Path length is compared as text alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/scalar_expr_sql.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace testing::ir;
using types::SqlValue;

// Node 1 (:B:A {z: 1, a: 'x'}), node 2 without labels or properties, and
// relationship 1 (1)-[:KNOWS {a: 5}]->(2).
class GraphSqlTest : public SqlEmitterTest {
 protected:
  // The base set-up is called by hand because GoogleTest runs only the override. Labels are stored
  // as B, A and keys as z, a, against alphabetical order, so a builder that kept storage order
  // would fail the sorting tests.
  void SetUp() override {
    SqlEmitterTest::SetUp();
    exec(
        "INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B');"
        "INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'B,A', '[\"B\",\"A\"]');"
        "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 2, 0), (2, 1, 1);"
        "INSERT INTO key_dict(id, name) VALUES (1, 'z'), (2, 'a');"
        "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1);"
        "INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (1, 2, 'x');"
        "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
        "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
        "INSERT INTO edge_property(edge_id, key_id, value) VALUES (1, 2, 5);");
  }

  // Casting to TEXT lets JSON results be compared with a plain text value whatever storage class
  // the builder returns.
  SqlValue text_of(const std::string& sql) { return value_of("CAST(" + sql + " AS TEXT)"); }

  // The rows a read joins: t0 and t1 the two nodes, e0 and e0t the edge.
  SqlValue in_read(const std::string& sql) {
    // t0 and t1 have one row each and e0 is limited to relationship 1, so the read yields exactly
    // one row and the result is a single value.
    SqlOutcome out = eval_sql(conn_.get(),
                              "WITH t0(node_id) AS (SELECT 1), t1(node_id) AS (SELECT 2) SELECT " + sql +
                                  " FROM t0, t1, edge e0 JOIN edge_type e0t ON e0t.id = e0.type_id WHERE e0.id = 1");
    EXPECT_TRUE(out.ok) << out.message << "\n" << sql;
    return out.value;
  }
};

TEST_F(GraphSqlTest, EntityObjectsSortLabelsAndProperties) {
  EXPECT_EQ(text_of(node_json_object_sql("1")),
            text("{\"elementId\":\"1\",\"identity\":1,\"labels\":[\"A\",\"B\"],\"properties\":{\"a\":\"x\",\"z\":1}}"));
  EXPECT_EQ(text_of(node_json_object_sql("2")),
            text("{\"elementId\":\"2\",\"identity\":2,\"labels\":[],\"properties\":{}}"));
  // labels() lists the names in the node value's order, not the group's.
  EXPECT_EQ(value_of(labels_json_sql("1")), runtime_list("[\"A\",\"B\"]"));
  // An id without a row gives NULL as a whole, not an object with empty fields.
  EXPECT_EQ(value_of(edge_json_by_id_sql("99")), null_value());
  EXPECT_EQ(text_of(edge_json_by_id_sql("1")),
            text("{\"elementId\":\"1\",\"end\":2,\"identity\":1,\"properties\":{\"a\":5},\"start\":1,\"type\":\"KNOWS\"}"));
  // The marker's key contains a dollar sign, so it is quoted inside the JSON path.
  EXPECT_EQ(text_of("json_extract(" + typed_entity_json_sql(typed_node_json_by_id_sql("1"), "node") +
                    ", '$.\"__nuxo$type\"')"),
            text("node"));
  // Marking an object twice leaves one marker.
  EXPECT_EQ(value_of("(SELECT count(*) FROM json_each(" + typed_entity_json_sql(typed_node_json_by_id_sql("1"), "node") +
                     ") WHERE key = '__nuxo$type')"),
            int_value(1));
}

TEST_F(GraphSqlTest, KeysAndPropertiesOfRunTimeValues) {
  const std::string node_ref = runtime_node_ref_sql("1");
  EXPECT_EQ(value_of(keys_value_sql(node_ref)), runtime_list("[\"a\",\"z\"]"));
  // Node 2 has no properties, and its keys come back as an empty list, not as NULL.
  EXPECT_EQ(value_of(keys_value_sql(runtime_tagged_blob_sql(0x33, node_json_object_sql("2")))), runtime_list("[]"));
  EXPECT_EQ(value_of(keys_value_sql(runtime_edge_ref_sql("1"))), runtime_list("[\"a\"]"));
  EXPECT_EQ(value_of(dynamic_property_sql(node_ref, "'a'")), text("x"));
  EXPECT_EQ(value_of(dynamic_property_sql(runtime_edge_ref_sql("1"), "'a'")), int_value(5));
  EXPECT_EQ(value_of(dynamic_property_sql(node_ref, "'missing'")), null_value());
  EXPECT_EQ(value_of(dynamic_access_sql(node_ref, "'z'")), int_value(1));
  EXPECT_EQ(value_of(entity_id_from_value_sql(typed_node_json_by_id_sql("2"))), int_value(2));
  // A fractional id is cut off, not rounded: 7.9 gives 7.
  EXPECT_EQ(value_of(entity_id_from_value_sql("7.9")), int_value(7));
  EXPECT_EQ(value_of(entity_id_from_value_sql(runtime_edge_ref_sql("1"))), int_value(1));
  EXPECT_EQ(value_of(dynamic_access_sql(runtime_edge_ref_sql("1"), "'a'")), int_value(5));
  // A node reference is the byte 0x80 followed by the id in decimal digits. Node 42 is not stored,
  // which shows that building a reference needs no such row.
  EXPECT_EQ(value_of(runtime_node_ref_sql("42")), blob_value({0x80, '4', '2'}));
  // A path value is the byte 0x35 followed by a JSON array of node, relationship, node. The json()
  // calls make json_array embed objects; plain text would be embedded as quoted strings.
  const std::string path = runtime_tagged_blob_sql(
      0x35, "json_array(json(" + node_json_object_sql("1") + "), json(" + edge_json_by_id_sql("1") + "), json(" +
                node_json_object_sql("2") + "))");
  // substr(..., 2) skips the tag byte so that the rest parses as JSON; two of the three path
  // elements are nodes.
  EXPECT_EQ(value_of("json_array_length(CAST(substr(" + path_value_nodes_sql(path) + ", 2) AS TEXT))"), int_value(2));
  EXPECT_EQ(value_of("json_extract(CAST(substr(" + path_value_relationships_sql(path) + ", 2) AS TEXT), '$[0].type')"),
            text("KNOWS"));
  // A value that is no path gives NULL, not an error.
  EXPECT_EQ(value_of(path_value_nodes_sql("5")), null_value());
}

TEST_F(GraphSqlTest, ReadScopeResolvesVariablesAndGraphAccess) {
  const std::vector<std::string> nodes{"n", "m"};
  const std::vector<std::string> rels{"r"};
  NodeAliasTable aliases;
  // The scope keeps the address of aliases, so the reset further down takes effect without
  // building a new scope.
  const ReadExprScope scope{nodes, rels, {}, nullptr, {}, nullptr, &aliases};
  const auto sql = [&](const E& e) {
    auto out = scalar_expr_sql_inner(e, scope);
    EXPECT_TRUE(out.ok()) << (out ? "" : out.error().message);
    return out ? *out : std::string("NULL");
  };
  const auto graph = [](GraphRefT ref) { return E(E::Graph{std::move(ref)}); };

  // The first node referenced gets t0.
  EXPECT_EQ(sql(var("m")), "t0.node_id");
  EXPECT_EQ(sql(var("n")), "t1.node_id");
  EXPECT_EQ(sql(var("r")), "e0.id");
  // A bare name that is neither node nor relationship becomes a quoted column reference; graph
  // access to an unknown variable is an error, as checked at the end.
  EXPECT_EQ(sql(var("unknown")), "\"unknown\"");
  // in_read() makes t0 the start node, so n has to be the first name resolved from here on; m then
  // becomes t1.
  aliases = NodeAliasTable{};
  EXPECT_EQ(sql(var("n")), "t0.node_id");

  EXPECT_EQ(in_read(sql(graph(GraphRefT::StartNodeId{"r"}))), int_value(1));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::StartNodeProp{"r", "a"}))), text("x"));
  // The end node is node 2, which has no property a, so the result is NULL.
  EXPECT_EQ(in_read(sql(graph(GraphRefT::EndNodeProp{"r", "a"}))), null_value());
  EXPECT_EQ(in_read(sql(graph(GraphRefT::EdgeType{"r"}))), text("KNOWS"));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Prop{VarKind::Node, "n", "z"}))), int_value(1));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Prop{VarKind::Edge, "r", "a"}))), int_value(5));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Prop{VarKind::Node, "n", "nope"}))), null_value());
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Labels{"n"}))), runtime_list("[\"A\",\"B\"]"));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::HasLabel{"n", "A"}))), blob_value({0x01}));
  // A missing label gives the false blob, not NULL, even though m has no labels at all.
  EXPECT_EQ(in_read(sql(graph(GraphRefT::HasLabel{"m", "A"}))), blob_value({0x00}));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Keys{VarKind::Node, "n"}))), runtime_list("[\"a\",\"z\"]"));
  // The helper's name speaks of lists, but the expected payload here is an object.
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Properties{VarKind::Node, "n"}))), runtime_list("{\"a\":\"x\",\"z\":1}"));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::Properties{VarKind::Node, "m"}))), runtime_list("{}"));
  EXPECT_EQ(in_read(sql(graph(GraphRefT::KeyValueStrings{VarKind::Edge, "r"}))), runtime_list("[\"a->5\"]"));
  EXPECT_EQ(in_read(sql(bin(IRBinOp::Eq, var("n"), var("m")))), blob_value({0x00}));
  EXPECT_EQ(in_read(sql(E(E::RuntimeNodeRef{"m"}))), blob_value({0x80, '2'}));
  // Inside a list, entities are written as marked objects; index 1 is r, so its marker must read
  // relationship.
  EXPECT_EQ(in_read("json_extract(CAST(substr(" + sql(list({var("n"), var("r")})) + ", 2) AS TEXT), '$[1].\"__nuxo$type\"')"),
            text("relationship"));

  auto missing = scalar_expr_sql_inner(graph(GraphRefT::NodeId{"x"}), scope);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(query_error_to_text(missing.error()), "Internal error: id(node): unknown node variable x");
  auto key_missing = scalar_expr_sql_inner(graph(GraphRefT::EndNodeProp{"q", "name"}), scope);
  ASSERT_FALSE(key_missing.ok());
  EXPECT_EQ(key_missing.error().message, "endNode(edge).name: unknown edge variable q");
  auto comprehension_refused = scalar_expr_sql_inner(comprehension("x", list({}), std::nullopt, var("x")), scope);
  ASSERT_FALSE(comprehension_refused.ok());
  EXPECT_EQ(comprehension_refused.error().message,
            "scalar_expr_sql_inner: list comprehensions should be routed to the staged pipeline");
}

TEST_F(GraphSqlTest, PathLengthCountsFixedHopsAndSegments) {
  // The first binding visits nodes 0, 1 and 2 with only one fixed edge, so its other hop must come
  // from a segment. The second has a single node and no hop. Their variables are 7 and 8.
  std::vector<PathBinding> paths{{{0, 1, 2}, {0}, 7}, {{3}, {}, 8}};
  std::vector<VarLenSegment> segments(1);
  segments[0].from = 0;
  segments[0].to = 1;
  // One fixed edge plus the segment's own hop count, taken from its alias r0.
  EXPECT_EQ(*path_length_sql(7, paths, segments), "1 + r0.hops");
  EXPECT_EQ(*path_length_sql(8, paths, segments), "0");
  // Turned to the left, a segment from 0 to 1 no longer fits the path's step from 0 to 1 and is
  // not counted; swapping its ends below makes it fit again.
  segments[0].direction = EdgeDirection::Left;
  EXPECT_EQ(*path_length_sql(7, paths, segments), "1");
  segments[0].from = 1;
  segments[0].to = 0;
  EXPECT_EQ(*path_length_sql(7, paths, segments), "1 + r0.hops");
  auto unknown = path_length_sql(99, paths, segments);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "unknown path var 99 (known PathBinding.var values: [7, 8], paths.len=2)");
  // No binding has the variable 1, yet the expected result is the entry at index 1, so a position
  // is accepted too.
  EXPECT_EQ(*find_path_binding(paths, 1), &paths[1]);
}

TEST_F(GraphSqlTest, PathValueOfFixedHops) {
  // (t0)-[e0]->(t1) by id: the path, its nodes and its relationships.
  std::vector<PathBinding> paths{{{0, 1}, {0}, 0}, {{0}, {}, 1}};
  NodeAliasTable aliases;
  const PathSqlContext ctx{paths, {}, &aliases, true};
  auto whole = path_value_sql(0, ctx);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  // Two nodes and the relationship between them make three array elements.
  EXPECT_EQ(in_read("json_array_length(CAST(substr(" + *whole + ", 2) AS TEXT))"), int_value(3));
  EXPECT_EQ(in_read("substr(" + *whole + ", 1, 1)"), blob_value({0x35}));
  auto rels = path_relationships_sql(1, ctx);
  ASSERT_TRUE(rels.ok());
  EXPECT_EQ(in_read(*rels), runtime_list("[]"));
  auto nodes = path_nodes_sql(0, ctx);
  ASSERT_TRUE(nodes.ok());
  EXPECT_EQ(in_read("json_extract(CAST(substr(" + *nodes + ", 2) AS TEXT), '$[1].identity')"), int_value(2));
  // Two nodes need one hop between them, but there is neither an edge nor a segment to supply it,
  // so the builder reports an error.
  std::vector<PathBinding> broken{{{0, 1}, {}, 0}};
  auto underflow = path_value_sql(0, PathSqlContext{broken, {}, &aliases, true});
  ASSERT_FALSE(underflow.ok());
  EXPECT_EQ(underflow.error().message, "PathBinding edges underflow");
}

}  // namespace
}  // namespace nuxo::core
