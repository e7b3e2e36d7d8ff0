/*
 * Fills the binds table of a segment with variable-length patterns in two stages.
 * emit_varlen_match_binds first emits the driver's rows without the pattern, then describes the
 * pattern as an OptionalPart and has emit_pattern_expansion add its rows to the same ops. The
 * order matters, since the expansion starts from the driver's rows.
 */
#include "core/backends/default/staged/varlen_match_binds.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/backends/default/staged/base_binds.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/optional_expansion.h"

namespace nuxo::core {

// True only when the one variable-length segment is the sole relationship pattern; a fixed edge
// beside it makes this false.
bool is_single_varlen_match(const HybridSegment& segment) {
  return segment.varlen_segments.size() == 1 && segment.edge_patterns.empty() && segment.match.rels.empty() &&
         segment.match.keyed_rels.empty();
}

bool has_varlen_match(const HybridSegment& segment) { return !segment.varlen_segments.empty(); }

Status<QueryError> emit_varlen_match_binds(const Stage3Context& context, const HybridSegment& segment,
                                           const Stage3Analysis& analysis, std::uint64_t& counter,
                                           std::vector<Op>& ops) {
  // The driver's rows first; the pattern's columns wait for the walk.
  Stage3Analysis driver = analysis;
  driver.has_patterns = false;
  // The pattern's columns have no values yet in the driver's rows, so on this copy each column
  // must accept NULL.
  for (BindColumn& column : driver.schema.columns) column.nullable = true;
  Stage3Context unlimited = context;
  unlimited.row_limit.reset();  // a driver row may have no walk
  if (auto ok = emit_driver_base_binds(unlimited, driver, row_number_keys(driver.schema), ops); !ok) return ok;

  OptionalPart pattern;
  pattern.shape.node_vars = segment.node_vars;
  pattern.shape.edge_vars = segment.rel_vars;
  pattern.shape.nodes = segment.node_patterns;
  pattern.shape.edges = segment.edge_patterns;
  pattern.shape.varlens = segment.varlen_segments;
  for (const PathBinding& path : segment.path_bindings) {
    pattern.shape.paths.push_back(PathSlot{path.node_slots, path.rel_slots, path.path});
  }
  pattern.where = segment.deferred_filter;  // tested in full on the pattern's rows
  // Names the row already carries: if the incoming columns include a__id, the pattern's a is
  // passed on as correlated.
  std::set<std::string> correlated;
  if (context.incoming) {
    for (const auto* names : {&segment.node_vars, &segment.rel_vars}) {
      for (const std::string& name : *names) {
        const std::string column = name + "__id";
        const bool carried = std::any_of(context.incoming->columns.begin(), context.incoming->columns.end(),
                                         [&](const BindColumn& c) { return c.name == column; });
        if (carried) correlated.insert(name);
      }
    }
  }
  // Takes the original context and schema, so the row limit and the real nullability apply from
  // here.
  return emit_pattern_expansion(context, segment, pattern, correlated, false, analysis.schema, analysis.binds_table,
                                counter, ops);
}

}  // namespace nuxo::core
