#pragma once
// Full existential subqueries (EXISTS { ... } with a clause body) of a
// staged block's WHERE, evaluated by semi-apply: the block's binds rows are
// copied into a seed table, the body runs over them as a continuation
// through the same stages, the outer row numbers for which it returns a row
// are collected, and the binds rows the check refuses are deleted before the
// write stage reads the table.
//
//   auto split = full_exists_checks_opt(std::move(segment.deferred_filter));
//   segment.deferred_filter = std::move(split->rest);
//   ... binding stage ...
//   full_exists_semi_apply(db, counter, outer, split->checks, ops);

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

struct FullExistsCheck {
  IRExistsSubqueryT subquery;
  bool negated = false;  // NOT EXISTS
};

struct FullExistsSplit {
  std::vector<FullExistsCheck> checks;  // in conjunct order
  std::optional<IRFilterIdT> rest;      // the WHERE without them
};

// The top-level conjuncts EXISTS { ... } and NOT EXISTS { ... } of the
// filter; a subquery anywhere else (under OR, under NOT of anything else) is
// refused.
[[nodiscard]] Result<FullExistsSplit, QueryError> full_exists_checks_opt(std::optional<IRFilterIdT> filter);

// The outer block: its filled binds table, the table's columns (without
// "__rn") and the variables the block binds.
struct OuterBinds {
  std::string table;
  std::vector<BindColumn> columns;
  BlockScope scope;
};

// Appends, per check in order, the ops that fill its seed and rows tables,
// run its body and delete the outer rows the check refuses.
[[nodiscard]] Status<QueryError> full_exists_semi_apply(Database& db, std::uint64_t& counter, const OuterBinds& outer,
                                                       std::span<const FullExistsCheck> checks,
                                                       std::vector<Op>& ops);

}  // namespace nuxo::core
