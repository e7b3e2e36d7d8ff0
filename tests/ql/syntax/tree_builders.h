#pragma once
// Terse constructors of syntax-tree nodes for tests that build trees by hand.
// Spans default to empty; pass them where a test looks at spans.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ql/syntax/syntax_tree.h"

namespace nuxo::ql::syntax::builders {

// A vector of move-only values (an initializer list would copy them).
template <class T, class... A>
std::vector<T> vec(A&&... items) {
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
  return fold_prefix_operators({&item, 1}, std::move(operand));
}

// base.key; the accessor span is the dot and the key.
inline Expression prop(Expression base, std::string key, TokenRange key_span = {}, TokenRange accessor_span = {}) {
  TokenRange base_span = expr_span(base);
  return Expression{Accessor{Accessor::PropertyLookup{nm(std::move(key), key_span)}, box(std::move(base)),
                             span_union(base_span, accessor_span), base_span, accessor_span}};
}

inline Expression paren(Expression inner, TokenRange span = {}) {
  return atom(Parenthesized{box(std::move(inner))}, span);
}

inline Expression list_of(std::vector<Expression> items, TokenRange span = {}) {
  return atom(ListLiteral{std::move(items)}, span);
}

inline NodePattern node(std::string variable, std::vector<Name> labels = {}) {
  NodePattern n;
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
  if (!alias.empty()) i.alias = nm(std::move(alias));
  return i;
}

inline ProjectionBody returning(std::vector<ProjectionItem> items) {
  ProjectionBody b;
  b.items.items = std::move(items);
  return b;
}

inline Query regular_query(SinglePartQuery q) { return Query{RegularQuery{SingleQuery{std::move(q), {}}, {}, {}}, {}}; }

// --- Further expressions -------------------------------------------------------

inline std::optional<Box<Expression>> opt(std::optional<Expression> e) {
  if (!e) return std::nullopt;
  return box(std::move(*e));
}

inline Expression float_lit(double v, TokenRange span = {}) { return atom(Literal{FloatLiteral{v}}, span); }
inline Expression bool_lit(bool v, TokenRange span = {}) { return atom(Literal{v}, span); }
inline Expression null_lit(TokenRange span = {}) { return atom(Literal{NullLiteral{}}, span); }
inline Expression param(std::string name, TokenRange span = {}) { return atom(Parameter{std::move(name), span}, span); }
inline Expression count_star(TokenRange span = {}) { return atom(CountStar{}, span); }

inline MapEntry entry(std::string key, Expression value, TokenRange key_span = {}) {
  return MapEntry{nm(std::move(key), key_span), std::move(value)};
}
inline MapLiteral map_literal(std::vector<MapEntry> entries, TokenRange span = {}) {
  return MapLiteral{std::move(entries), span};
}
inline Expression map_of(std::vector<MapEntry> entries, TokenRange span = {}) {
  return atom(map_literal(std::move(entries), span), span);
}

// "a.b.f" has the namespace parts a and b.
inline FunctionName function_name(std::string_view dotted) {
  FunctionName name;
  for (std::size_t dot; (dot = dotted.find('.')) != std::string_view::npos; dotted.remove_prefix(dot + 1)) {
    name.namespace_parts.push_back(nm(std::string(dotted.substr(0, dot))));
  }
  name.name = nm(std::string(dotted));
  return name;
}
inline Expression call(std::string_view name, std::vector<Expression> args = {}, bool distinct = false,
                       TokenRange span = {}) {
  return atom(FunctionInvocation{function_name(name), distinct, std::move(args)}, span);
}

inline Expression null_test(Expression operand, bool negated, TokenRange span = {}) {
  TokenRange operand_span = expr_span(operand);
  return Expression{NullTest{box(std::move(operand)), span, {}, operand_span, negated}};
}
inline Expression label_test(Expression base, std::vector<std::string> labels, TokenRange span = {}) {
  std::vector<Name> names;
  for (auto& l : labels) names.push_back(nm(std::move(l)));
  TokenRange base_span = expr_span(base);
  return Expression{LabelTest{box(std::move(base)), std::move(names), span, {}, base_span}};
}
inline Expression index_of(Expression base, Expression index, TokenRange span = {}) {
  TokenRange base_span = expr_span(base);
  return Expression{Accessor{Accessor::Index{box(std::move(index))}, box(std::move(base)), span, base_span, {}}};
}
inline Expression slice_of(Expression base, std::optional<Expression> from, std::optional<Expression> to,
                           TokenRange span = {}) {
  TokenRange base_span = expr_span(base);
  return Expression{Accessor{Accessor::Slice{opt(std::move(from)), opt(std::move(to))}, box(std::move(base)), span,
                             base_span, {}}};
}

inline CaseAlternative when(Expression w, Expression t) { return CaseAlternative{box(std::move(w)), box(std::move(t))}; }
inline Expression case_of(std::optional<Expression> subject, std::vector<CaseAlternative> alternatives,
                          std::optional<Expression> otherwise = std::nullopt) {
  return atom(CaseExpression{opt(std::move(subject)), std::move(alternatives), opt(std::move(otherwise))});
}

inline FilterExpression filter(std::string variable, Expression list, std::optional<Expression> where = std::nullopt,
                               TokenRange variable_span = {}) {
  return FilterExpression{nm(std::move(variable), variable_span), box(std::move(list)), opt(std::move(where))};
}
inline Expression list_comprehension(FilterExpression f, std::optional<Expression> projection = std::nullopt) {
  return atom(ListComprehension{std::move(f), opt(std::move(projection))});
}
inline Expression quantifier(QuantifierKind kind, FilterExpression f) { return atom(Quantifier{kind, std::move(f)}); }

// --- Further patterns ------------------------------------------------------------

inline NodePattern with_properties(NodePattern n, Properties properties) {
  n.properties = std::move(properties);
  return n;
}

inline RelationshipDetail detail(std::string variable = {}, std::vector<std::string> types = {}) {
  RelationshipDetail d;
  if (!variable.empty()) d.variable = nm(std::move(variable));
  for (auto& t : types) d.types.push_back(nm(std::move(t)));
  return d;
}
inline RelationshipPattern rel(RelationshipDirection direction, RelationshipDetail d) {
  return RelationshipPattern{direction, std::move(d), {}};
}
// *lower..upper: upper is NoDots, OpenDots or a bound.
inline RangeLiteral range(std::optional<std::uint64_t> lower, std::variant<RangeLiteral::NoDots, RangeLiteral::OpenDots, std::uint64_t> upper,
                          TokenRange span = {}) {
  RangeLiteral r;
  if (lower) r.lower = RangeBound{*lower, {}};
  std::visit([&](auto u) {
    if constexpr (std::is_same_v<decltype(u), std::uint64_t>) {
      r.upper = RangeBound{u, {}};
    } else {
      r.upper = u;
    }
  }, upper);
  r.span = span;
  return r;
}
inline PatternElementChain link(RelationshipPattern r, NodePattern n) { return {std::move(r), std::move(n)}; }
inline PatternPart path(std::string variable, PatternPart p) {
  p.path_variable = nm(std::move(variable));
  return p;
}
inline RelationshipsPattern relationships(NodePattern first, std::vector<PatternElementChain> chain) {
  RelationshipsPattern r{std::move(first), std::move(chain.front()), {}};
  for (std::size_t i = 1; i < chain.size(); ++i) r.rest.push_back(std::move(chain[i]));
  return r;
}
inline Expression pattern_predicate(RelationshipsPattern p) { return atom(box(std::move(p))); }
inline Expression pattern_comprehension(std::optional<std::string> path_variable, RelationshipsPattern p,
                                        std::optional<Expression> where, Expression projection) {
  PatternComprehension c{std::nullopt, std::move(p), opt(std::move(where)), box(std::move(projection))};
  if (path_variable) c.path_variable = nm(std::move(*path_variable));
  return atom(box(std::move(c)));
}
inline Expression exists_pattern(Pattern p, std::optional<Expression> where = std::nullopt) {
  return atom(ExistentialSubquery{ExistentialSubquery::MatchBody{std::move(p), opt(std::move(where))}});
}

// --- Clauses and queries ----------------------------------------------------------

inline ReadingClause match(Pattern p, std::optional<Expression> where = std::nullopt, bool optional = false) {
  return ReadingClause{ReadingClause::Match{optional, std::move(p), opt(std::move(where))}, {}};
}
inline ReadingClause unwind(Expression list, std::string alias, TokenRange alias_span = {}) {
  return ReadingClause{ReadingClause::Unwind{box(std::move(list)), nm(std::move(alias), alias_span)}, {}};
}
inline YieldItem yield_item(std::string field, std::string alias = {}) {
  YieldItem i{nm(std::move(field)), std::nullopt};
  if (!alias.empty()) i.alias = nm(std::move(alias));
  return i;
}
inline ReadingClause call_clause(std::string_view name, std::vector<Expression> args,
                                 std::optional<YieldItems> yield = std::nullopt) {
  return ReadingClause{
      ReadingClause::InQueryCall{ExplicitProcedureInvocation{function_name(name), std::move(args), {}}, std::move(yield)},
      {}};
}

inline UpdatingClause create(Pattern p) { return UpdatingClause{UpdatingClause::Create{std::move(p)}, {}}; }
inline UpdatingClause set_items(std::vector<SetItem> items) {
  return UpdatingClause{UpdatingClause::Set{std::move(items)}, {}};
}
inline UpdatingClause remove_items(std::vector<RemoveItem> items) {
  return UpdatingClause{UpdatingClause::Remove{std::move(items)}, {}};
}
inline UpdatingClause delete_of(std::vector<Expression> exprs, bool detach = false) {
  return UpdatingClause{UpdatingClause::Delete{detach, std::move(exprs)}, {}};
}
// base.k1.k2
inline PropertyExpression property_target(Expression base_atom, std::vector<std::string> keys) {
  auto* a = std::get_if<Box<Atom>>(&base_atom.node);
  PropertyExpression p{std::move(*a), {}};
  for (auto& k : keys) p.keys.push_back(nm(std::move(k)));
  return p;
}
inline SetItem set_property(PropertyExpression target, Expression value) {
  return SetItem{SetItem::Property{std::move(target), box(std::move(value))}, {}};
}
inline SetItem set_labels(std::string variable, std::vector<std::string> labels) {
  std::vector<Name> names;
  for (auto& l : labels) names.push_back(nm(std::move(l)));
  return SetItem{SetItem::Labels{nm(std::move(variable)), std::move(names)}, {}};
}

inline SinglePartQuery single_part(std::vector<ReadingClause> reading, std::vector<UpdatingClause> updating = {},
                                   std::optional<ProjectionBody> returned = std::nullopt) {
  return SinglePartQuery{std::move(reading), std::move(updating), std::move(returned), {}};
}
inline Statement statement(Query q) { return Statement{std::move(q), {}}; }

}  // namespace nuxo::ql::syntax::builders
