/*
 * Turns plain C++ values into analysed expression trees, clauses and patterns, so a test can write
 * a query as nested calls. Leaves such as names and literals go into operator, call and projection
 * builders; node and relationship elements go into patterns, which the EXISTS builders can embed
 * back into an expression. The builders take their parts by value and move them into the new node,
 * so a subtree the caller needs again must be passed as a copy. None of them checks that the
 * result makes sense.
 */
#pragma once
// Compact builders of analysed expressions and clauses for lowering tests,
// shaped as the analyzer builds them (a property key is VarE(key)).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core::testing {

using namespace ql::analyzer;

inline ExprE var(std::string name) { return VarE{std::move(name)}; }
// A bare int such as lit(1) does not compile: it converts equally well to int64, double and bool,
// so the overloads are ambiguous. Tests therefore write lit(std::int64_t{1}), or lit(0.5) for a
// float.
inline ExprE lit(std::int64_t v) { return ValueE{IntV{v}}; }
inline ExprE lit(double v) { return ValueE{FloatV{v}}; }
// Without this overload a string literal would decay to a pointer and convert silently to bool,
// giving BoolV(true) in place of the text.
inline ExprE lit(const char* v) { return ValueE{StringV{v}}; }
inline ExprE lit(bool v) { return ValueE{BoolV{v}}; }
inline ExprE null() { return ValueE{NullV{}}; }
inline ExprE ints(std::vector<std::int64_t> v) { return ValueE{IntListV{std::move(v)}}; }

inline ExprE prop(ExprE object, std::string key) {
  return GeneralOpE{PropertyAccess{std::move(object), var(std::move(key))}};
}
inline ExprE prop(std::string object, std::string key) { return prop(var(std::move(object)), std::move(key)); }
inline ExprE at(ExprE list, ExprE index) { return GeneralOpE{ListAccess{std::move(list), std::move(index)}}; }
inline ExprE has_labels(std::string v, std::vector<std::string> labels) {
  return GeneralOpE{AddLabels{var(std::move(v)), std::move(labels)}};
}
inline ExprE slice(ExprE list, std::optional<ExprE> start, std::optional<ExprE> end) {
  // A missing bound and a null bound are different shapes: std::nullopt gives Unbound, while
  // null() gives a Bound that holds a NullV literal.
  auto bound = [](std::optional<ExprE> e) -> RangeBound {
    if (e) return Bound{std::move(*e)};
    return Unbound{};
  };
  return GeneralOpE{ListSlice{std::move(list), Range{bound(std::move(start)), bound(std::move(end))}}};
}

// The name keeps its spelling, so call("AVG", ...) stays AVG in the tree.
inline ExprE call(std::string name, std::vector<ExprE> args = {}, bool distinct = false) {
  return FunctionE{std::move(name), std::move(args), distinct};
}
inline ExprE as(ExprE e, std::string alias) { return AliasE{std::move(e), std::move(alias)}; }
inline ExprE list(std::vector<ExprE> items) { return ListE{std::move(items)}; }
// Entries stay in the order given and a repeated key is kept twice; nothing here merges or sorts.
inline ExprE map(std::vector<std::pair<std::string, ExprE>> entries) {
  MapE m;
  for (auto& [k, v] : entries) m.entries.push_back(MapEntry{k, std::move(v)});
  return m;
}
// Arguments follow the written order [it IN source WHERE where | transform]. Either optional part
// may be std::nullopt, and its field then stays empty instead of holding a null literal.
inline ExprE comprehension(std::string it, ExprE source, std::optional<ExprE> where, std::optional<ExprE> transform) {
  ListComprehensionE c{Iterator{std::move(it), std::move(source)}, std::nullopt, std::nullopt};
  if (where) c.condition = std::move(*where);
  if (transform) c.transform = std::move(*transform);
  return c;
}

inline ExprE add(ExprE a, ExprE b) { return operation(ArithmeticOp::Plus, std::move(a), std::move(b)); }
inline ExprE sub(ExprE a, ExprE b) { return operation(ArithmeticOp::Minus, std::move(a), std::move(b)); }
inline ExprE mul(ExprE a, ExprE b) { return operation(ArithmeticOp::Mul, std::move(a), std::move(b)); }
inline ExprE div(ExprE a, ExprE b) { return operation(ArithmeticOp::Div, std::move(a), std::move(b)); }
inline ExprE neg(ExprE a) { return operation(ArithmeticOp::Neg, std::move(a)); }
inline ExprE eq(ExprE a, ExprE b) { return operation(ComparisonOp::Equals, std::move(a), std::move(b)); }
inline ExprE gt(ExprE a, ExprE b) { return operation(ComparisonOp::GreaterThan, std::move(a), std::move(b)); }
inline ExprE is_null(ExprE a) { return operation(ComparisonOp::IsNull, std::move(a)); }
// The trailing underscore is required here, since and, or, xor and not are operator tokens in C++
// and cannot name a function.
inline ExprE and_(ExprE a, ExprE b) { return operation(BooleanOp::And, std::move(a), std::move(b)); }
inline ExprE xor_(ExprE a, ExprE b) { return operation(BooleanOp::Xor, std::move(a), std::move(b)); }
inline ExprE not_(ExprE a) { return operation(BooleanOp::Not, std::move(a)); }
inline ExprE concat(ExprE a, ExprE b) { return operation(StringOp::ConcatString, std::move(a), std::move(b)); }

inline OrderBy asc(ExprE e) { return OrderBy{std::move(e), SortOrder::Asc}; }
inline OrderBy desc(ExprE e) { return OrderBy{std::move(e), SortOrder::Desc}; }

// Sets the items alone. A test that needs ORDER BY, SKIP or LIMIT assigns order_by, skip or limit
// on the returned struct, which works because with_ and return_ hand back the bare type and not a
// Clause as unwind does.
inline With with_(std::vector<ExprE> items) { return With{std::move(items), false, std::nullopt, {}, std::nullopt, std::nullopt}; }
inline Return return_(std::vector<ExprE> items) { return Return{std::move(items), false, {}, std::nullopt, std::nullopt}; }
inline Clause unwind(ExprE list, std::string as) { return Clause{Unwind{std::move(list), std::move(as)}}; }

inline Pattern node_pattern(std::optional<std::string> v) {
  return Pattern{std::nullopt, {PatternElement{NodePattern{std::move(v), {}, {}}}}};
}

inline ExprE or_(ExprE a, ExprE b) { return operation(BooleanOp::Or, std::move(a), std::move(b)); }
inline ExprE ne(ExprE a, ExprE b) { return operation(ComparisonOp::NotEquals, std::move(a), std::move(b)); }
inline ExprE lt(ExprE a, ExprE b) { return operation(ComparisonOp::LessThan, std::move(a), std::move(b)); }
inline ExprE is_not_null(ExprE a) { return operation(ComparisonOp::IsNotNull, std::move(a)); }
inline ExprE in_(ExprE a, ExprE b) { return operation(BooleanOp::In, std::move(a), std::move(b)); }
inline ExprE starts_with(ExprE a, ExprE b) { return operation(BooleanOp::StartsWith, std::move(a), std::move(b)); }
inline ExprE contains(ExprE a, ExprE b) { return operation(BooleanOp::Contains, std::move(a), std::move(b)); }

// Pattern elements: (v:L1:L2 {k: e}), -[v:T {k: e}]-> and variable-length
// bounds, as the analyzer builds them.
using Props = std::vector<std::pair<std::string, ExprE>>;
inline std::vector<MapEntry> entries(Props props) {
  std::vector<MapEntry> out;
  for (auto& [k, v] : props) out.push_back(MapEntry{k, std::move(v)});
  return out;
}
inline PatternElement node_el(std::optional<std::string> v, std::vector<std::string> labels = {}, Props props = {}) {
  return PatternElement{NodePattern{std::move(v), std::move(labels), entries(std::move(props))}};
}
inline PatternElement rel_el(std::optional<std::string> v, std::vector<std::string> types = {},
                             RelDirection direction = RelDirection::RightD, Props props = {}) {
  return PatternElement{RelationPattern{direction, std::move(v), std::move(types), std::nullopt, entries(std::move(props))}};
}
// -[*min..max]->; an absent bound is not written.
inline PatternElement varlen_el(std::optional<std::string> v, std::optional<ExprE> min, std::optional<ExprE> max,
                                std::vector<std::string> types = {}) {
  auto bound = [](std::optional<ExprE> e) -> RangeBound {
    if (e) return Bound{std::move(*e)};
    return Unbound{};
  };
  // A Range is stored even when both bounds are absent, so -[*]-> keeps two Unbound sides and
  // stays distinct from the single hop of rel_el, which holds no Range.
  RelationPattern rel{RelDirection::RightD, std::move(v), std::move(types),
                      Range{bound(std::move(min)), bound(std::move(max))}, {}};
  return PatternElement{std::move(rel)};
}
// Elements are kept in the order given; alternating nodes and relationships is up to the caller.
inline Pattern part(std::vector<PatternElement> elements, std::optional<std::string> path_var = std::nullopt) {
  return Pattern{std::move(path_var), std::move(elements)};
}
inline Pattern separator() { return Pattern{}; }
inline ExprE pattern_predicate(std::vector<PatternElement> elements) { return PatternPredicateE{std::move(elements)}; }
inline ExprE exists_pattern(std::vector<PatternElement> elements, std::optional<ExprE> where = std::nullopt) {
  // One pattern without a path variable makes up the form. Its WHERE stays std::nullopt unless a
  // condition is passed, which is not the same tree as a literal true.
  ExistentialPatternWhere form{{Pattern{std::nullopt, std::move(elements)}}, std::nullopt};
  if (where) form.where_ = Where{std::move(*where)};
  return ExistentialSubqueryE{ExistentialSubquery{std::move(form)}};
}
inline ExprE exists_query(std::vector<Clause> clauses) {
  return ExistentialSubqueryE{ExistentialSubquery{RegularQuery{std::move(clauses)}}};
}

}  // namespace nuxo::core::testing
