#pragma once
// Variables, graph access and entity values in the expression SQL of a read
// segment: node rows aliased "t{n}", relationship rows "e{i}", the reach rows
// of variable-length segments and the segment's path bindings.

#include <string>
#include <string_view>

#include "core/backends/default/sql/global_filter_context.h"
#include "core/backends/default/sql/name_tables.h"
#include "core/backends/default/sql/read_expr_scope.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// b."{alias}__{field}": a binds-table column.
std::string binds_column_ref(std::string_view alias, std::string_view field);

// The entity object of an id, marked with its kind, as JSON.
std::string graph_entity_json_sql(VarKind kind, std::string_view id);

// The node's stored labels JSON (its label group's), an empty array for a
// node without a group row, NULL for NULL.
std::string node_labels_json_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
// The same, tagged as a run-time list.
std::string labels_value_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
// EXISTS test that the node carries the label.
std::string node_has_label_sql(std::string_view node_id, std::string_view label);
// The relationship objects of the segment's single variable-length walk
// (joined as r0), in walk order from `start_node`, tagged.
std::string varlen_rels_json_sql(std::string_view start_node);

// Graph access by variable name in a read segment. A variable the scope does
// not hold is an internal error naming the access.
[[nodiscard]] Result<std::string, QueryError> graph_access_sql(const GraphRefT& access, const ReadExprScope& scope);

// Graph access by id in a global filter: nodes and relationships must be
// among the ids the segment's SELECT joins, properties among its filter
// joins; path ids go to the path emitters unchecked. Anything missing is an
// internal error naming the access.
[[nodiscard]] Result<std::string, QueryError> global_graph_access_sql(const GraphRef<VarSlot>& access,
                                                                      const GlobalFilterContext& ctx);

// "{alias}.value" of the property row that the segment joined for the
// filter's (variable, key); `routine` heads the internal error when the
// variable or the join is missing.
[[nodiscard]] Result<std::string, QueryError> global_prop_sql(VarKind kind, VarSlot var, std::string_view key,
                                                              const GlobalFilterContext& ctx,
                                                              std::string_view routine);

// The node number, relationship number or path id of a variable name, when
// the scope holds one.
std::optional<std::int64_t> scope_node_number(const ReadExprScope& scope, std::string_view name);
std::optional<std::int64_t> scope_rel_number(const ReadExprScope& scope, std::string_view name);
std::optional<std::int64_t> scope_path_id(const ReadExprScope& scope, std::string_view name);

// The id of a node number (node_id_sql), assigning its alias on first use.
std::string node_ref_sql(const ReadExprScope& scope, std::int64_t node);

}  // namespace nuxo::core
