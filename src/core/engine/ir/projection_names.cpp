/*
 * Spells analysed expressions back into text that serves as column names. Two visitors, ItemText
 * and DisplayText, append to a string passed down by reference and answer false for shapes they do
 * not spell; spelled_or_cypher_text runs either one, undoes a failed attempt and falls back on the
 * Cypher text. Nested expressions mostly go through `operand`, which puts the debug form in place
 * of a child without text, so the parent's spelling still succeeds. A level that tries again first
 * cuts the string back to the length it noted.
 */
#include "core/engine/ir/projection_names.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/sql/list_literal_items.h"
#include "core/engine/empty_variable_name.h"
#include "core/engine/ir/helpers.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "types/json_writer.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

void append_name_float(std::string& out, double v) { out += float_name_text(v); }

// A quote is escaped by doubling it: `it's` becomes `'it''s'`. Other characters, backslashes
// included, are copied unchanged.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

// `each` has to append the item to `out` itself; this function adds only the brackets and
// separators. An empty vector gives "[]".
template <class T, class Each>
void append_list(std::string& out, const std::vector<T>& values, Each&& each) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    each(values[i]);
  }
  out.push_back(']');
}

// The items are appended as they come, so any quoting must already be in them.
void append_items(std::string& out, const std::vector<std::string>& items) {
  append_list(out, items, [&](const std::string& item) { out += item; });
}

std::string join_names(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Sets `*call` only when the answer is true. The name matches in any letter case; DISTINCT or an
// argument count other than one rules the call out.
bool is_start_or_end_node_call(const ExprE& e, const FunctionE** call) {
  const auto* f = std::get_if<FunctionE>(&e.node);
  if (f == nullptr || f->distinct || f->args.size() != 1) return false;
  if (!types::ascii_iequals(f->name, "startNode") && !types::ascii_iequals(f->name, "endNode")) return false;
  *call = f;
  return true;
}

// The spaces are part of the text. IS NULL and IS NOT NULL have none at the end, because no second
// operand follows them.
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

// A spelling appends to `out` and answers whether the expression has one;
// the caller drops what a failed spelling appended. Appending keeps deep
// expressions linear.
using Spell = bool (*)(const ExprE&, std::string&);

// Appends the operand's spelling, or its debug form when it has none.
template <Spell spell>
void operand(const ExprE& e, std::string& out) {
  // The debug form is reached for an ErrorE, and in the item spelling also for an AliasE; the
  // other kinds already got their Cypher text inside `spell`.
  const std::size_t mark = out.size();
  if (spell(e, out)) return;
  out.resize(mark);
  ql::DebugWriter w(out);
  write_debug(w, e);
}

template <Spell spell>
void operands(const std::vector<ExprE>& items, std::string_view separator, std::string& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    operand<spell>(items[i], out);
  }
}

template <Spell spell>
void comparison(const ComparisonOpE& x, std::string& out) {
  // The first operand must exist. The null tests have only that one, so `n.x IS NULL` ends after
  // the operator, while `n.x = 1` goes on to the second.
  operand<spell>(x.operands[0], out);
  out += comparison_template(x.op);
  if (x.operands.size() == 2) operand<spell>(x.operands[1], out);
}

template <Spell spell>
void map_entries(const MapE& x, std::string& out) {
  out.push_back('{');
  for (std::size_t i = 0; i < x.entries.size(); ++i) {
    if (i > 0) out += ", ";
    // Keys are written bare, without quotes or escaping: {a: 1, b: 2}.
    out += x.entries[i].key;
    out += ": ";
    operand<spell>(x.entries[i].value, out);
  }
  out.push_back('}');
}

// Accepts both shapes of the call: no argument at all, or a single variable named "*".
bool is_count_star(const FunctionE& x) {
  if (!types::ascii_iequals(x.name, "count")) return false;
  if (x.args.empty()) return true;
  const auto* var = x.args.size() == 1 ? std::get_if<VarE>(&x.args[0].node) : nullptr;
  return var != nullptr && var->name == "*";
}

void append_lower_ascii(std::string& out, std::string_view name) {
  for (char c : name) out.push_back(types::ascii_lower(c));
}

// Declared ahead because the visitors below use these functions as template arguments, while their
// bodies in turn need the visitors.
bool item_text(const ExprE& e, std::string& out);
bool display_text(const ExprE& e, std::string& out);

// The item builder's spelling.
struct ItemText {
  std::string& out;

  bool operator()(const ValueE& x) const {
    out += literal_text(x.value);
    return true;
  }
  bool operator()(const ListE& x) const {
    out.push_back('[');
    operands<item_text>(x.items, ", ", out);
    out.push_back(']');
    return true;
  }
  bool operator()(const MapE& x) const {
    map_entries<item_text>(x, out);
    return true;
  }
  bool operator()(const VarE& x) const {
    out += written_name(x.name);
    return true;
  }
  bool operator()(const ComparisonOpE& x) const {
    comparison<item_text>(x, out);
    return true;
  }
  bool operator()(const BooleanOpE& x) const {
    // Only AND and OR are spelled here. The other operators answer false before appending and so
    // take the Cypher text; this also keeps NOT, with its single operand, away from operands[1].
    if (x.op != BooleanOp::And && x.op != BooleanOp::Or) return false;
    operand<item_text>(x.operands[0], out);
    out += boolean_operator(x.op);
    operand<item_text>(x.operands[1], out);
    return true;
  }
  bool operator()(const ArithmeticE& x) const {
    // Negation has one operand and must return before operands[1] is read.
    if (x.op == ArithmeticOp::Neg) {
      out.push_back('-');
      operand<item_text>(x.operands[0], out);
      return true;
    }
    // No parentheses are added around nested operands: (a+b)*c is spelled a+b*c. The result is a
    // name and is not fit to be parsed again.
    operand<item_text>(x.operands[0], out);
    out += ql::analyzer::arithmetic_operator_text(x.op);
    operand<item_text>(x.operands[1], out);
    return true;
  }
  bool operator()(const FunctionE& x) const {
    // Answering false hands the call to the Cypher text, so the internal name is not spelled here.
    if (x.name.starts_with("__nuxo_")) return false;  // a list quantifier
    append_lower_ascii(out, x.name);
    out.push_back('(');
    if (x.distinct) out += "DISTINCT ";
    // Must come before the arguments are written, or a count without arguments would end up as
    // "count()".
    if (is_count_star(x)) {
      out += "*)";
      return true;
    }
    operands<item_text>(x.args, ", ", out);
    out.push_back(')');
    return true;
  }
  bool operator()(const GeneralOpE& x) const {
    return std::visit(ql::Overloaded{
                          [&](const PropertyAccess& a) {
                            // The key has to be known without evaluation; a computed key makes the
                            // whole access fall back on the Cypher text.
                            std::optional<std::string> key = expr_static_string(*a.key);
                            if (!key) return false;
                            const FunctionE* call = nullptr;
                            // The call's name keeps its letter case here, while the function
                            // overload lowers it: startNode(r).x stays as it is, but startNode(r)
                            // alone becomes startnode(r).
                            if (is_start_or_end_node_call(*a.object, &call)) {
                              out += call->name;
                              out.push_back('(');
                              operand<item_text>(call->args[0], out);
                              out += ").";
                            } else {
                              // This calls item_text directly instead of `operand`: an object
                              // without text fails the whole access, so no debug form appears
                              // before the dot.
                              if (!item_text(*a.object, out)) return false;
                              out.push_back('.');
                            }
                            out += *key;
                            return true;
                          },
                          [&](const ListAccess& a) {
                            operand<item_text>(*a.list, out);
                            out.push_back('[');
                            operand<item_text>(*a.index, out);
                            out.push_back(']');
                            return true;
                          },
                          [&](const AddLabels& a) {
                            // Labels are spelled only after a plain variable, as in n:A:B; another
                            // target, or an empty label list, answers false.
                            const auto* var = std::get_if<VarE>(&a.target->node);
                            if (var == nullptr || a.labels.empty()) return false;
                            out += var->name;
                            out.push_back(':');
                            out += join_names(a.labels, ":");
                            return true;
                          },
                          [](const ListSlice&) { return false; },
                          [](const PlusPrime&) { return false; },
                          [](const Assign&) { return false; },
                          [](const PlusAssign&) { return false; },
                          [](const RemoveLabels&) { return false; },
                      },
                      x.op);
  }
  // These kinds take the Cypher text, except AliasE and ErrorE, which have no text in this
  // spelling. std::visit needs an overload for each alternative, so a new expression kind must be
  // added to both visitors.
  bool operator()(const StringOpE&) const { return false; }
  bool operator()(const ListOpE&) const { return false; }
  bool operator()(const CaseE&) const { return false; }
  bool operator()(const ListComprehensionE&) const { return false; }
  bool operator()(const PatternComprehensionE&) const { return false; }
  bool operator()(const AliasE&) const { return false; }
  bool operator()(const ParameterE&) const { return false; }
  bool operator()(const ErrorE&) const { return false; }
  bool operator()(const PatternPredicateE&) const { return false; }
  bool operator()(const ExistentialSubqueryE&) const { return false; }
};

// The staged projection's spelling.
struct DisplayText {
  std::string& out;

  bool operator()(const ValueE& x) const {
    out += literal_text(x.value);
    return true;
  }
  bool operator()(const ListE& x) const {
    out.push_back('[');
    operands<display_text>(x.items, ", ", out);
    out.push_back(']');
    return true;
  }
  bool operator()(const MapE& x) const {
    map_entries<display_text>(x, out);
    return true;
  }
  // An alias is shown as the expression behind it; its own name is used only when that expression
  // has no text. This overload therefore always succeeds.
  bool operator()(const AliasE& x) const {
    const std::size_t mark = out.size();
    if (display_text(*x.expr, out)) return true;
    out.resize(mark);
    out += x.name;
    return true;
  }
  bool operator()(const ComparisonOpE& x) const {
    comparison<display_text>(x, out);
    return true;
  }
  bool operator()(const BooleanOpE& x) const {
    // NOT is written before its single operand and must return here, since the code below reads
    // operands[1].
    if (x.op == BooleanOp::Not) {
      out += "NOT ";
      operand<display_text>(x.operands[0], out);
      return true;
    }
    operand<display_text>(x.operands[0], out);
    // All two-operand operators are spelled here, including XOR, IN and STARTS WITH, which the
    // item spelling leaves to the Cypher text.
    out += boolean_operator(x.op);
    operand<display_text>(x.operands[1], out);
    return true;
  }
  bool operator()(const ArithmeticE& x) const {
    // Negation stays tight, as in -x; the two-operand forms below get spaces, as in a + b.
    if (x.op == ArithmeticOp::Neg) {
      out.push_back('-');
      operand<display_text>(x.operands[0], out);
      return true;
    }
    operand<display_text>(x.operands[0], out);
    out.push_back(' ');
    out += ql::analyzer::arithmetic_operator_text(x.op);
    out.push_back(' ');
    operand<display_text>(x.operands[1], out);
    return true;
  }
  bool operator()(const VarE& x) const {
    out += written_name(x.name);
    return true;
  }
  bool operator()(const FunctionE& x) const {
    if (x.name.starts_with("__nuxo_")) return false;  // a list quantifier
    append_lower_ascii(out, x.name);
    out.push_back('(');
    if (x.distinct) out += "DISTINCT ";
    // There is no special case for count here: a call without arguments is spelled count(), where
    // the item spelling writes count(*).
    operands<display_text>(x.args, ", ", out);
    out.push_back(')');
    return true;
  }
  bool operator()(const GeneralOpE& x) const {
    return std::visit(ql::Overloaded{
                          [&](const PropertyAccess& a) {
                            std::optional<std::string> key = expr_static_string(*a.key);
                            if (!key) return false;
                            const FunctionE* call = nullptr;
                            // Only a variable or a startNode/endNode call may stand before the
                            // dot. A nested access such as a.b.c answers false and is written
                            // whole as Cypher text, whereas the item spelling descends into the
                            // object.
                            if (const auto* var = std::get_if<VarE>(&a.object->node)) {
                              out += var->name;
                            } else if (is_start_or_end_node_call(*a.object, &call)) {
                              out += call->name;
                              out.push_back('(');
                              operand<display_text>(call->args[0], out);
                              out.push_back(')');
                            } else {
                              return false;
                            }
                            out.push_back('.');
                            out += *key;
                            return true;
                          },
                          [&](const ListAccess& a) {
                            operand<display_text>(*a.list, out);
                            out.push_back('[');
                            operand<display_text>(*a.index, out);
                            out.push_back(']');
                            return true;
                          },
                          [&](const AddLabels& a) {
                            if (a.labels.empty()) return false;
                            // Any target will do here, because `operand` supplies a text for it;
                            // the item spelling insists on a variable.
                            operand<display_text>(*a.target, out);
                            out.push_back(':');
                            out += join_names(a.labels, ":");
                            return true;
                          },
                          [](const ListSlice&) { return false; },
                          [](const PlusPrime&) { return false; },
                          [](const Assign&) { return false; },
                          [](const PlusAssign&) { return false; },
                          [](const RemoveLabels&) { return false; },
                      },
                      x.op);
  }
  bool operator()(const StringOpE&) const { return false; }
  bool operator()(const ListOpE&) const { return false; }
  bool operator()(const CaseE&) const { return false; }
  bool operator()(const ListComprehensionE&) const { return false; }
  bool operator()(const PatternComprehensionE&) const { return false; }
  bool operator()(const ParameterE&) const { return false; }
  bool operator()(const ErrorE&) const { return false; }
  bool operator()(const PatternPredicateE&) const { return false; }
  bool operator()(const ExistentialSubqueryE&) const { return false; }
};

// A shape the spellings above leave out is written as its Cypher text; an
// invalid expression has none.
template <class Spelling>
bool spelled_or_cypher_text(const ExprE& e, std::string& out) {
  // Each nested operand comes back through this function, so a single guard covers the recursion
  // over a deep expression.
  return ql::guarded_recursion([&] {
    const std::size_t mark = out.size();
    if (std::visit(Spelling{out}, e.node)) return true;
    out.resize(mark);
    // An AliasE gets this far only in the item spelling, since DisplayText always spells it.
    if (std::holds_alternative<ErrorE>(e.node) || std::holds_alternative<AliasE>(e.node)) return false;
    out += cypher_text(e);
    return true;
  });
}

bool item_text(const ExprE& e, std::string& out) { return spelled_or_cypher_text<ItemText>(e, out); }

bool display_text(const ExprE& e, std::string& out) { return spelled_or_cypher_text<DisplayText>(e, out); }

}  // namespace

// Strings inside lists come out quoted like single ones, and an empty mixed list gives "[]".
std::string literal_text(const PrimV& value) {
  std::string out;
  std::visit(ql::Overloaded{
                 [&](const NullV&) { out = "null"; },
                 [&](const BoolV& x) { out = x.value ? "true" : "false"; },
                 [&](const IntV& x) { out = std::to_string(x.value); },
                 [&](const FloatV& x) { append_name_float(out, x.value); },
                 [&](const StringV& x) { append_quoted(out, x.value); },
                 [&](const BoolListV& x) { append_items(out, bool_list_text_items(x)); },
                 [&](const IntListV& x) {
                   append_list(out, x.values.get(), [&](std::int64_t i) { out += std::to_string(i); });
                 },
                 [&](const FloatListV& x) { append_items(out, float_list_text_items(x)); },
                 [&](const StringListV& x) { append_items(out, string_list_text_items(x)); },
                 [&](const MixedListV& x) {
                   // Each item of a mixed list is turned back into a literal and spelled by a
                   // recursive call, so [1, 'a'] shows each item in the form it has on its own.
                   out.push_back('[');
                   for (std::size_t i = 0; i < x.size(); ++i) {
                     if (i > 0) out += ", ";
                     out += literal_text(ql::analyzer::mixed_list_item(x, i));
                   }
                   out.push_back(']');
                 },
             },
             value);
  return out;
}

// Empty only for an ErrorE or an AliasE at the top; a failed operand deeper down usually shows as
// debug text instead.
std::optional<std::string> projection_expr_text(const ExprE& expr) {
  std::string out;
  if (!item_text(expr, out)) return std::nullopt;
  return out;
}

std::string projection_expr_text_or_debug(const ExprE& expr) {
  std::string out;
  operand<item_text>(expr, out);
  return out;
}

std::string arith_expr_text(const ArithmeticE& expr) {
  std::string out;
  // Calls the visitor directly, without the Cypher fallback. The arithmetic overload always
  // answers true, so its result can be ignored.
  ItemText{out}(expr);
  return out;
}

void set_default_item_alias(ReturnItem& item, const ExprE& expr, const std::optional<std::string>& explicit_alias) {
  // An explicit alias is not written to the item here; the item is merely left alone.
  if (explicit_alias) return;
  // return_item_alias gives access to the alias inside `item`, so the assignment changes the item.
  // Without a text the alias keeps its earlier value.
  if (std::optional<std::string> text = projection_expr_text(expr)) return_item_alias(item) = std::move(*text);
}

// Empty only when `expr` itself is an ErrorE, because an AliasE can fall back on its own name.
std::optional<std::string> expr_display_text(const ExprE& expr) {
  std::string out;
  if (!display_text(expr, out)) return std::nullopt;
  return out;
}

std::string expr_display_name(const ExprE& expr) {
  std::string out;
  operand<display_text>(expr, out);
  return out;
}

}  // namespace nuxo::core
