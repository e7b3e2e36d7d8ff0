#pragma once
// Run-time references in projected values. A binds column may hold a node,
// relationship or path reference (BLOBs tagged 0x80, 0x81, 0x82: the id as
// text, or "<path index>" / "<path index>:<row number>") that points into
// the current statement; before such a value leaves the statement's binds
// row it is replaced by the full node, relationship or path value.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"

namespace nuxo::core {

// typeof((v)) = 'blob' AND substr((v), 1, 1) = X'tt'.
std::string blob_tag_test_sql(std::string_view value, std::uint8_t tag);

// The path indexes a reference of the block may name: its path bindings and
// every path reference in the expressions that bound its UNWIND aliases.
std::set<VarSlot> covered_path_indexes(const HybridSegment& segment);
// Adds the path index of every run-time path reference inside `expr`.
void collect_runtime_path_refs(const IRExprIdT& expr, std::set<VarSlot>& out);

// `value` with a reference replaced by its full value (a path reference
// without a row number reads the side-table rows of `fallback_row`); any
// other value passes unchanged.
std::string materialize_runtime_ref_sql(const HybridSegment& segment, std::string_view value,
                                        std::string_view fallback_row);

// `value` with every node and relationship in it read again from the graph:
// a whole node or relationship value, or one inside a list, map or path, made
// before a write of the statement shows what the write left. One that no
// longer exists keeps the value it had; any other value passes unchanged.
std::string fresh_entities_sql(std::string_view value);

// Whether the expression's value may be a reference held in a binds column:
// variables, row fields, references, element and property reads, head() and
// last(), and arithmetic, IfNull and CASE over such values.
bool expr_may_yield_runtime_ref(const IRExprT& expr);
// The same for a RETURN item: a graph variable held in a column of its own
// name is an id, never a reference.
bool return_scalar_may_yield_runtime_ref(const Stage3Schema& schema, const HybridSegment& segment,
                                         const IRExprT& expr);

// Whether the expression's value may be or hold a node or relationship: false
// only where its kind rules that out (numbers, texts, booleans, temporal
// values and what comparisons, predicates and scalar functions yield, and
// lists, maps, CASE and coalescing over such values).
bool expr_may_hold_entity(const IRExprT& expr);

// Whether the expression contains a run-time path reference.
bool projection_expr_has_runtime_path_ref(const IRExprT& expr);

// The value of a named-path variable over the binds row b: from its
// materialised columns when the schema holds them, else from its side
// table; none when `name` is no path variable of the segment.
std::optional<std::string> path_var_value_sql(const Stage3Schema& schema, const HybridSegment& segment,
                                              std::string_view name);

}  // namespace nuxo::core
