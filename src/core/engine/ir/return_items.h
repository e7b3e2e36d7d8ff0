#pragma once
// Lowering the items of a RETURN or WITH into ReturnItems: whole nodes,
// relationships and paths, their properties and ids, aggregates and scalar
// expressions, each with its output column name (the explicit alias, else
// the item's spelling, else a fallback such as "expr").

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/return_item.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

// An ORDER BY key that names an output column.
struct ProjectionOrderKey {
  std::string name;
  ql::analyzer::SortOrder order;
};

// What the items are lowered against.
struct ReturnItemsScope {
  const NameMap& node_slots;
  const NameMap& rel_slots;
  const NameMap& path_slots;
  // Names bound by variable-length relationships (and OPTIONAL MATCH parts).
  const NameSet& varlen_names;
  // The path slot of each variable-length segment of the read part.
  std::span<const VarSlot> varlen_path_slots;
};

struct LoweredProjectionItems {
  std::vector<ReturnItem> items;
  // For each of `items`, the index of the input item it comes from.
  std::vector<std::size_t> origins;
  std::vector<ProjectionOrderKey> order_keys;
  bool has_aggregate = false;
  // Input items that yielded no item, with the reason (only when the caller
  // asked for DroppedItems::Report).
  std::vector<std::pair<std::size_t, QueryError>> dropped;
};

// A non-constant arithmetic item whose lowering fails and an aggregate call
// whose lowering fails yield no item. The staged projection adds such items
// itself (Report); every other caller must not lose a column (Fail: the
// reason of the first such item is the error).
enum class DroppedItems { Fail, Report };

Result<LoweredProjectionItems, QueryError> lower_return_items(const FunctionRegistry& registry,
                                                              std::span<const ql::analyzer::ExprE> items,
                                                              std::span<const ql::analyzer::OrderBy> order_by,
                                                              const ReturnItemsScope& scope,
                                                              DroppedItems dropped = DroppedItems::Fail);

// The output names of `items`.
NameSet item_alias_set(std::span<const ReturnItem> items);

// A SKIP or LIMIT value of the read path: a constant when it is arithmetic
// over literals, else lowered and refused when it depends on a variable.
Result<IRExprT, QueryError> lower_skip_limit(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
