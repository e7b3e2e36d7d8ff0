#pragma once
// Graph reads inside projection-stage expressions: ids, endpoints,
// properties, labels, keys, types and path functions of the block's
// variables over the binds row, the whole values of node, relationship and
// path variables, and their element form inside json_array / json_object,
// where a node stays a node (its marked object) rather than text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/staged_names.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class BindsProjection;

[[nodiscard]] Result<std::string, QueryError> projection_graph_expr_sql(const BindsProjection& scope,
                                                                        const GraphRefT& access);
// A node or relationship variable as its entity object tagged as a run-time
// JSON value (NULL for an unbound one); a path variable as its path value.
[[nodiscard]] Result<std::string, QueryError> projection_entity_sql(const BindsProjection& scope, StagedEntity kind,
                                                                    std::string_view var);
// The json_array / json_object item of a node, relationship or path
// expression; none for any other expression.
std::optional<Result<std::string, QueryError>> projection_entity_element_sql(const BindsProjection& scope,
                                                                             const IRExprT& expr);

// properties(x) of a node or relationship id as a run-time JSON map, keys in
// name order; NULL for a NULL id.
std::string node_properties_json_sql(std::string_view id);
std::string relationship_properties_json_sql(std::string_view id);
// The texts "key->value" (value in display form) of every property, in key
// order, as a run-time JSON list; NULL for a NULL id.
std::string node_key_value_strings_sql(std::string_view id);
std::string relationship_key_value_strings_sql(std::string_view id);
// The label groups that hold `label_id`.
std::string label_group_filter_one_sql(std::int64_t label_id);

}  // namespace nuxo::core
