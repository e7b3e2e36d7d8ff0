#pragma once
// The elements of a pattern predicate, in the name form of the WHERE builder
// or the slot form of its fallback. An element whose variable the enclosing
// scope binds as a node or relationship carries a correlation to it; other
// variables are local to the pattern.

#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/pattern.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"
#include "ql/support/function_ref.h"
#include "types/result.h"

namespace nuxo::core {

// How a correlation refers to the scope's variable `name` of kind `kind`.
template <class V>
using CorrelatedRef = ql::FunctionRef<Result<V, QueryError>(const std::string& name, VarKind kind)>;

// Elements alternate node, relationship, node; a variable that `classify`
// knows with the other kind fails. Instantiated for VarName and VarSlot.
template <class V>
Result<IRExistsPattern<V>, QueryError> lower_exists_pattern(const std::vector<ql::analyzer::PatternElement>& elements,
                                                            VarClassifier classify, CorrelatedRef<V> reference);

// The inline property values of a pattern-predicate element, each folded to
// a literal.
Result<std::vector<std::pair<std::string, PrimV>>, QueryError> lower_pattern_pred_props(
    const std::vector<ql::analyzer::MapEntry>& properties);

}  // namespace nuxo::core
