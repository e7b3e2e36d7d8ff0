#pragma once
// The relationship read keyed by UNWIND rows:
//   UNWIND [{src: .., dst: ..}, ...] AS row
//   MATCH (a[:A])-[r:T]->(b[:B]) WHERE a.k = row.src AND b.k = row.dst [AND r.w = row.w ...]
//   RETURN <properties of a, b, r, type(r)>
// The rows are bound once, the endpoint candidates of every row go to two
// indexed temporary tables, and one SELECT joins rows, candidates and
// relationships.

#include <span>

#include "core/backends/default/runtime/native_read_selection.h"

namespace nuxo::core {

inline constexpr std::string_view kUnwindKeyedSourceTable = "__nuxo_bulk_edge_read_source_endpoint";
inline constexpr std::string_view kUnwindKeyedTargetTable = "__nuxo_bulk_edge_read_target_endpoint";
// The bound rows with their row ids, copied for the result SELECT: the bound
// table itself goes with the statement stream while the result is still read.
inline constexpr std::string_view kUnwindKeyedRowsTable = "__nuxo_bulk_edge_read_rows";

[[nodiscard]] NativePlan native_unwind_keyed_relationship_read(Database& db,
                                                               std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
