#pragma once
// Set-wise removals of the small-write fast path, each a statement of exactly
// two clauses:
//   MATCH (n:L1[:L2 ...]) DETACH DELETE n          (label-wide)
//   MATCH (n[:L]) WHERE n.key IN [...] DETACH DELETE n   (by values)
//   MATCH (n) SET n.key = null, MATCH ()-[r]->() SET r.key = null   (key clear)
// The deletes collect the doomed nodes and their relationships in temporary
// tables, count everything they remove as negative graph-shape deltas, then
// delete the rows, or, when most of a large graph goes and no secondary index
// exists, rebuild the four storage tables from the survivors (ids kept).

#include <optional>
#include <span>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// None when the statement is none of the three; an empty op list when a
// looked-up name has no id (nothing can match). Never creates a name.
[[nodiscard]] Result<std::optional<std::vector<Op>>, QueryError> native_detach_delete_plan(
    Database& db, std::span<const ql::analyzer::Clause> clauses);

// Whether `doomed` of `total` nodes take the rebuild form: at least 1024, and
// four times the doomed count at least three times the total.
bool detach_delete_rebuilds(std::int64_t doomed, std::int64_t total);

}  // namespace nuxo::core
