// The node filter of the variable-length walk's end node: the one-node probe
// answers as the whole-graph query does, and it reads the node by its key.
#include "core/backends/default/runtime/node_property_map_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/database/database.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using types::SqlValue;
using Props = std::vector<std::pair<std::string, SqlValue>>;

// Fixed ids make the expected answers exact: the rows are inserted by plain SQL, so group 2 is A,
// group 3 is A with B and group 4 is B. Node 5 points at group 1, which the script does not
// insert, and stands for a node without labels. Node 6 has a label but no properties.
class NodePropertyMapLookupTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so the tests can use db_
  // without checking it again.
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    // 1 :A {k: 1}, 2 :A:B {k: 1.0, s: 'x'}, 3 :B {k: '1'},
    // 4 :A {k: 2, s: 'a text longer than twelve'}, 5 {k: 1}, 6 :A.
    ASSERT_TRUE(db_->connection()
                    .exec("INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B');"
                          "INSERT INTO label_group(id, signature, labels_json) VALUES"
                          " (2, '1', '[\"A\"]'), (3, '1,2', '[\"A\",\"B\"]'), (4, '2', '[\"B\"]');"
                          "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES"
                          " (2, 1, 0), (3, 1, 0), (3, 2, 1), (4, 2, 0);"
                          "INSERT INTO key_dict(id, name) VALUES (1, 'k'), (2, 's');"
                          "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 3), (3, 4), (4, 2), (5, 1), (6, 2);"
                          "INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 1), (2, 1, 1.0),"
                          " (2, 2, 'x'), (3, 1, '1'), (4, 1, 2), (4, 2, 'a text longer than twelve'), (5, 1, 1);")
                    .ok());
  }
  std::unique_ptr<Database> db_;
};

// Three ways of applying one filter must agree with one hand-written list: the query over the
// graph, the probe of a single node, and the pass over a table of candidates. Labels are a
// conjunction in which neither order nor repetition counts: {"B", "A"} gives node 2 alone, and
// {"B", "B"} gives 2 and 3 as a single B would.
TEST_F(NodePropertyMapLookupTest, ProbeAgreesWithTheWholeGraphQuery) {
  const struct {
    const char* name;
    std::vector<std::string> labels;
    Props properties;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {"one label", {"A"}, {}, {1, 2, 4, 6}},
      {"two labels", {"B", "A"}, {}, {2}},
      {"unknown label", {"Z"}, {}, {}},
      {"known and unknown label", {"A", "Z"}, {}, {}},
      {"a label twice", {"B", "B"}, {}, {2, 3}},
      // 1 equals the stored 1.0 and never the text '1'.
      {"number", {}, {{"k", SqlValue(std::int64_t{1})}}, {1, 2, 5}},
      {"text", {}, {{"k", SqlValue(std::string("1"))}}, {3}},
      {"long text", {"A"}, {{"s", SqlValue(std::string("a text longer than twelve"))}}, {4}},
      {"label and two keys", {"A"}, {{"k", SqlValue(1.0)}, {"s", SqlValue(std::string("x"))}}, {2}},
      {"unknown key", {}, {{"zz", SqlValue(std::int64_t{1})}}, {}},
  };
  for (const auto& c : cases) {
    auto all = find_nodes_by_property_map(db_->connection(), c.labels, c.properties);
    ASSERT_TRUE(all.ok()) << c.name;
    // The whole-graph query answers with an unordered set, so the expected ids are turned into one
    // for the comparison.
    EXPECT_EQ(*all, std::unordered_set<std::int64_t>(c.expected.begin(), c.expected.end())) << c.name;
    auto probe = NodePropertyMapProbe::open(db_->connection(), c.labels, c.properties);
    ASSERT_TRUE(probe.ok()) << c.name;
    std::vector<std::int64_t> probed;
    // Node 7 does not exist; each node is asked twice, the second answer kept.
    for (std::int64_t id = 1; id <= 7; ++id) {
      // Hits are recorded in round 0 alone, so an id enters the list once and the ascending loop
      // leaves it in the order of the expected ids.
      for (int round = 0; round < 2; ++round) {
        auto hit = probe->matches(id);
        ASSERT_TRUE(hit.ok()) << c.name;
        if (*hit && round == 0) probed.push_back(id);
      }
    }
    EXPECT_EQ(probed, c.expected) << c.name;
    // The set-wise pass keeps the same nodes of a table of candidates.
    const Connection& conn = db_->connection();
    // The filter deletes from the table it is given, so the candidates are rebuilt for each case.
    // Id 7 is a candidate without a node row and must be gone afterwards.
    ASSERT_TRUE(conn.exec("DROP TABLE IF EXISTS temp.ends; CREATE TEMP TABLE ends(node_id INTEGER PRIMARY KEY);"
                          "INSERT INTO ends VALUES (1), (2), (3), (4), (5), (6), (7);")
                    .ok());
    ASSERT_TRUE(keep_nodes_by_property_map(conn, "ends", c.labels, c.properties).ok()) << c.name;
    // The sort makes the remaining ids comparable with the expected vector, which is written in
    // ascending order.
    auto kept = conn.prepare("SELECT node_id FROM temp.ends ORDER BY node_id");
    ASSERT_TRUE(kept.ok());
    std::vector<std::int64_t> left;
    for (;;) {
      auto row = kept->step();
      ASSERT_TRUE(row.ok());
      if (!*row) break;
      left.push_back(kept->column_int64(0));
    }
    EXPECT_EQ(left, c.expected) << c.name;
  }
}

// The check is on SQLite's plan for the probe, not on its answer: a probe that walked a table
// would still give correct results, just slowly. Groups 2 and 3 are the ones that contain label A.
TEST_F(NodePropertyMapLookupTest, ProbeReadsOneNodeByItsKey) {
  const std::vector<std::int64_t> groups = {2, 3};
  const Props properties = {{"k", SqlValue(std::int64_t{1})}, {"s", SqlValue(std::string("x"))}};
  const std::string sql = node_property_probe_sql(properties, &groups);
  auto plan = db_->connection().prepare("EXPLAIN QUERY PLAN " + sql);
  ASSERT_TRUE(plan.ok()) << sql;
  std::string details;
  for (;;) {
    auto row = plan->step();
    ASSERT_TRUE(row.ok());
    if (!*row) break;
    // Column 3 of EXPLAIN QUERY PLAN holds the step's text. The newline added here ends each step,
    // which lets the search for "SCAN n\n" match the alias n by itself and not a longer name that
    // begins with n.
    details += std::string(plan->column_text(3)) + "\n";
  }
  // No pass over the node or property rows: each is a keyed search.
  EXPECT_EQ(details.find("SCAN n\n"), std::string::npos) << details;
  EXPECT_EQ(details.find("SCAN np_"), std::string::npos) << details;
  EXPECT_NE(details.find("SEARCH n USING INTEGER PRIMARY KEY"), std::string::npos) << details;
}

}  // namespace
}  // namespace nuxo::core
