#pragma once
// Questions about the shape of an analysed expression or pattern that the
// runtime and the native read paths ask before they take a hand-shaped
// road. Each answers nothing when the shape does not match; answers are
// views into the expression asked about.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {

// The expression under any number of aliases.
const ql::analyzer::ExprE& unaliased(const ql::analyzer::ExprE& expr);

// A call of `function` (the name in any ASCII case), without DISTINCT, with
// `arity` arguments.
bool is_call(const ql::analyzer::ExprE& expr, std::string_view function, std::size_t arity);

// The variable of `function(v)`: the name in any ASCII case, no DISTINCT,
// exactly one argument that is a variable.
std::optional<std::string_view> named_call_variable(const ql::analyzer::ExprE& expr, std::string_view function);
// named_call_variable with "id".
std::optional<std::string_view> id_call_variable(const ql::analyzer::ExprE& expr);

// A variable, directly or under one alias.
std::optional<std::string_view> variable_name(const ql::analyzer::ExprE& expr);

// v.key with v a variable and the key a name or a text constant: (v, key).
std::optional<std::pair<std::string_view, std::string_view>> variable_property_access(
    const ql::analyzer::ExprE& expr);

// The variables of the patterns' node elements and of their relationship
// elements, each set ordered by name; elements without one are skipped.
struct PatternVariables {
  std::set<std::string, std::less<>> nodes;
  std::set<std::string, std::less<>> relationships;
};
PatternVariables pattern_variables(std::span<const ql::analyzer::Pattern> patterns);

}  // namespace nuxo::core
