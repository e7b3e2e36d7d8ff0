// The native read planners against the road they stand in for: a fresh handle
// per road builds the same graph, and the rows must agree; the planner hook
// names the planner that answered.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "nuxo.h"

namespace {

using namespace nuxo::testing::capi;
using nuxo::core::last_native_read_planner;
using nuxo::core::set_native_read_planners_enabled;

struct RoadResult {
  std::string rows;
  std::string planner;
};

// The JSON rows of `query` on a fresh in-memory handle holding `graph`, with
// the native planners on or off, and the planner that answered.
RoadResult run_road(bool native, const std::string& graph, const std::string& query) {
  nuxo_db* db = nullptr;
  EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  if (!graph.empty()) {
    const std::string created = json_rows_on(db, graph.c_str());
    EXPECT_EQ(created.rfind("error", 0), std::string::npos) << graph << ": " << created;
  }
  set_native_read_planners_enabled(native);
  RoadResult out{json_rows_on(db, query.c_str()), std::string(last_native_read_planner())};
  set_native_read_planners_enabled(true);
  nuxo_close(db);
  return out;
}

TEST(NativeReadSwitch, OffSendsTheBlockToTheOtherRoadWithTheSameRows) {
  const RoadResult on = run_road(true, "", "UNWIND [3, 1, 2] AS x RETURN x");
  const RoadResult off = run_road(false, "", "UNWIND [3, 1, 2] AS x RETURN x");
  EXPECT_EQ(on.rows, "[[3],[1],[2]]");
  EXPECT_EQ(off.rows, on.rows);
  EXPECT_EQ(on.planner, "unwind_list_read");
  EXPECT_EQ(off.planner, "");
}

}  // namespace
