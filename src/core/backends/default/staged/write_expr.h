#pragma once
// The values that the write stage stores, as SQL over one row of the block's
// binds table. Besides the binds columns, the row-aware lowering reads the
// graph values of the bound row: a property of a bound node or relationship
// becomes a LEFT JOIN that the caller places behind its FROM, ids, labels
// and keys become column references or subqueries.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class BoundConstants;

// The segment's variables by slot.
struct WriteVarScope {
  const std::vector<std::string>& node_vars;
  const std::vector<std::string>& rel_vars;
  const std::vector<std::string>& scalar_vars;
  // The block, whose variable-length relationship variables a value may
  // read as lists; none: no such variable.
  const HybridSegment* segment = nullptr;
};

// The property joins of the expressions of one SELECT: one per (kind,
// variable, key id), aliased "__p0", "__p1", ... in creation order.
struct RowPropertyJoins {
  std::vector<std::string> joins;
  std::map<std::tuple<VarKind, VarSlot, std::int64_t>, std::string> aliases;
  std::uint64_t next_alias = 0;
};

// `expr` is a property value being written (its lists are stored lists);
// `key_ids` are the statement's property-key ids; `binds_alias` names the
// binds table in the caller's SELECT. With `constants`, a long constant list
// inside `expr` is bound there instead of written into the SQL.
[[nodiscard]] Result<std::string, QueryError> lower_write_expr_row_aware(const OrderedNameIdMap& key_ids,
                                                                        const WriteVarScope& scope,
                                                                        const Stage3Schema& binds,
                                                                        std::string_view binds_alias,
                                                                        RowPropertyJoins& joins,
                                                                        const IRExprIdT& expr,
                                                                        BoundConstants* constants = nullptr);

// The id of a property key from the statement's map (internal error when
// the dictionary pass left it out).
[[nodiscard]] Result<std::int64_t, QueryError> key_id_for(const OrderedNameIdMap& key_ids, std::string_view name);

}  // namespace nuxo::core
