#include "ql/analyzer/cypher_text.h"

#include <fmt/format.h>

#include <variant>

#include "ql/analyzer/clause.h"
#include "ql/analyzer/pattern.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/analyzer/semantic_error.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::ql::analyzer {
namespace {

bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

void name(std::string& out, std::string_view text) {
  if (is_plain_name(text)) {
    out += text;
    return;
  }
  out.push_back('`');
  for (char c : text) {
    if (c == '`') out.push_back('`');
    out.push_back(c);
  }
  out.push_back('`');
}

// A variable's name as written, for the names renamed before lowering too.
void variable(std::string& out, std::string_view text) { name(out, written_variable_name(text)); }

void quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
}

void real(std::string& out, double v) {
  std::string text = fmt::format("{}", v);
  if (text == "inf") text = "Infinity";
  if (text == "-inf") text = "-Infinity";
  if (text == "nan" || text == "-nan") text = "NaN";
  out += text;
  if (text.find_first_of(".eEIN") == std::string::npos) out += ".0";
}

template <class T, class Each>
void list(std::string& out, const std::vector<T>& items, Each&& each) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    each(items[i]);
  }
  out.push_back(']');
}

void literal(std::string& out, const PrimV& value) {
  std::visit(Overloaded{
                 [&](const NullV&) { out += "null"; },
                 [&](const BoolV& x) { out += x.value ? "true" : "false"; },
                 [&](const IntV& x) { out += std::to_string(x.value); },
                 [&](const FloatV& x) { real(out, x.value); },
                 [&](const StringV& x) { quoted(out, x.value); },
                 [&](const BoolListV& x) { list(out, x.values.get(), [&](bool b) { out += b ? "true" : "false"; }); },
                 [&](const IntListV& x) { list(out, x.values.get(), [&](std::int64_t i) { out += std::to_string(i); }); },
                 [&](const FloatListV& x) { list(out, x.values.get(), [&](double f) { real(out, f); }); },
                 [&](const StringListV& x) { list(out, x.values.get(), [&](const std::string& s) { quoted(out, s); }); },
                 [&](const MixedListV& x) {
                   out.push_back('[');
                   for (std::size_t i = 0; i < x.size(); ++i) {
                     if (i > 0) out += ", ";
                     literal(out, mixed_list_item(x, i));
                   }
                   out.push_back(']');
                 },
             },
             value);
}

std::string_view infix(ComparisonOp op) {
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

std::string_view infix(BooleanOp op) {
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

std::string_view infix(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::Neg: return "-";
    case ArithmeticOp::Plus: return " + ";
    case ArithmeticOp::Minus: return " - ";
    case ArithmeticOp::Mul: return " * ";
    case ArithmeticOp::Div: return " / ";
    case ArithmeticOp::Mod: return " % ";
    case ArithmeticOp::Pow: return " ^ ";
  }
  return {};
}

void expr(std::string& out, const ExprE& e);

// Operators nest in parentheses, so the text reads one way whatever the
// precedence of what it holds.
bool is_operator(const ExprE& e) {
  return std::holds_alternative<StringOpE>(e.node) || std::holds_alternative<ListOpE>(e.node) ||
         std::holds_alternative<ComparisonOpE>(e.node) || std::holds_alternative<BooleanOpE>(e.node) ||
         std::holds_alternative<ArithmeticE>(e.node) ||
         (std::holds_alternative<GeneralOpE>(e.node) &&
          std::holds_alternative<PlusPrime>(std::get<GeneralOpE>(e.node).op));
}

void operand(std::string& out, const ExprE& e) {
  if (!is_operator(e)) return expr(out, e);
  out.push_back('(');
  expr(out, e);
  out.push_back(')');
}

void binary(std::string& out, const std::vector<ExprE>& operands, std::string_view op) {
  operand(out, operands[0]);
  out += op;
  if (operands.size() > 1) operand(out, operands[1]);
}

void args(std::string& out, const std::vector<ExprE>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    expr(out, items[i]);
  }
}

void map_entries(std::string& out, const std::vector<MapEntry>& entries) {
  if (entries.size() == 1 && entries[0].key == kParameterPropertiesKey) {
    expr(out, entries[0].value);
    return;
  }
  out.push_back('{');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    name(out, entries[i].key);
    out += ": ";
    expr(out, entries[i].value);
  }
  out.push_back('}');
}

void names(std::string& out, const std::vector<std::string>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? ":" : separator;
    name(out, items[i]);
  }
}

void bound(std::string& out, const RangeBound& b) {
  if (const auto* present = std::get_if<Bound>(&b)) expr(out, *present->expr);
}

void element(std::string& out, const PatternElement& e) {
  std::visit(Overloaded{
                 [&](const NodePattern& n) {
                   out.push_back('(');
                   if (n.var) variable(out, *n.var);
                   names(out, n.labels, ":");
                   if (!n.properties.empty()) {
                     out.push_back(' ');
                     map_entries(out, n.properties);
                   }
                   out.push_back(')');
                 },
                 [&](const RelationPattern& r) {
                   out += r.direction == RelDirection::LeftD ? "<-[" : "-[";
                   if (r.var) variable(out, *r.var);
                   names(out, r.type_, "|");
                   if (r.range) {
                     out.push_back('*');
                     if (!std::holds_alternative<Unbound>(r.range->start) ||
                         !std::holds_alternative<Unbound>(r.range->end)) {
                       bound(out, r.range->start);
                       out += "..";
                       bound(out, r.range->end);
                     }
                   }
                   if (!r.properties.empty()) {
                     out.push_back(' ');
                     map_entries(out, r.properties);
                   }
                   out += r.direction == RelDirection::RightD ? "]->" : "]-";
                 },
             },
             e.node);
}

void pattern(std::string& out, const std::vector<PatternElement>& elements) {
  for (const PatternElement& e : elements) element(out, e);
}

void general(std::string& out, const GeneralOp& op) {
  std::visit(Overloaded{
                 [&](const PlusPrime& x) {
                   operand(out, *x.lhs);
                   out += " + ";
                   operand(out, *x.rhs);
                 },
                 [&](const PropertyAccess& x) {
                   operand(out, *x.object);
                   out.push_back('.');
                   if (const auto* key = std::get_if<VarE>(&x.key->node)) {
                     name(out, key->name);
                   } else if (const auto* v = std::get_if<ValueE>(&x.key->node);
                              v != nullptr && std::holds_alternative<StringV>(v->value)) {
                     name(out, std::get<StringV>(v->value).value);
                   } else {
                     expr(out, *x.key);
                   }
                 },
                 [&](const ListAccess& x) {
                   operand(out, *x.list);
                   out.push_back('[');
                   expr(out, *x.index);
                   out.push_back(']');
                 },
                 [&](const ListSlice& x) {
                   operand(out, *x.list);
                   out.push_back('[');
                   bound(out, x.range.start);
                   out += "..";
                   bound(out, x.range.end);
                   out.push_back(']');
                 },
                 [&](const Assign& x) {
                   expr(out, *x.target);
                   out += " = ";
                   expr(out, *x.value);
                 },
                 [&](const PlusAssign& x) {
                   expr(out, *x.target);
                   out += " += ";
                   expr(out, *x.value);
                 },
                 [&](const AddLabels& x) {
                   operand(out, *x.target);
                   names(out, x.labels, ":");
                 },
                 [&](const RemoveLabels& x) {
                   operand(out, *x.target);
                   names(out, x.labels, ":");
                 },
             },
             op);
}

// The list quantifiers arrive as internal calls over a comprehension whose
// transform is the predicate.
bool quantifier(std::string& out, const FunctionE& call) {
  std::string_view shown;
  if (call.name == "__nuxo_all") shown = "all";
  if (call.name == "__nuxo_any") shown = "any";
  if (call.name == "__nuxo_single") shown = "single";
  if (shown.empty() || call.args.size() != 1) return false;
  const auto* c = std::get_if<ListComprehensionE>(&call.args[0].node);
  if (c == nullptr) return false;
  out += shown;
  out.push_back('(');
  variable(out, c->iterator.var);
  out += " IN ";
  expr(out, *c->iterator.expression);
  if (c->transform) {
    out += " WHERE ";
    expr(out, **c->transform);
  }
  out.push_back(')');
  return true;
}

struct Spell {
  std::string& out;

  void operator()(const StringOpE& x) const { binary(out, x.operands, " + "); }
  void operator()(const ListOpE& x) const { binary(out, x.operands, " + "); }
  void operator()(const ValueE& x) const { literal(out, x.value); }
  void operator()(const ListE& x) const { list(out, x.items, [&](const ExprE& item) { expr(out, item); }); }
  void operator()(const ListComprehensionE& x) const {
    out.push_back('[');
    variable(out, x.iterator.var);
    out += " IN ";
    expr(out, *x.iterator.expression);
    if (x.condition) {
      out += " WHERE ";
      expr(out, **x.condition);
    }
    if (x.transform) {
      out += " | ";
      expr(out, **x.transform);
    }
    out.push_back(']');
  }
  void operator()(const PatternComprehensionE& x) const {
    const PatternComprehension& c = *x.comprehension;
    out.push_back('[');
    if (c.var_assign) {
      variable(out, *c.var_assign);
      out += " = ";
    }
    pattern(out, c.pattern);
    if (c.where_) {
      out += " WHERE ";
      expr(out, c.where_->expr);
    }
    out += " | ";
    expr(out, *c.expr);
    out.push_back(']');
  }
  void operator()(const CaseE& x) const {
    out += "CASE";
    const std::vector<When>* whens = nullptr;
    const ExprE* otherwise = nullptr;
    if (const auto* s = std::get_if<SCase>(&x.form)) {
      out.push_back(' ');
      expr(out, *s->test);
      whens = &s->when;
      otherwise = &*s->else_;
    } else {
      const auto& g = std::get<GCase>(x.form);
      whens = &g.when;
      otherwise = &*g.else_;
    }
    for (const When& w : *whens) {
      out += " WHEN ";
      expr(out, w.predicate_or_value);
      out += " THEN ";
      expr(out, *w.result);
    }
    out += " ELSE ";
    expr(out, *otherwise);
    out += " END";
  }
  void operator()(const AliasE& x) const {
    expr(out, *x.expr);
    out += " AS ";
    variable(out, x.name);
  }
  void operator()(const ComparisonOpE& x) const { binary(out, x.operands, infix(x.op)); }
  void operator()(const BooleanOpE& x) const {
    if (x.op == BooleanOp::Not) {
      out += "NOT ";
      operand(out, x.operands[0]);
      return;
    }
    binary(out, x.operands, infix(x.op));
  }
  void operator()(const ArithmeticE& x) const {
    if (x.op == ArithmeticOp::Neg) {
      out.push_back('-');
      operand(out, x.operands[0]);
      return;
    }
    binary(out, x.operands, infix(x.op));
  }
  void operator()(const VarE& x) const {
    if (x.name == "*") {
      out.push_back('*');
      return;
    }
    variable(out, x.name);
  }
  void operator()(const FunctionE& x) const {
    if (quantifier(out, x)) return;
    for (std::size_t start = 0;;) {  // namespaced names keep their dots
      const std::size_t dot = x.name.find('.', start);
      name(out, std::string_view(x.name).substr(start, dot == std::string::npos ? dot : dot - start));
      if (dot == std::string::npos) break;
      out.push_back('.');
      start = dot + 1;
    }
    out.push_back('(');
    if (x.distinct) out += "DISTINCT ";
    args(out, x.args);
    out.push_back(')');
  }
  void operator()(const GeneralOpE& x) const { general(out, x.op); }
  void operator()(const ParameterE& x) const {
    out.push_back('$');
    name(out, x.name);
  }
  void operator()(const ErrorE&) const { out += "<invalid expression>"; }
  void operator()(const MapE& x) const { map_entries(out, x.entries); }
  void operator()(const PatternPredicateE& x) const { pattern(out, x.pattern); }
  void operator()(const ExistentialSubqueryE& x) const {
    out += "EXISTS {";
    if (const auto* p = std::get_if<ExistentialPatternWhere>(&x.subquery->form)) {
      for (std::size_t i = 0; i < p->pattern.size(); ++i) {
        out += i == 0 ? " " : ", ";
        if (p->pattern[i].var) {
          variable(out, *p->pattern[i].var);
          out += " = ";
        }
        pattern(out, p->pattern[i].pattern);
      }
      if (p->where_) {
        out += " WHERE ";
        expr(out, p->where_->expr);
      }
      out += " }";
    } else {
      out += " ... }";
    }
  }
};

void expr(std::string& out, const ExprE& e) {
  guarded_recursion([&] { std::visit(Spell{out}, e.node); });
}

}  // namespace

std::string cypher_text(const ExprE& e) {
  std::string out;
  expr(out, e);
  return out;
}

std::string cypher_call_text(std::string_view function, const std::vector<ExprE>& arguments, bool distinct) {
  std::string out;
  name(out, function);
  out.push_back('(');
  if (distinct) out += "DISTINCT ";
  args(out, arguments);
  out.push_back(')');
  return out;
}

std::string function_signature(std::string_view function, std::size_t arity) {
  return fmt::format("{}/{}", function, arity);
}

std::string_view arithmetic_operator_text(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::Plus: return "+";
    case ArithmeticOp::Mul: return "*";
    case ArithmeticOp::Div: return "/";
    case ArithmeticOp::Mod: return "%";
    case ArithmeticOp::Pow: return "^";
    case ArithmeticOp::Neg:
    case ArithmeticOp::Minus: break;
  }
  return "-";
}

}  // namespace nuxo::ql::analyzer
