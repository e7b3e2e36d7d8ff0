// Node, relationship and path values the engine builds for variable-length
// reads: byte for byte the objects generated SQL builds, under their tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/varlen_entity_json.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::SqlValue;

// Node 1 (:B:A) with properties of several kinds (and a key holding a
// control character), node 2 bare, relationship 1 (1)-[:KNOWS]->(2).
class VarlenEntityJsonTest : public testing::SqlEmitterTest {
 protected:
  // The base set-up comes first, because the inserts need its database and tables. Ids are given
  // explicitly so that the tests can name them. Label group 1 is the seeded group without labels,
  // so the group for :B:A takes id 2 and node 2 is bare by pointing at group 1.
  void SetUp() override {
    SqlEmitterTest::SetUp();
    exec(
        "INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B');"
        "INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'B,A', '[\"B\",\"A\"]');"
        "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 2, 0), (2, 1, 1);"
        "INSERT INTO key_dict(id, name) VALUES (1, 'z'), (2, 'a'), (3, 'f'), (4, 'big'), (5, 'k' || char(1));"
        "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1);"
        "INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (1, 2, 'x\"y'), (1, 3, 1e300), "
        "(1, 4, 9007199254740993), (1, 5, 0.1);"
        "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
        "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1);"
        "INSERT INTO edge_property(edge_id, key_id, value) VALUES (1, 2, 5), (1, 3, 2.5);");
  }

  // The cast turns the JSON result into plain text for a byte comparison. A result that is not
  // text, such as NULL, becomes a marker that cannot equal a JSON object.
  std::string sql_text(const std::string& sql) {
    const SqlValue v = value_of("CAST(" + sql + " AS TEXT)");
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
  }

  // Handed to each builder call in a test, so later calls run with whatever the earlier ones left
  // in it; a new test starts with a fresh one.
  EntityJsonCache cache_;
};

TEST_F(VarlenEntityJsonTest, ObjectsAreTheBytesSqlBuilds) {
  // Node 1 brings the hard cases: a quote inside a text, a very large float, a control character
  // in a key, and 9007199254740993, which is 2^53 + 1 and would lose its last digit if it passed
  // through a double. Node 2 brings empty labels and properties.
  for (const std::int64_t id : {1, 2}) {
    auto node = node_value_json(cache_, conn_, id, false);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(*node, sql_text(node_json_object_sql(std::to_string(id))));
  }
  auto rel = relationship_value_json(cache_, conn_, 1, false);
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, sql_text(edge_json_by_id_sql("1")));
  // The literal pins the format itself, so a change made alike in the SQL and in the engine's
  // builder is still noticed. Keys stand in alphabetical order, also inside properties.
  EXPECT_EQ(*rel, R"({"elementId":"1","end":2,"identity":1,"properties":{"a":5,"f":2.5},"start":1,"type":"KNOWS"})");
  auto node = node_value_json(cache_, conn_, 1, false);
  // Labels come out sorted, although the group stores them as B, A. The 49 bytes are the length of
  // the expected prefix, up to the comma after the labels.
  EXPECT_EQ(node.value().substr(0, 49), R"({"elementId":"1","identity":1,"labels":["A","B"],)");

  // With true as the last argument the type marker is added as the first key.
  auto marked = node_value_json(cache_, conn_, 2, true);
  EXPECT_EQ(marked.value(), R"({"__nuxo$type":"node","elementId":"2","identity":2,"labels":[],"properties":{}})");
  // An id without a node is not an error: it gives an object with empty labels and properties.
  auto missing = node_value_json(cache_, conn_, 99, false);
  EXPECT_EQ(missing.value(), R"({"elementId":"99","identity":99,"labels":[],"properties":{}})");
  // An absent relationship does fail, unlike an absent node.
  auto no_edge = relationship_value_json(cache_, conn_, 99, false);
  ASSERT_FALSE(no_edge.ok());
  EXPECT_TRUE(std::holds_alternative<StorageError::NoRows>(no_edge.error().kind));
}

TEST_F(VarlenEntityJsonTest, PathsAndListsUnderTheirTags) {
  const std::vector<std::int64_t> nodes = {1, 2};
  const std::vector<std::int64_t> rels = {1};
  auto path = path_value_blob(cache_, conn_, nodes, rels);
  ASSERT_TRUE(path.ok());
  // The first byte is the tag of the path value, and the rest is a JSON array that alternates
  // node, relationship, node. The objects inside are the unmarked ones.
  EXPECT_EQ(static_cast<std::uint8_t>(path->front()), 0x35);
  EXPECT_EQ(path->substr(1), "[" + *node_value_json(cache_, conn_, 1, false) + "," +
                                 *relationship_value_json(cache_, conn_, 1, false) + "," +
                                 *node_value_json(cache_, conn_, 2, false) + "]");

  const std::vector<std::int64_t> one = {2};
  auto single = path_value_blob(cache_, conn_, one, {});
  // One node without relationships is a valid path. The hex escape ends at the bracket, which is
  // not a hex digit, so the tag is the single byte 0x35.
  EXPECT_EQ(single.value(), "\x35[" + *node_value_json(cache_, conn_, 2, false) + "]");
  auto empty = relationship_list_blob(cache_, conn_, {});
  EXPECT_EQ(empty.value(), "\x03[]");
  auto list = node_list_blob(cache_, conn_, one);
  // Nodes in a list carry the type marker, unlike those in a path.
  EXPECT_EQ(list.value(), std::string("\x03[") + R"({"__nuxo$type":"node","elementId":"2","identity":2,)" +
                              R"("labels":[],"properties":{}}])");

  // A path needs one relationship fewer than it has nodes. Two nodes with none break that rule,
  // and the error gives both counts.
  auto shape = path_value_blob(cache_, conn_, nodes, {});
  ASSERT_FALSE(shape.ok());
  EXPECT_EQ(storage_error_to_text(shape.error()),
            "native varlen path has 2 nodes and 0 relationships");
}

}  // namespace
}  // namespace nuxo::core
