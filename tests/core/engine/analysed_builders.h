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
inline ExprE lit(std::int64_t v) { return ValueE{IntV{v}}; }
inline ExprE lit(double v) { return ValueE{FloatV{v}}; }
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
  auto bound = [](std::optional<ExprE> e) -> RangeBound {
    if (e) return Bound{std::move(*e)};
    return Unbound{};
  };
  return GeneralOpE{ListSlice{std::move(list), Range{bound(std::move(start)), bound(std::move(end))}}};
}

inline ExprE call(std::string name, std::vector<ExprE> args = {}, bool distinct = false) {
  return FunctionE{std::move(name), std::move(args), distinct};
}
inline ExprE as(ExprE e, std::string alias) { return AliasE{std::move(e), std::move(alias)}; }
inline ExprE list(std::vector<ExprE> items) { return ListE{std::move(items)}; }
inline ExprE map(std::vector<std::pair<std::string, ExprE>> entries) {
  MapE m;
  for (auto& [k, v] : entries) m.entries.push_back(MapEntry{k, std::move(v)});
  return m;
}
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
inline ExprE and_(ExprE a, ExprE b) { return operation(BooleanOp::And, std::move(a), std::move(b)); }
inline ExprE xor_(ExprE a, ExprE b) { return operation(BooleanOp::Xor, std::move(a), std::move(b)); }
inline ExprE not_(ExprE a) { return operation(BooleanOp::Not, std::move(a)); }
inline ExprE concat(ExprE a, ExprE b) { return operation(StringOp::ConcatString, std::move(a), std::move(b)); }

inline OrderBy asc(ExprE e) { return OrderBy{std::move(e), SortOrder::Asc}; }
inline OrderBy desc(ExprE e) { return OrderBy{std::move(e), SortOrder::Desc}; }

inline With with_(std::vector<ExprE> items) { return With{std::move(items), false, std::nullopt, {}, std::nullopt, std::nullopt}; }
inline Return return_(std::vector<ExprE> items) { return Return{std::move(items), false, {}, std::nullopt, std::nullopt}; }
inline Clause unwind(ExprE list, std::string as) { return Clause{Unwind{std::move(list), std::move(as)}}; }

inline Pattern node_pattern(std::optional<std::string> v) {
  return Pattern{std::nullopt, {PatternElement{NodePattern{std::move(v), {}, {}}}}};
}

}  // namespace nuxo::core::testing
