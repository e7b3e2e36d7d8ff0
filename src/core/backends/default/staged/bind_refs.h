#pragma once
// How the projection stage names what a binds row holds, read under the
// alias `b`: "<var>__id" the id of a node or relationship variable,
// "<alias>__value" a carried scalar, "<alias>__<field>" one field of a
// row-shaped UNWIND or BIND alias. Variables reach the stage by slot; these
// lookups turn slots into names and names into columns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// b."<name>".
std::string bind_col_sql(std::string_view name);
// b."<var>__id".
std::string bind_id_col_sql(std::string_view var);
// b."<name>__value" for a carried scalar of the segment, else b."<name>".
std::string carried_name_sql(const HybridSegment& segment, std::string_view name);

// Node or Edge for a graph variable of the segment, none for any other name
// (a variable-length relationship variable is a list, not an entity).
std::optional<VarKind> var_kind_by_name(const HybridSegment& segment, std::string_view name);

// The variable-length segment, of the MATCH or of an OPTIONAL part, that
// binds `name`; none for any other name.
const VarLenSlot* varlen_segment_named(const HybridSegment& segment, std::string_view name);
// The relationship list a variable-length relationship variable holds, read
// from the segment's "__vl_<k>__epath" column of the binds row `binds_alias`
// (NULL where the walk bound nothing); none for any other name or without
// that column.
std::optional<std::string> varlen_rel_list_sql(const Stage3Schema& schema, const HybridSegment& segment,
                                               std::string_view name, std::string_view binds_alias = "b");
// The variable in a node or relationship slot; `context` heads the error of
// a slot out of range (internal) or without a variable (invalid query).
[[nodiscard]] Result<std::string, QueryError> node_var_name_at(const HybridSegment& segment, VarSlot slot,
                                                               std::string_view context);
[[nodiscard]] Result<std::string, QueryError> edge_var_name_at(const HybridSegment& segment, VarSlot slot,
                                                               std::string_view context);

// The binds column that stands for a Cypher name: the column of that name,
// else the id column of a graph variable, else the value column of a
// scalar; an internal error otherwise.
[[nodiscard]] Result<std::string, QueryError> resolve_bind_ref_sql(const Stage3Schema& schema,
                                                                   const HybridSegment& segment,
                                                                   std::string_view name);

// The kind and id SQL of an expression that denotes a node or relationship
// variable of the block: the variable, its run-time reference, or a
// coalesce of such of one kind (a NULL side gives way to the other).
struct EntityIdSql {
  VarKind kind;
  std::string id;
};
std::optional<EntityIdSql> entity_id_expr_sql(const HybridSegment& segment, const IRExprT& expr);

// The SQL of path `index` held in binds columns; none when the schema keeps
// it in a side table.
std::optional<MaterializedPath> materialized_path(const Stage3Schema& schema, VarSlot index);

// The block's UNWIND and BIND aliases, in order.
std::vector<std::string> unwind_aliases(const HybridSegment& segment);

}  // namespace nuxo::core
