#pragma once
// WHERE filters from the name form to the id form a read shape holds: one
// variable's group against one map (acc_strict), and the global filter
// against the block's four scopes after its reference check.

#include <string>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/var_resolution.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// A property of a name the map lacks reads the field of an outer row value.
Result<IRFilterIdT, QueryError> acc_strict(const IRFilterT& filter, const NameMap& names);
// Expression operands also read the names of `outer` (the scalars of the
// enclosing statement) that `names` lacks: a scalar beside a slot's
// property resolves to its own value, never to a stand-in.
Result<IRFilterIdT, QueryError> acc_strict(const IRFilterT& filter, const NameMap& names, const NameMap& outer);

// The reference check first (its text is the error of the WHERE), then the
// conversion.
Result<IRFilterIdT, QueryError> resolve_global_filter(const IRFilterT& filter, const VarScopes& scopes);

// The variables of Prop operands and of correlations, in tree order, with
// repeats.
std::vector<std::string> collect_filter_var_names(const IRFilterT& filter);

}  // namespace nuxo::core
