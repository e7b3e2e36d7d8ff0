#pragma once
// CREATE clauses of a staged block: the pattern checks, then one record per
// node to create (a variable repeated within the clause is one node) and
// per relationship, properties split into literals and computed values.

#include <optional>
#include <set>
#include <vector>

#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/ir/unstorable_lists.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/pattern.h"
#include "types/result.h"

namespace nuxo::core {

struct CreateClauseScope {
  const NameSet& bound_nodes;  // node names bound before the clause
  const NameMap& scalars;      // the block's scalar slots
  const NameMap& nodes;        // the block's node slots, created variables included
  const NameMap& rels;
  // The block binds rows of its own or carries them in (UNWIND, MATCH,
  // OPTIONAL MATCH, carried variables): computed values may read them.
  bool has_row_driver = false;
  // Scalars holding a list that no property can store; none: no such list.
  const UnstorableLists* unstorable_lists = nullptr;
  // The block's variable-length relationship variables: a value may read
  // their relationship lists.
  const NameSet* walks = nullptr;
  // The block's path variables; none: no path is bound.
  const NameMap* paths = nullptr;
};

// The clause's write; none when it creates nothing. Errors are invalid
// queries.
[[nodiscard]] Result<std::optional<CreateWrite>, QueryError> lower_create_clause(
    const std::vector<ql::analyzer::Pattern>& patterns, const CreateClauseScope& scope);

// Whether a computed value reads the current row: a variable, a row field,
// or a graph access to a variable bound before the clause.
bool expr_reads_row(const IRExprIdT& expr, const std::set<VarSlot>& bound_nodes, const std::set<VarSlot>& bound_rels);

}  // namespace nuxo::core
