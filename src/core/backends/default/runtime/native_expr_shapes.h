#pragma once
// Small recognisers of analysed expression shapes that the native read paths
// accept: aliases looked through, plain variables, calls by name, property
// accesses of a variable with a constant key, and id(v).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ql/analyzer/expression.h"

namespace nuxo::core {

// The expression under any number of AliasE wrappers.
const ql::analyzer::ExprE& unaliased(const ql::analyzer::ExprE& e);

// The name of a VarE; null otherwise.
const std::string* var_name(const ql::analyzer::ExprE& e);

// A call of `name` (any letter case), not DISTINCT, with `args` arguments.
bool is_call(const ql::analyzer::ExprE& e, std::string_view name, std::size_t args);

// (variable, key) of v.key whose key is a name or a text constant.
std::optional<std::pair<std::string, std::string>> property_of_var(const ql::analyzer::ExprE& e);

// The variable of id(v).
const std::string* id_of_var(const ql::analyzer::ExprE& e);

}  // namespace nuxo::core
