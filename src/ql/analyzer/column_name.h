#pragma once
// Column names of unaliased RETURN items whose expression holds parentheses
// or a none() quantifier, spelled from the parsed form because the analysed
// form has lost them: RETURN (a + b) * c is named "(a + b) * c", RETURN
// (0xff) "(0xFF)", none(x IN l WHERE p) keeps its name. Binary
// operators are written with one space on each side, the arithmetic ones
// included, so that a parenthesised item is spelled like the unparenthesised
// items the compilation pipeline names ("a + b"). Every other unaliased item
// is named later, from its analysed form.

#include <optional>
#include <string>

#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

// A parenthesised atom (or a none() quantifier) is reachable through
// operands, postfix objects, indexes and slice bounds, list items and map
// values, CASE parts, list-comprehension and quantifier parts and function
// arguments.
bool contains_parenthesis(const syntax::Expression& expression);

// The source form of `expression`; none when a part of it has no printed
// form (CASE, pattern comprehensions, pattern predicates, subqueries).
std::optional<std::string> print_parsed_expr(const syntax::Expression& expression);

// The source form of `expression` as a message quotes it: like
// print_parsed_expr, but a float literal keeps its fraction (LIMIT 0.0 is
// "0.0", not "0").
std::optional<std::string> quoted_parsed_expr(const syntax::Expression& expression);

// The operator as written, without spaces: "+", "AND", "STARTS WITH".
std::string_view infix_operator_text(syntax::InfixOperator op);

// The column name of an unaliased RETURN item, when this stage gives one:
// the source form of an item that holds parentheses or none().
std::optional<std::string> derived_column_name(const syntax::Expression& parsed);

}  // namespace nuxo::ql::analyzer
