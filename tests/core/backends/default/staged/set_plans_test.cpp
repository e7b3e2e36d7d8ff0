// The write stage of SET and REMOVE items: which statistics upkeep each item
// gets, and none where the schema has no statistics.
#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/staged/staged_plan_fixture.h"
#include "core/engine/compiled_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::compiled_text::clauses_of;

class SetPlans : public testing::staged::StagedPlanTest {
 protected:
  std::string joined(const std::string& text) {
    std::string all;
    for (const std::string& sql : plan_sql(clauses_of(text))) all += sql + "\n;;\n";
    return all;
  }
};

// A single property counts its own change set-wise; maps, copies, labels and
// values read row by row run between the install and the removal of the
// per-row triggers.
TEST_F(SetPlans, StatisticsUpkeepPerItem) {
  const std::string install = "CREATE TEMP TRIGGER __nuxo_gs_node_property_insert";
  const struct {
    const char* text;
    bool triggers;
  } cases[] = {
      {"CREATE (n:A) SET n.x = 1", false},
      {"UNWIND [1] AS i CREATE (n:A) SET n.x = i", false},
      {"CREATE (n:A) REMOVE n.x", false},
      {"CREATE (n:A), (m:B) SET n.x = m.y", false},
      {"CREATE (n:A) SET n += {x: 1}", false},
      {"CREATE (n:A) SET n = {x: 1}", false},
      {"CREATE (n:A) SET n = properties(n)", true},
      {"CREATE (n:A) SET n:B", true},
      {"CREATE (n:A {y: 1}) SET n.x = n.y + 1", true},
  };
  for (const auto& c : cases) {
    const std::string sql = joined(c.text);
    ASSERT_EQ(sql.find("error: "), std::string::npos) << sql;
    EXPECT_EQ(sql.find(install) != std::string::npos, c.triggers) << c.text;
    EXPECT_EQ(sql.find("INSERT INTO __nuxo_gs_node_property_delta") != std::string::npos, true) << c.text;
  }
  db_->schema_version_ref() = 4;
  for (const auto& c : cases) {
    const std::string old = joined(c.text);
    EXPECT_EQ(old.find("__nuxo_gs_"), std::string::npos) << c.text << "\n" << old;
  }
}

}  // namespace
}  // namespace nuxo::core
