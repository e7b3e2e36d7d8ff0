/*
 * Runs the row-level write functions on a fresh storage connection and checks their results
 * against the tables they maintain. Each test creates nodes, writes or merges property values on
 * them, then reads back node ids, stored values or the per-label statistics. The helpers work on
 * key 1 and lookups on label 1, so the dictionary rows inserted in SetUp must get the ids the
 * tests write as literals.
 */
#include "core/backends/default/runtime/row_write_primitives.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::open_storage;
using testing::query_int;
using testing::query_text;

// Labels 1 "P", 2 "Q"; key 1 "k".
class RowWritePrimitives : public ::testing::Test {
 protected:
  void SetUp() override {
    exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('P'), ('Q'); INSERT INTO key_dict(name) VALUES ('k');");
  }
  // Returns -1 after a failed insert. EXPECT is used because ASSERT needs a function returning
  // void.
  std::int64_t node(std::vector<std::int64_t> labels) {
    auto id = insert_node_with_labels(conn_, labels);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : -1;
  }
  // Passing nullopt removes the property from the node.
  void set(std::int64_t node_id, std::optional<types::SqlValue> value) {
    const PropertyWrite items[] = {PropertyWrite{1, std::move(value)}};
    EXPECT_TRUE(set_node_properties_tracked(conn_, node_id, items).ok());
  }
  std::vector<std::int64_t> find(types::SqlValue value) {
    NodeLookup lookup{true, 1, 1, std::move(value), std::nullopt};
    auto found = find_nodes_by_property(conn_, lookup);
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::vector<std::int64_t>{};
  }
  // Gives "label:class:count" entries joined by spaces, such as "1:integer:1 2:integer:1".
  // group_concat yields NULL over no rows, which COALESCE turns into an empty string.
  std::string shape() {
    return query_text(conn_, "SELECT COALESCE(group_concat(label_id || ':' || storage_class || ':' || present_count, ' '), '') "
                             "FROM (SELECT * FROM graph_shape_node_property ORDER BY 1, 3)");
  }

  Connection conn_ = open_storage();
};

TEST_F(RowWritePrimitives, NodeScopeCountsEachLabelOnceAndUnlabelledUnderZero) {
  // Label 2 is given twice but counts one owner; the node without labels below is counted under
  // label 0.
  node({2, 2, 1});
  node({});
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(label_id || ':' || owner_count, ' ') FROM "
                              "(SELECT * FROM graph_shape_node_scope ORDER BY 1)"),
            "0:1 1:1 2:1");
}

// Rewriting a value leaves the counts; a new class moves one count; null
// removes the property and its count; removing a missing property is a no-op.
TEST_F(RowWritePrimitives, PropertyWritesKeepStatisticsExact) {
  // With two labels, every property write has to adjust two statistics entries, one for each
  // label.
  const std::int64_t n = node({1, 2});
  set(n, types::SqlValue(std::int64_t{1}));
  set(n, types::SqlValue(std::int64_t{1}));
  EXPECT_EQ(shape(), "1:integer:1 2:integer:1");
  set(n, types::SqlValue(std::string("x")));
  EXPECT_EQ(shape(), "1:text:1 2:text:1");
  set(n, std::nullopt);
  set(n, std::nullopt);
  EXPECT_EQ(shape(), "");
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM node_property"), 0);
}

// Numbers match by value across classes, long texts exactly (the index
// compares a 12-character prefix), and only nodes with the label.
TEST_F(RowWritePrimitives, LookupsCompareTyped) {
  const std::int64_t a = node({1});
  const std::int64_t b = node({1, 2});
  const std::int64_t c = node({1});
  const std::int64_t other = node({2});
  set(a, types::SqlValue(1.0));
  set(b, types::SqlValue(std::int64_t{1}));
  set(c, types::SqlValue(std::string("twelve chars and then some")));
  set(other, types::SqlValue(std::int64_t{1}));
  // Node a holds 1.0 and b holds integer 1, so both match. The node named other also holds 1 but
  // carries only label 2.
  EXPECT_EQ(find(types::SqlValue(std::int64_t{1})), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(find(types::SqlValue(std::string("twelve chars and then some"))), (std::vector<std::int64_t>{c}));
  // Shares its first 12 characters, "twelve chars", with the stored text, so a comparison by
  // prefix alone would wrongly return c.
  EXPECT_TRUE(find(types::SqlValue(std::string("twelve chars and then more"))).empty());
  // The text "1" must not match the numbers equal to 1.
  EXPECT_TRUE(find(types::SqlValue(std::string("1"))).empty());
}

// A merge creates one node for a missing key, then finds it; SET items reach
// every node of the key.
TEST_F(RowWritePrimitives, MergeCreatesOnceAndSetsEveryMatch) {
  NodeWrite write;
  write.label_ids = {1};
  // The lookup looks for label 1 with key 1 equal to 7. The first merge finds nothing and creates
  // the node, the second returns the same id.
  write.merge_key = NodeLookup{true, 1, 1, types::SqlValue(std::int64_t{7}), std::nullopt};
  auto first = merge_node_row(conn_, write);
  auto second = merge_node_row(conn_, write);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
  // Created outside the merge but with label 1 and value 7, so the next merge matches two nodes.
  const std::int64_t twin = node({1, 2});
  set(twin, types::SqlValue(std::int64_t{7}));
  // Overwrites the merge key's own property: both matches go from 7 to 8.
  write.sets = {PropertyWrite{1, types::SqlValue(std::int64_t{8})}};
  auto both = merge_node_row(conn_, write);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->size(), 2u);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM node_property WHERE value = 8"), 2);
  // Still two nodes, so the merge that found matches created none.
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM node"), 2);
}

}  // namespace
}  // namespace nuxo::core
