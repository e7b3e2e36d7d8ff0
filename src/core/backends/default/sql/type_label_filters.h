#pragma once
// Relationship-type and label tests of read SQL: the names written in a
// pattern become dictionary ids at compile time, through the handle's
// caches (refreshed once on a miss), and the SQL tests integer lists. A name
// the dictionary does not know yet is still matched by its text when the
// SQL runs, never dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct EdgeTypeIds {
  std::vector<std::int64_t> known;    // ascending
  std::vector<std::string> unknown;  // as written
};

// The ids of every type name of a variable-length segment in the order
// written (empty without names); none when a name is unknown.
[[nodiscard]] Result<std::optional<std::vector<std::int64_t>>, QueryError> resolve_segment_type_ids(
    const EmitterContext& ctx, const VarLenSegment& segment);
[[nodiscard]] Result<EdgeTypeIds, QueryError> resolve_edge_type_ids(const EmitterContext& ctx,
                                                                    std::span<const std::string> types);

// "{column} = {id}" for one id, "{column} IN ({ids})" otherwise: SQLite
// prepares the equality with less work.
std::string id_match_sql(std::string_view column, std::span<const std::int64_t> ids);
// " AND " and the id_match_sql of "{alias}.type_id"; empty for no ids.
std::string type_id_filter_sql(std::string_view alias, std::span<const std::int64_t> ids);
// "e.type_id IN (ids)" for the known names OR'ed with a text match of the
// unknown ones over `edge_type`; none without names.
std::optional<std::string> edge_type_condition_sql(std::string_view type_id_column, const EdgeTypeIds& types);

// Appends the join of "e{i}t" (the type row of relationship i) when the
// relationship's types must be tested there or its type name or property
// map is read; nothing otherwise.
[[nodiscard]] Status<QueryError> edge_type_join_sql(std::string& out, const SegmentRel& rel, const EmitterContext& ctx,
                                                    const NeedsSets& needs, bool skip_type_filter);

// Each name as an SQL text literal.
std::vector<std::string> sql_text_literals(std::span<const std::string> names);

// The label groups holding every label (duplicates ignored); empty when a
// label is unknown or for no labels.
[[nodiscard]] Result<std::vector<std::int64_t>, QueryError> label_group_ids_for_labels(
    const EmitterContext& ctx, std::span<const std::string> labels);
// The label groups holding any of the labels; unknown labels hold none.
[[nodiscard]] Result<std::vector<std::int64_t>, QueryError> label_group_ids_for_any_label(
    const EmitterContext& ctx, std::span<const std::string> labels);

}  // namespace nuxo::core
