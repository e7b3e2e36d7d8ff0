#pragma once
// The Cypher spelling of analysed expressions, for messages: what a user
// wrote, up to spacing and parentheses, never the structures the analyzer
// built. Internal forms print as the Cypher that produced them (the list
// quantifiers as all/any/single over their predicate). Control characters
// are kept; the error display makes them visible.

#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/expression.h"

namespace nuxo::ql::analyzer {

std::string cypher_text(const ExprE& expr);

// "name(arg, ...)", the arguments spelled as above.
std::string cypher_call_text(std::string_view name, const std::vector<ExprE>& args, bool distinct = false);

// The operator's symbol alone: "+", "-" (also for negation), "*", "/", "%", "^".
std::string_view arithmetic_operator_text(ArithmeticOp op);

// "name/arity", how a message names a function.
std::string function_signature(std::string_view name, std::size_t arity);

}  // namespace nuxo::ql::analyzer
