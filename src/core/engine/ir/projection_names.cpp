#include "core/engine/ir/projection_names.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/helpers.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "types/json_writer.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-Infinity" : "Infinity";
  } else {
    (void)types::write_float_plain(out, v);  // finite: cannot fail
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

template <class T, class Each>
void append_list(std::string& out, const std::vector<T>& values, Each&& each) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    each(values[i]);
  }
  out.push_back(']');
}

std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = types::ascii_lower(c);
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

bool is_start_or_end_node_call(const ExprE& e, const FunctionE** call) {
  const auto* f = std::get_if<FunctionE>(&e.node);
  if (f == nullptr || f->distinct || f->args.size() != 1) return false;
  if (!types::ascii_iequals(f->name, "startNode") && !types::ascii_iequals(f->name, "endNode")) return false;
  *call = f;
  return true;
}

std::string_view comparison_template(ComparisonOp op) {
  switch (op) {
    case ComparisonOp::Equals: return " = ";
    case ComparisonOp::NotEquals: return " <> ";
    case ComparisonOp::LessThan: return " < ";
    case ComparisonOp::LessThanOrEqual: return " <= ";
    case ComparisonOp::GreaterThan: return " > ";
    case ComparisonOp::GreaterThanOrEqual: return " >= ";
    case ComparisonOp::IsNull: return " IS NULL";
    case ComparisonOp::IsNotNull: return " IS NOT NULL";
  }
  return {};
}

std::string_view boolean_operator(BooleanOp op) {
  switch (op) {
    case BooleanOp::And: return " AND ";
    case BooleanOp::Or: return " OR ";
    case BooleanOp::Xor: return " XOR ";
    case BooleanOp::Not: return "NOT ";
    case BooleanOp::In: return " IN ";
    case BooleanOp::StartsWith: return " STARTS WITH ";
    case BooleanOp::EndsWith: return " ENDS WITH ";
    case BooleanOp::Contains: return " CONTAINS ";
  }
  return {};
}

std::string_view arithmetic_operator(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::Neg: return "-";
    case ArithmeticOp::Plus: return "+";
    case ArithmeticOp::Minus: return "-";
    case ArithmeticOp::Mul: return "*";
    case ArithmeticOp::Div: return "/";
    case ArithmeticOp::Mod: return "%";
    case ArithmeticOp::Pow: return "^";
  }
  return {};
}

std::string comparison_text(const ComparisonOpE& x, std::string (*operand)(const ExprE&)) {
  if (x.operands.size() == 1) return operand(x.operands[0]) + std::string(comparison_template(x.op));
  return operand(x.operands[0]) + std::string(comparison_template(x.op)) + operand(x.operands[1]);
}

std::string list_text(const std::vector<ExprE>& items, std::string (*operand)(const ExprE&)) {
  std::string out;
  append_list(out, items, [&](const ExprE& item) { out += operand(item); });
  return out;
}

std::string map_text(const MapE& x, std::string (*operand)(const ExprE&)) {
  std::vector<std::string> entries;
  entries.reserve(x.entries.size());
  for (const MapEntry& entry : x.entries) entries.push_back(entry.key + ": " + operand(entry.value));
  return "{" + join(entries, ", ") + "}";
}

// The item builder's spelling.
struct ItemText {
  using T = std::optional<std::string>;

  T operator()(const ValueE& x) const { return literal_text(x.value); }
  T operator()(const ListE& x) const { return list_text(x.items, projection_expr_text_or_debug); }
  T operator()(const MapE& x) const { return map_text(x, projection_expr_text_or_debug); }
  T operator()(const VarE& x) const { return x.name; }
  T operator()(const ComparisonOpE& x) const { return comparison_text(x, projection_expr_text_or_debug); }
  T operator()(const BooleanOpE& x) const {
    if (x.op != BooleanOp::And && x.op != BooleanOp::Or) return std::nullopt;
    return projection_expr_text_or_debug(x.operands[0]) + std::string(boolean_operator(x.op)) +
           projection_expr_text_or_debug(x.operands[1]);
  }
  T operator()(const ArithmeticE& x) const { return arith_expr_text(x); }
  T operator()(const FunctionE& x) const {
    std::string out = lower_ascii(x.name) + "(";
    if (x.distinct) out += "DISTINCT ";
    const bool star = x.args.empty() || (x.args.size() == 1 && std::holds_alternative<VarE>(x.args[0].node) &&
                                         std::get<VarE>(x.args[0].node).name == "*");
    if (types::ascii_iequals(x.name, "count") && star) return out + "*)";
    std::vector<std::string> args;
    args.reserve(x.args.size());
    for (const ExprE& arg : x.args) args.push_back(projection_expr_text_or_debug(arg));
    return out + join(args, ", ") + ")";
  }
  T operator()(const GeneralOpE& x) const {
    return std::visit(ql::Overloaded{
                          [](const PropertyAccess& a) -> T {
                            std::optional<std::string> key = expr_static_string(*a.key);
                            if (!key) return std::nullopt;
                            const FunctionE* call = nullptr;
                            if (is_start_or_end_node_call(*a.object, &call)) {
                              return call->name + "(" + projection_expr_text_or_debug(call->args[0]) + ")." + *key;
                            }
                            std::optional<std::string> base = projection_expr_text(*a.object);
                            if (!base) return std::nullopt;
                            return *base + "." + *key;
                          },
                          [](const ListAccess& a) -> T {
                            return projection_expr_text_or_debug(*a.list) + "[" +
                                   projection_expr_text_or_debug(*a.index) + "]";
                          },
                          [](const AddLabels& a) -> T {
                            const auto* var = std::get_if<VarE>(&a.target->node);
                            if (var == nullptr || a.labels.empty()) return std::nullopt;
                            return var->name + ":" + join(a.labels, ":");
                          },
                          [](const ListSlice&) -> T { return std::nullopt; },
                          [](const PlusPrime&) -> T { return std::nullopt; },
                          [](const Assign&) -> T { return std::nullopt; },
                          [](const PlusAssign&) -> T { return std::nullopt; },
                          [](const RemoveLabels&) -> T { return std::nullopt; },
                      },
                      x.op);
  }
  T operator()(const StringOpE&) const { return std::nullopt; }
  T operator()(const ListOpE&) const { return std::nullopt; }
  T operator()(const CaseE&) const { return std::nullopt; }
  T operator()(const ListComprehensionE&) const { return std::nullopt; }
  T operator()(const PatternComprehensionE&) const { return std::nullopt; }
  T operator()(const AliasE&) const { return std::nullopt; }
  T operator()(const ParameterE&) const { return std::nullopt; }
  T operator()(const ErrorE&) const { return std::nullopt; }
  T operator()(const PatternPredicateE&) const { return std::nullopt; }
  T operator()(const ExistentialSubqueryE&) const { return std::nullopt; }
};

// The staged projection's spelling.
struct DisplayText {
  using T = std::optional<std::string>;

  T operator()(const ValueE& x) const { return literal_text(x.value); }
  T operator()(const ListE& x) const { return list_text(x.items, expr_display_name); }
  T operator()(const MapE& x) const { return map_text(x, expr_display_name); }
  T operator()(const AliasE& x) const {
    if (T inner = expr_display_text(*x.expr)) return inner;
    return x.name;
  }
  T operator()(const ComparisonOpE& x) const { return comparison_text(x, expr_display_name); }
  T operator()(const BooleanOpE& x) const {
    if (x.op == BooleanOp::Not) return "NOT " + expr_display_name(x.operands[0]);
    return expr_display_name(x.operands[0]) + std::string(boolean_operator(x.op)) + expr_display_name(x.operands[1]);
  }
  T operator()(const ArithmeticE& x) const {
    if (x.op == ArithmeticOp::Neg) return "-" + expr_display_name(x.operands[0]);
    return expr_display_name(x.operands[0]) + " " + std::string(arithmetic_operator(x.op)) + " " +
           expr_display_name(x.operands[1]);
  }
  T operator()(const VarE& x) const { return x.name; }
  T operator()(const FunctionE& x) const {
    std::vector<std::string> args;
    args.reserve(x.args.size());
    for (const ExprE& arg : x.args) args.push_back(expr_display_name(arg));
    return lower_ascii(x.name) + "(" + (x.distinct ? "DISTINCT " : "") + join(args, ", ") + ")";
  }
  T operator()(const GeneralOpE& x) const {
    return std::visit(ql::Overloaded{
                          [](const PropertyAccess& a) -> T {
                            std::optional<std::string> key = expr_static_string(*a.key);
                            if (!key) return std::nullopt;
                            if (const auto* var = std::get_if<VarE>(&a.object->node)) return var->name + "." + *key;
                            const FunctionE* call = nullptr;
                            if (is_start_or_end_node_call(*a.object, &call)) {
                              return call->name + "(" + expr_display_name(call->args[0]) + ")." + *key;
                            }
                            return std::nullopt;
                          },
                          [](const ListAccess& a) -> T {
                            return expr_display_name(*a.list) + "[" + expr_display_name(*a.index) + "]";
                          },
                          [](const AddLabels& a) -> T {
                            if (a.labels.empty()) return std::nullopt;
                            return expr_display_name(*a.target) + ":" + join(a.labels, ":");
                          },
                          [](const ListSlice&) -> T { return std::nullopt; },
                          [](const PlusPrime&) -> T { return std::nullopt; },
                          [](const Assign&) -> T { return std::nullopt; },
                          [](const PlusAssign&) -> T { return std::nullopt; },
                          [](const RemoveLabels&) -> T { return std::nullopt; },
                      },
                      x.op);
  }
  T operator()(const StringOpE&) const { return std::nullopt; }
  T operator()(const ListOpE&) const { return std::nullopt; }
  T operator()(const CaseE&) const { return std::nullopt; }
  T operator()(const ListComprehensionE&) const { return std::nullopt; }
  T operator()(const PatternComprehensionE&) const { return std::nullopt; }
  T operator()(const ParameterE&) const { return std::nullopt; }
  T operator()(const ErrorE&) const { return std::nullopt; }
  T operator()(const PatternPredicateE&) const { return std::nullopt; }
  T operator()(const ExistentialSubqueryE&) const { return std::nullopt; }
};

}  // namespace

std::string literal_text(const PrimV& value) {
  std::string out;
  std::visit(ql::Overloaded{
                 [&](const NullV&) { out = "null"; },
                 [&](const BoolV& x) { out = x.value ? "true" : "false"; },
                 [&](const IntV& x) { out = std::to_string(x.value); },
                 [&](const FloatV& x) { append_float(out, x.value); },
                 [&](const StringV& x) { append_quoted(out, x.value); },
                 [&](const BoolListV& x) { append_list(out, x.values, [&](bool b) { out += b ? "true" : "false"; }); },
                 [&](const IntListV& x) {
                   append_list(out, x.values, [&](std::int64_t i) { out += std::to_string(i); });
                 },
                 [&](const FloatListV& x) { append_list(out, x.values, [&](double f) { append_float(out, f); }); },
                 [&](const StringListV& x) {
                   append_list(out, x.values, [&](const std::string& s) { append_quoted(out, s); });
                 },
             },
             value);
  return out;
}

std::optional<std::string> projection_expr_text(const ExprE& expr) {
  return ql::guarded_recursion([&] { return std::visit(ItemText{}, expr.node); });
}

std::string projection_expr_text_or_debug(const ExprE& expr) {
  if (std::optional<std::string> text = projection_expr_text(expr)) return std::move(*text);
  return ql::debug_text(expr);
}

std::string arith_expr_text(const ArithmeticE& expr) {
  if (expr.op == ArithmeticOp::Neg) return "-" + projection_expr_text_or_debug(expr.operands[0]);
  return projection_expr_text_or_debug(expr.operands[0]) + std::string(arithmetic_operator(expr.op)) +
         projection_expr_text_or_debug(expr.operands[1]);
}

void set_default_item_alias(ReturnItem& item, const ExprE& expr, const std::optional<std::string>& explicit_alias) {
  if (explicit_alias) return;
  if (std::optional<std::string> text = projection_expr_text(expr)) return_item_alias(item) = std::move(*text);
}

std::optional<std::string> expr_display_text(const ExprE& expr) {
  return ql::guarded_recursion([&] { return std::visit(DisplayText{}, expr.node); });
}

std::string expr_display_name(const ExprE& expr) {
  if (std::optional<std::string> text = expr_display_text(expr)) return std::move(*text);
  return ql::debug_text(expr);
}

}  // namespace nuxo::core
