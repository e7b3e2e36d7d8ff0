#pragma once
// The filters of a staged block's MATCH as conditions of the statement that
// binds its rows: node and relationship filters and the block's WHERE, over
// the id expressions that statement has bound and the seed and UNWIND
// values of its row. A condition holds exactly when the Cypher predicate is
// true; NULL and false both drop the row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/staged/binds_row_names.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/path_binding.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// A named path read through the columns of its row ("values" names): its
// first node's id column, then per step a relationship id column, or a
// walk's "|id|id|...|" text column, with the column of the node the step
// reaches (none for a walk of a relationship no pattern describes).
struct RowPathStep {
  std::string rels_column;
  bool walk = false;
  EdgeDirection direction = EdgeDirection::Any;
  std::string node_column;
};
struct RowPath {
  VarSlot path = 0;
  std::string start_column;
  std::vector<RowPathStep> steps;
};

// What a condition reads. `values` maps binds-column names to SQL: the
// "<var>__id" of every bound node and relationship, and the row values.
struct MatchFilterScope {
  std::span<const std::string> node_vars;
  std::span<const std::string> rel_vars;
  std::span<const std::string> scalar_vars;
  const BindsValueMap& values;
  const PlanDictionaryIds& ids;
  // The named paths of the pattern without variable-length parts, read by
  // path functions over its slots; any other named path the condition reads,
  // read through the row's columns.
  std::span<const PathBinding> paths = {};
  std::span<const RowPath> row_paths = {};
  // Paths carried in by WITH, read from their copies by the row's
  // "__path_rn" value.
  std::span<const VarSlot> carried_paths = {};
  // The block's path variables: a scalar the row holds no column for that
  // names one of them reads the whole path.
  const NameMap* path_vars = nullptr;
};

[[nodiscard]] Result<std::string, QueryError> match_filter_sql(const IRFilterIdT& filter,
                                                               const MatchFilterScope& scope);

// The filter of the pattern node in `node`. An equality of one of its own
// properties with a value of the row is a typed lookup: it holds for equal
// numbers and equal texts only, never for a NULL, boolean, temporal or list
// row value.
[[nodiscard]] Result<std::string, QueryError> node_filter_sql(const IRFilterIdT& filter, const MatchFilterScope& scope,
                                                              VarSlot node);

// An expression over the binding stage's row: scalars and row fields as the
// row holds them, bound nodes and relationships through their id columns
// (whole ones as run-time references, ones inside a list or map as marked
// objects of their identity, which the projection reads in full).
[[nodiscard]] Result<std::string, QueryError> binding_stage_expr_sql(const IRExprIdT& expr,
                                                                     const MatchFilterScope& scope);

// The (key, value SQL) of the top-level row lookup of the node whose value
// `row_scope` can render (one reading row values only) that scores highest
// (row_lookup_score.h); the first of equal ones.
std::optional<std::pair<std::string, std::string>> first_row_lookup(const IRFilterIdT& filter,
                                                                    const MatchFilterScope& row_scope, VarSlot node);

// The typed lookup of a property value by a row value.
std::string row_lookup_sql(std::string_view property, std::string_view value);

// The id of a name of the statement's dictionary maps; -1 when unknown.
std::int64_t plan_key_id(const PlanDictionaryIds& ids, std::string_view key);
std::int64_t plan_label_id(const PlanDictionaryIds& ids, std::string_view label);
std::int64_t plan_type_id(const PlanDictionaryIds& ids, std::string_view type);

// The stored value of a property of the node or relationship with id `id`
// (NULL when it has none or the key is unknown).
std::string stored_property_sql(bool node, std::string_view id, std::int64_t key_id);

// Whether the node with id `id` carries the label (false for an unknown label).
std::string node_label_test_sql(std::string_view id, std::int64_t label_id);

}  // namespace nuxo::core
