/*
 * Wraps plain values in the nested aggregates of the syntax tree, from names and literals up to
 * patterns, queries and statements. Leaf and bracketed expressions go through atom, while infix
 * and prefix call the tree's own fold functions, so those nodes get their spans from the code the
 * tests examine. Subtrees are taken by value and moved into place, so a caller hands one over with
 * std::move or leaves a copy behind.
 */
#pragma once
// Terse constructors of syntax-tree nodes for tests that build trees by hand.
// Spans default to empty; pass them where a test looks at spans.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/syntax/syntax_tree.h"

namespace nuxo::ql::syntax::builders {

// A vector of move-only values (an initializer list would copy them).
template <class T, class... A>
std::vector<T> vec(A&&... items) {
  // T has to be named by the caller, since it cannot be deduced from the arguments. The items are
  // appended in argument order.
  std::vector<T> v;
  v.reserve(sizeof...(items));
  (v.push_back(std::forward<A>(items)), ...);
  return v;
}

inline Name nm(std::string text, TokenRange span = {}) { return Name{std::move(text), span}; }

template <class Node>
Expression atom(Node n, TokenRange span = {}) {
  return atom_expression(Atom{std::move(n), span});
}

inline Expression var(std::string name, TokenRange span = {}) {
  // One span serves both the name and the atom around it, because a variable consists of its name
  // alone.
  return atom(Variable{nm(std::move(name), span)}, span);
}

inline Expression int_lit(std::uint64_t v, TokenRange span = {}, IntegerRadix radix = IntegerRadix::Decimal) {
  return atom(Literal{IntegerLiteral{v, radix}}, span);
}

inline Expression str_lit(std::string text, TokenRange span = {}) {
  return atom(Literal{StringLiteral{std::move(text)}}, span);
}

inline Expression infix(InfixOperator op, Expression left, Expression right, TokenRange op_span = {}) {
  return fold_infix_operation(std::move(left), op, op_span, std::move(right));
}

inline Expression prefix(PrefixOperator op, Expression operand, TokenRange op_span = {}) {
  PrefixItem item{op, op_span};
  // The fold takes a view of the items; this one points at the local item, which outlives the
  // call.
  return fold_prefix_operators({&item, 1}, std::move(operand));
}

// base.key; the accessor span is the dot and the key.
inline Expression prop(Expression base, std::string key, TokenRange key_span = {}, TokenRange accessor_span = {}) {
  // The span must be read before base is moved into the box below. With the base at {0, 1} and the
  // accessor at {1, 3}, the whole expression spans {0, 3}.
  TokenRange base_span = expr_span(base);
  return Expression{Accessor{Accessor::PropertyLookup{nm(std::move(key), key_span)}, box(std::move(base)),
                             span_union(base_span, accessor_span), base_span, accessor_span}};
}

inline Expression paren(Expression inner, TokenRange span = {}) {
  return atom(Parenthesized{box(std::move(inner))}, span);
}

inline Expression list_of(std::vector<Expression> items, TokenRange span = {}) {
  return atom(ListLiteral{std::move(items), {}}, span);
}

inline NodePattern node(std::string variable, std::vector<Name> labels = {}) {
  NodePattern n;
  // An empty name leaves the variable unset instead of storing an empty Name, so node("") stands
  // for the anonymous ().
  if (!variable.empty()) n.variable = nm(std::move(variable));
  n.labels = std::move(labels);
  return n;
}

inline RelationshipPattern rel(RelationshipDirection d) { return RelationshipPattern{d, std::nullopt, {}}; }

inline PatternPart part(NodePattern first, std::vector<PatternElementChain> chain = {}) {
  return PatternPart{std::nullopt, PatternElement{std::move(first), std::move(chain), {}}, {}};
}

inline Pattern pattern_of(std::vector<PatternPart> parts) { return Pattern{std::move(parts), {}}; }

inline ProjectionItem item(Expression e, std::string alias = {}) {
  ProjectionItem i{box(std::move(e)), std::nullopt};
  // As in node, an empty alias means that there is none.
  if (!alias.empty()) i.alias = nm(std::move(alias));
  return i;
}

// Fills in the projected items and leaves the other fields of the body at their defaults.
inline ProjectionBody returning(std::vector<ProjectionItem> items) {
  ProjectionBody b;
  b.items.items = std::move(items);
  return b;
}

inline Query regular_query(SinglePartQuery q) { return Query{RegularQuery{SingleQuery{std::move(q), {}}, {}, {}}, {}}; }

inline Expression bool_lit(bool v, TokenRange span = {}) { return atom(Literal{v}, span); }
inline Expression param(std::string name, TokenRange span = {}) { return atom(Parameter{std::move(name), span}, span); }

// Without a third argument the query has no RETURN, as for one that only updates.
inline SinglePartQuery single_part(std::vector<ReadingClause> reading, std::vector<UpdatingClause> updating = {},
                                   std::optional<ProjectionBody> returned = std::nullopt) {
  return SinglePartQuery{std::move(reading), std::move(updating), std::move(returned), {}};
}
inline Statement statement(Query q) { return Statement{std::move(q), {}}; }

}  // namespace nuxo::ql::syntax::builders
