#pragma once
// The small-write fast path: fixed write shapes of a statement's clause list
// answered with a ready op list in place of the staged pipeline. A statement
// that reads a result (RETURN, WITH, OPTIONAL MATCH) is never taken.
//
// Shapes, tried in this order (the first that answers wins):
//   label-wide DETACH DELETE, DETACH DELETE by values, clearing a key
//     (native_detach_delete.h), on a database that keeps statistics;
//   relationship CREATE or MERGE between literal-keyed MATCH nodes;
//   node MERGE with SET items; MATCH then node MERGE; node CREATE, alone or
//   with SET items; MATCH..SET of constants; MATCH then node CREATE.
// A lone node MERGE is the MERGE chain's (merge_chain.h).

#include <optional>
#include <span>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// An error (nothing of the statement runs), none (not applicable: the staged
// pipeline takes it) or the op list; an empty op list changes nothing and
// opens no transaction. Names that are written get their dictionary rows
// while planning; names that are only matched are looked up, never created.
[[nodiscard]] Result<std::optional<std::vector<Op>>, QueryError> small_write_fast_path(
    Database& db, std::span<const ql::analyzer::Clause> clauses);

}  // namespace nuxo::core
