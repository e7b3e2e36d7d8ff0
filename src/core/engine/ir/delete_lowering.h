#pragma once
// DELETE and DETACH DELETE clauses of a staged block: each expression
// becomes a node, relationship or path target by its slot, or an expression
// target whose value is read from the bound row.

#include <string>
#include <vector>

#include "core/engine/ir/delete_write.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

struct DeleteClauseScope {
  const NameMap& nodes;
  const NameMap& rels;
  const NameMap& paths;
  const NameMap& scalars;
  const NameSet& varlen_rels;  // variable-length relationship variables
};

struct LoweredDelete {
  DeleteWrite write;
  // The plain node and relationship variables the clause deletes.
  std::vector<std::string> deleted_vars;
};

// Errors are invalid queries.
[[nodiscard]] Result<LoweredDelete, QueryError> lower_delete_clause(const std::vector<ql::analyzer::ExprE>& items,
                                                                   bool detach, const DeleteClauseScope& scope);

}  // namespace nuxo::core
