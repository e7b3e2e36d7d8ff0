#pragma once
// MERGE clauses of a staged block: the pattern checks, the naming of its
// unnamed elements, and one write per node pattern with its match keys and
// the property assignments of its ON CREATE and ON MATCH items.

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/ir/unstorable_lists.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

// A copy of the clause whose unnamed elements are named "__merge_<k>_n<i>"
// and "__merge_<k>_r<i>"; `counter` (k) advances when any was named.
ql::analyzer::Merge name_anonymous_merge_elements(const ql::analyzer::Merge& clause, std::uint32_t& counter);

// The node variables of a named clause's pattern, in pattern order.
std::vector<std::string> merge_node_vars(const ql::analyzer::Merge& clause);

struct MergeClauseScope {
  const NameSet& bound_nodes;  // node names bound before the clause
  const NameMap& nodes;  // the block's node slots, the clause's variables included
  const NameMap& rels;
  const NameMap& scalars;
  const UnstorableLists* unstorable_lists = nullptr;
  // The block's variable-length relationship variables: a value may read
  // their relationship lists.
  const NameSet* walks = nullptr;
  // The block's path variables; none: no path is bound.
  const NameMap* paths = nullptr;
};

// The clause's writes in pattern order. Errors are invalid queries.
[[nodiscard]] Result<std::vector<IRWriteItemT>, QueryError> lower_merge_clause(const ql::analyzer::Merge& clause,
                                                                               const MergeClauseScope& scope);

}  // namespace nuxo::core
