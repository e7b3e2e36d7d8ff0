// The per-node relationship lookup of the variable-length walk: which
// relationships each scan lists, in id order, and that every scan form is an
// index lookup rather than a pass over the edge table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/edge_neighbours.h"
#include "core/database/database.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::SqlValue;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Nodes 1..3. Relationships (id: from->to type {w}), inserted out of id order:
//   9: 1->2 T {w: 1}   4: 1->2 T {w: 2}   7: 3->1 T {w: 1}
//   5: 1->1 T {w: 1}   6: 1->3 U {w: 1}   8: 2->3 T
class EdgeNeighboursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    ASSERT_TRUE(conn()
                    .exec("INSERT INTO edge_type(id, type) VALUES (1, 'T'), (2, 'U');"
                          "INSERT INTO key_dict(id, name) VALUES (1, 'w');"
                          "INSERT INTO node(id) VALUES (1), (2), (3);"
                          "INSERT INTO edge(id, from_node, to_node, type_id) VALUES"
                          " (9, 1, 2, 1), (4, 1, 2, 1), (7, 3, 1, 1), (5, 1, 1, 1), (6, 1, 3, 2), (8, 2, 3, 1);"
                          "INSERT INTO edge_property(edge_id, key_id, value) VALUES"
                          " (9, 1, 1), (4, 1, 2), (7, 1, 1), (5, 1, 1), (6, 1, 1);")
                    .ok());
  }
  const Connection& conn() const { return db_->connection(); }
  std::unique_ptr<Database> db_;
};

TEST_F(EdgeNeighboursTest, ListsEachScanInIdOrder) {
  const std::vector<std::string> t = {"T"};
  const std::vector<std::string> t_and_u = {"U", "T"};
  const std::vector<std::string> missing = {"NOPE"};
  const std::vector<std::pair<std::string, SqlValue>> w1 = {{"w", SqlValue(std::int64_t{1})}};
  const std::vector<std::pair<std::string, SqlValue>> w_unknown = {{"zz", SqlValue(std::int64_t{1})}};
  const struct {
    const char* name;
    EdgeScan scan;
    std::int64_t node;
    Pairs expected;
  } cases[] = {
      {"right, every type", {{}, {}, 1}, 1, {{4, 2}, {5, 1}, {6, 3}, {9, 2}}},
      {"left, every type", {{}, {}, 0}, 1, {{5, 1}, {7, 3}}},
      // The self-loop 5 once, the multi-edges 4 and 9 both.
      {"any, every type", {{}, {}, 2}, 1, {{4, 2}, {5, 1}, {6, 3}, {7, 3}, {9, 2}}},
      {"any, T", {t, {}, 2}, 1, {{4, 2}, {5, 1}, {7, 3}, {9, 2}}},
      {"any, U or T", {t_and_u, {}, 2}, 3, {{6, 1}, {7, 1}, {8, 2}}},
      {"any, T {w: 1}", {t, w1, 2}, 1, {{5, 1}, {7, 3}, {9, 2}}},
      {"right {w: 1}", {{}, w1, 1}, 2, {}},
      {"unknown type", {missing, {}, 2}, 1, {}},
      {"unknown key", {{}, w_unknown, 2}, 1, {}},
      {"node without relationships", {{}, {}, 2}, 42, {}},
  };
  for (const auto& c : cases) {
    auto neighbours = EdgeNeighbours::open(conn(), c.scan);
    ASSERT_TRUE(neighbours.ok()) << c.name;
    auto list = neighbours->of(c.node);
    ASSERT_TRUE(list.ok()) << c.name;
    EXPECT_EQ(**list, c.expected) << c.name;
    // Read once per question: the second call answers from the kept list.
    auto again = neighbours->of(c.node);
    ASSERT_TRUE(again.ok()) << c.name;
    EXPECT_EQ(*again, *list) << c.name;
  }
}

TEST_F(EdgeNeighboursTest, EveryScanIsAnIndexLookup) {
  const std::vector<std::string> t = {"T"};
  const std::vector<std::pair<std::string, SqlValue>> w1 = {{"w", SqlValue(std::int64_t{1})}};
  const EdgeScan scans[] = {
      {{}, {}, 0}, {{}, {}, 1}, {{}, {}, 2}, {t, {}, 0}, {t, {}, 1}, {t, {}, 2}, {t, w1, 1}, {t, w1, 2},
  };
  for (const auto& scan : scans) {
    const std::string sql = edge_neighbours_sql(scan);
    auto plan = conn().prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(plan.ok()) << sql;
    // Every read of the edge table is keyed by the node's end.
    std::string details;
    int edge_reads = 0;
    bool keyed = true;
    for (;;) {
      auto row = plan->step();
      ASSERT_TRUE(row.ok()) << sql;
      if (!*row) break;
      const std::string detail(plan->column_text(3));
      details += detail + "\n";
      if (detail.starts_with("SCAN e") || detail.starts_with("SEARCH e ") ||
          detail.find("TABLE edge") != std::string::npos) {
        ++edge_reads;
        keyed =
            keyed && (detail.find("from_node=?") != std::string::npos || detail.find("to_node=?") != std::string::npos);
      }
    }
    EXPECT_GT(edge_reads, 0) << sql << "\n" << details;
    EXPECT_TRUE(keyed) << sql << "\n" << details;
  }
}

}  // namespace
}  // namespace nuxo::core
