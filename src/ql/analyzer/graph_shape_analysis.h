#pragma once
// SHOW CURRENT GRAPH SHAPE [YIELD ... [WHERE ...]] [RETURN ...]: the yielded
// columns enter the scope (all eighteen for YIELD *, the aliases or column
// names of a YIELD list, none without YIELD), then the WHERE and the RETURN
// projection are analysed against it. Column names are not checked here.

#include <array>
#include <string_view>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/graph_shape_command.h"
#include "ql/syntax/command.h"

namespace nuxo::ql::analyzer {

// The columns of the graph-shape table, in order.
inline constexpr std::array<std::string_view, 18> kGraphShapeColumns{
    "surface",       "element_kind",  "element_name",  "source_label", "target_label", "property_name",
    "declared_type", "observed_type", "required",      "unique",       "key",          "owner_count",
    "present_count", "missing_count", "status",        "detail",       "storage_class", "tag"};

[[nodiscard]] AnalysisResult<ShowGraphShape> analyze_show_graph_shape(AnalysisContext& context,
                                                                      const syntax::Show& command);

}  // namespace nuxo::ql::analyzer
