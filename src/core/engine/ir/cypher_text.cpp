/*
 * Writes lowered IR back as Cypher text for use in messages. The three ir_cypher_text overloads
 * each start a CypherWriter on an empty string, enter it through expr, operand or graph, and pass
 * the finished text through ql::visible_text. Inside the writer, expr picks the write overload for
 * the node's variant, and that overload calls expr again for its children, so the text is appended
 * strictly left to right to one shared string. Operators go through operand_of, which adds
 * parentheses, while function-like forms go through call and fn.
 */
#include "core/engine/ir/cypher_text.h"

#include <string_view>

#include "core/engine/ir/operator_text.h"
#include "core/engine/ir/projection_names.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/render/value_display.h"

namespace nuxo::core {
namespace {

using E = IRExprT;
using G = GraphRef<VarName>;
using O = IROperandT;

// The unit alone selects the function name, so a duration between two values ignores the
// constructor's kind. The final return covers a value outside the enumerators.
std::string_view duration_between_name(types::DurationBetweenUnit unit) {
  switch (unit) {
    case types::DurationBetweenUnit::Between: return "duration.between";
    case types::DurationBetweenUnit::Months: return "duration.inMonths";
    case types::DurationBetweenUnit::Days: return "duration.inDays";
    case types::DurationBetweenUnit::Seconds: return "duration.inSeconds";
  }
  return "duration.between";
}

// The suffix comes between the kind's name and the opening parenthesis, as in date.statement().
std::string_view clock_suffix(TemporalClock clock) {
  switch (clock) {
    case TemporalClock::Transaction: return ".transaction";
    case TemporalClock::Statement: return ".statement";
    case TemporalClock::Realtime: return ".realtime";
  }
  return "";
}

// Appends to a string owned by the caller, which must outlive the writer. Nothing is ever removed
// from it, so separators have to be decided before an item is written.
class CypherWriter {
 public:
  explicit CypherWriter(std::string& out) : out_(out) {}

  void expr(const E& e) {
    // All nesting of expressions comes back through here, so the stack guard sees each level. A
    // variant without a matching write overload fails to compile at this visit.
    ql::guarded_recursion([&] { std::visit([&](const auto& x) { write(x); }, e.node); });
  }

  // KeyValueStrings prints the same as Properties, because both stand for properties(x) in the
  // query. The start and end node forms are spelled as nested calls, such as id(startNode(r)).
  void graph(const G& ref) {
    std::visit(ql::Overloaded{
                   [&](const G::NodeId& x) { call("id", x.var); },
                   [&](const G::EdgeId& x) { call("id", x.var); },
                   [&](const G::StartNodeId& x) { out_ += "id(startNode(" + x.var + "))"; },
                   [&](const G::EndNodeId& x) { out_ += "id(endNode(" + x.var + "))"; },
                   [&](const G::StartNodeProp& x) { out_ += "startNode(" + x.var + ")." + x.key; },
                   [&](const G::EndNodeProp& x) { out_ += "endNode(" + x.var + ")." + x.key; },
                   [&](const G::EdgeType& x) { call("type", x.var); },
                   [&](const G::Prop& x) { out_ += x.var + "." + x.key; },
                   [&](const G::Labels& x) { call("labels", x.var); },
                   [&](const G::HasLabel& x) { out_ += x.var + ":" + x.label; },
                   [&](const G::Keys& x) { call("keys", x.var); },
                   [&](const G::Properties& x) { call("properties", x.var); },
                   [&](const G::KeyValueStrings& x) { call("properties", x.var); },
                   [&](const G::PathNodes& x) { call("nodes", x.var); },
                   [&](const G::PathRels& x) { call("relationships", x.var); },
                   [&](const G::PathLength& x) { call("length", x.var); },
               },
               ref.node);
  }

  // The operand variants that hold a name or a constant are spelled here; an Expr operand is
  // handed to expr and gets no parentheses of its own.
  void operand(const O& o) {
    std::visit(ql::Overloaded{
                   [&](const O::Prop& x) { out_ += x.var + "." + x.key; },
                   [&](const O::RowField& x) { row_field(x.alias, x.field); },
                   [&](const O::Label& x) { out_ += x.var + ":" + x.label; },
                   [&](const O::Const& x) { out_ += literal_text(x.value); },
                   [&](const O::BindCol& x) { out_ += x.column; },
                   [&](const O::Expr& x) { expr(x.expr); },
               },
               o.node);
  }

 private:
  std::string& out_;

  // For functions applied to a bare variable name; fn does the same for arguments that are
  // expressions.
  void call(std::string_view name, std::string_view var) {
    out_ += name;
    out_ += '(';
    out_ += var;
    out_ += ')';
  }

  // name(a, b, ...) over expressions; absent optional arguments are left out.
  template <class... Args>
  void fn(std::string_view name, const Args&... args) {
    out_ += name;
    out_ += '(';
    // The fold below runs left to right and shares this flag, which stays true until an argument
    // is really written. With an absent precision, round prints as round(x) with no stray comma.
    bool first = true;
    (arg(first, args), ...);
    out_ += ')';
  }
  void arg(bool& first, const E& e) {
    if (!first) out_ += ", ";
    first = false;
    expr(e);
  }
  void arg(bool& first, const Box<E>& e) { arg(first, *e); }
  // The first dereference opens the optional and the second the box, which is why presence is
  // tested before either.
  void arg(bool& first, const E::OptBox& e) {
    if (e) arg(first, **e);
  }

  // An operand of an operator, parenthesised when it is an operator itself.
  void operand_of(const E& e) {
    // Precedence is not consulted, so some parentheses are redundant: a * b + c prints as (a * b)
    // + c. What matters is that (a + b) * c never loses its grouping. NOT is a Binary too, so it
    // is wrapped when it stands inside another operator.
    const bool wrap = std::holds_alternative<E::Binary>(e.node) || std::holds_alternative<E::IsNull>(e.node) ||
                      std::holds_alternative<E::IsNotNull>(e.node);
    if (wrap) out_ += '(';
    expr(e);
    if (wrap) out_ += ')';
  }

  // Without a field the alias alone is the value, so row prints as row and row with field x as
  // row.x.
  void row_field(const std::string& alias, const std::optional<std::string>& field) {
    out_ += alias;
    if (field) out_ += "." + *field;
  }

  void write(const E::Const& x) { out_ += literal_text(x.value); }
  void write(const E::PropertyConst& x) {
    // Some values have no display text; the placeholder keeps the surrounding expression readable.
    auto text = types::render_property_value_display(x.value);
    out_ += text ? *text : std::string("<value>");
  }
  void write(const E::Var& x) { out_ += x.name; }
  void write(const E::RowField& x) { row_field(x.alias, x.field); }
  void write(const E::Graph& x) { graph(x.ref); }
  void write(const E::RuntimeNodeRef& x) { out_ += x.var; }
  void write(const E::RuntimeEdgeRef& x) { out_ += x.var; }
  void write(const E::RuntimePathRef& x) { out_ += x.var; }
  // Spelled as a division that yields NaN in floating point, since the node itself carries no
  // operand to print.
  void write(const E::RuntimeNan&) { out_ += "0.0 / 0.0"; }
  void write(const E::Binary& x) {
    // NOT a is lowered as a XOR true.
    const auto* rhs_const = std::get_if<E::Const>(&x.rhs->node);
    // The right side must be a constant, that constant a boolean, and the boolean true. So a XOR
    // false and true XOR a still print as XOR.
    const auto* rhs_bool = rhs_const != nullptr ? std::get_if<ql::analyzer::BoolV>(&rhs_const->value) : nullptr;
    if (x.op == IRBinOp::Xor && rhs_bool != nullptr && rhs_bool->value) {
      out_ += "NOT ";
      // NOT (a = b) needs the parentheses that operand_of adds; a plain variable gives NOT a.
      operand_of(*x.lhs);
      return;
    }
    operand_of(*x.lhs);
    out_ += ' ';
    out_ += cypher_operator_text(x.op);
    out_ += ' ';
    operand_of(*x.rhs);
  }
  void write(const E::List& x) {
    out_ += '[';
    for (std::size_t i = 0; i < x.items.size(); ++i) {
      if (i > 0) out_ += ", ";
      expr(x.items[i]);
    }
    out_ += ']';
  }
  void write(const E::Map& x) {
    out_ += '{';
    for (std::size_t i = 0; i < x.entries.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += x.entries[i].first + ": ";
      expr(x.entries[i].second);
    }
    out_ += '}';
  }
  // Shared by the map form of a temporal constructor and the trailing overrides of truncate.
  // Entries keep their stored order, and an empty list prints as {}.
  void fields(const IRTemporalArgs<VarName>::Fields& entries) {
    out_ += '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += entries[i].first + ": ";
      expr(entries[i].second);
    }
    out_ += '}';
  }
  void write(const E::TemporalConstructor& x) {
    using A = IRTemporalArgs<VarName>;
    const std::string_view kind = types::temporal_kind_name(x.ctor.kind);
    std::visit(ql::Overloaded{
                   [&](const A::Single& a) { fn(kind, a.value); },
                   [&](const A::Current& a) {
                     out_ += kind;
                     out_ += clock_suffix(a.clock);
                     out_ += '(';
                     // The time zone is the only argument this form can have; without it the
                     // parentheses stay empty.
                     if (a.timezone) expr(**a.timezone);
                     out_ += ')';
                   },
                   [&](const A::Map& a) {
                     out_ += kind;
                     out_ += '(';
                     fields(a.fields);
                     out_ += ')';
                   },
                   [&](const A::Truncate& a) {
                     out_ += kind;
                     out_ += ".truncate(";
                     expr(*a.unit);
                     out_ += ", ";
                     expr(*a.input);
                     // Overrides are optional in truncate, so an empty set drops both the comma
                     // and the braces.
                     if (!a.fields.empty()) {
                       out_ += ", ";
                       fields(a.fields);
                     }
                     out_ += ')';
                   },
                   [&](const A::DurationBetween& a) { fn(duration_between_name(a.unit), a.lhs, a.rhs); },
                   [&](const A::Epoch& a) { fn(kind, a.seconds, a.nanoseconds); },
                   [&](const A::EpochMillis& a) { fn(kind, a.millis); },
               },
               x.ctor.args.node);
  }
  // The filter and the transform are independent: the full form is [x IN xs WHERE c | t], and with
  // neither present it shrinks to [x IN xs].
  void write(const E::ListComprehension& x) {
    out_ += '[' + x.iterator_alias + " IN ";
    expr(*x.source);
    if (x.condition) {
      out_ += " WHERE ";
      expr(**x.condition);
    }
    if (x.transform) {
      out_ += " | ";
      expr(**x.transform);
    }
    out_ += ']';
  }
  void write(const E::ListAccess& x) {
    // The list may be an operator, as in (a + b)[0], where the index would otherwise seem to
    // belong to b. The index needs no wrapping because the brackets already delimit it.
    operand_of(*x.list);
    out_ += '[';
    expr(*x.index);
    out_ += ']';
  }
  void write(const E::ListSlice& x) {
    operand_of(*x.list);
    out_ += '[';
    // A missing bound leaves its side of the dots blank: xs[..3], xs[1..] or xs[..].
    if (x.start) expr(**x.start);
    out_ += "..";
    if (x.end) expr(**x.end);
    out_ += ']';
  }
  void write(const E::DynamicPropertyAccess& x) {
    operand_of(*x.value);
    out_ += "." + x.key;
  }
  // The key here is an expression and is written in brackets; in DynamicPropertyAccess above it is
  // a plain name written after a dot.
  void write(const E::DynamicPropertyAccessExpr& x) {
    operand_of(*x.value);
    out_ += '[';
    expr(*x.key);
    out_ += ']';
  }
  void write(const E::IfNull& x) { fn("coalesce", x.value, x.fallback); }
  // Covers both forms of CASE: with a test, the arms are values to compare with it, and without
  // one they are conditions. The ELSE branch is always written and dereferenced, so else_ must
  // hold an expression.
  void write(const E::Case& x) {
    out_ += "CASE";
    if (x.test) {
      out_ += ' ';
      expr(**x.test);
    }
    for (const auto& [when, then] : x.arms) {
      out_ += " WHEN ";
      expr(when);
      out_ += " THEN ";
      expr(then);
    }
    out_ += " ELSE ";
    expr(*x.else_);
    out_ += " END";
  }
  void write(const E::IsNull& x) {
    operand_of(*x.operand);
    out_ += " IS NULL";
  }
  void write(const E::IsNotNull& x) {
    operand_of(*x.operand);
    out_ += " IS NOT NULL";
  }
  void write(const E::Range& x) { fn("range", x.start, x.end, x.step); }
  void write(const E::Size& x) { fn("size", x.operand); }
  void write(const E::PatternCount& x) {
    out_ += "size(";
    pattern(x.pattern);
    out_ += ')';
  }
  void write(const E::Ceil& x) { fn("ceil", x.operand); }
  void write(const E::Round& x) { fn("round", x.value, x.precision); }
  void write(const E::ToInteger& x) { fn("toInteger", x.operand); }
  void write(const E::ToFloat& x) { fn("toFloat", x.operand); }
  void write(const E::ToBoolean& x) { fn("toBoolean", x.operand); }
  void write(const E::ToString& x) { fn("toString", x.operand); }
  void write(const E::Lower& x) { fn("toLower", x.operand); }
  void write(const E::Trim& x) { fn("trim", x.operand); }
  void write(const E::Labels& x) { fn("labels", x.operand); }
  void write(const E::Keys& x) { fn("keys", x.operand); }
  void write(const E::Properties& x) { fn("properties", x.operand); }
  void write(const E::Type& x) { fn("type", x.operand); }
  void write(const E::PathNodes& x) { fn("nodes", x.operand); }
  void write(const E::PathRels& x) { fn("relationships", x.operand); }
  void write(const E::PathLength& x) { fn("length", x.operand); }
  void write(const E::Rand&) { out_ += "rand()"; }
  void write(const E::Abs& x) { fn("abs", x.operand); }
  void write(const E::Sqrt& x) { fn("sqrt", x.operand); }
  void write(const E::VectorSimilarityCosine& x) { fn("vector.similarity.cosine", x.lhs, x.rhs); }
  void write(const E::Head& x) { fn("head", x.operand); }
  void write(const E::Last& x) { fn("last", x.operand); }
  void write(const E::Reverse& x) { fn("reverse", x.operand); }
  void write(const E::All& x) { fn("all", x.operand); }
  void write(const E::Any& x) { fn("any", x.operand); }
  void write(const E::Single& x) { fn("single", x.operand); }
  void write(const E::Split& x) { fn("split", x.text, x.separator); }
  void write(const E::Substring& x) { fn("substring", x.value, x.start, x.length); }
  void write(const E::StartNode& x) { fn("startNode", x.operand); }
  void write(const E::EndNode& x) { fn("endNode", x.operand); }
  void write(const E::EntityId& x) { fn("id", x.operand); }
  void write(const E::Negate& x) {
    // The minus applies to the whole operand, so a sum is wrapped: -(a + b).
    out_ += '-';
    operand_of(*x.operand);
  }

  // The leading space belongs to the map, so a pattern element without properties prints as
  // (n:Person) with no trailing blank.
  void props(const std::vector<std::pair<std::string, PrimV>>& entries) {
    if (entries.empty()) return;
    out_ += " {";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += entries[i].first + ": " + literal_text(entries[i].second);
    }
    out_ += '}';
  }

  // Elements are written in stored order with nothing between them; the dashes and arrows come
  // from the edges.
  void pattern(const IRExistsPatternT& p) {
    using PE = IRPatternElemT;
    for (const auto& element : p.elements) {
      std::visit(ql::Overloaded{
                     [&](const PE::Node& n) {
                       out_ += '(';
                       if (n.alias) out_ += *n.alias;
                       for (const auto& label : n.labels) out_ += ":" + label;
                       props(n.props);
                       out_ += ')';
                     },
                     [&](const PE::Edge& r) {
                       // An arrow is written in two halves around the brackets. Left gives
                       // <-[...]-, Right gives -[...]-> and Any gives -[...]-.
                       out_ += r.direction == EdgeDirection::Left ? "<-[" : "-[";
                       if (r.alias) out_ += *r.alias;
                       // The first type takes a colon and later ones a bar, so two types print as
                       // :A|B.
                       for (std::size_t i = 0; i < r.types.size(); ++i) out_ += (i == 0 ? ":" : "|") + r.types[i];
                       if (r.range) {
                         out_ += '*';
                         if (r.range->min) out_ += std::to_string(*r.range->min);
                         // Equal bounds print once: 2 and 2 give *2, while 1 and 3 give *1..3. Two
                         // absent bounds also compare equal, which is why a missing minimum is
                         // tested separately; that case prints *.. and a lone maximum of 3 prints
                         // *..3.
                         if (r.range->min != r.range->max || !r.range->min) {
                           out_ += "..";
                           if (r.range->max) out_ += std::to_string(*r.range->max);
                         }
                       }
                       props(r.props);
                       out_ += r.direction == EdgeDirection::Right ? "]->" : "]-";
                     },
                 },
                 element.node);
    }
  }
};

}  // namespace

std::string ir_cypher_text(const IRExprT& expr) {
  std::string out;
  CypherWriter(out).expr(expr);
  // Applied once to the finished text, so names, keys and string literals are covered wherever in
  // the tree they came from.
  return ql::visible_text(out);
}

// A filter operand may be a bare property, label or column, so it enters through operand and
// reaches expr only for the Expr variant.
std::string ir_cypher_text(const IROperandT& operand) {
  std::string out;
  CypherWriter(out).operand(operand);
  return ql::visible_text(out);
}

// A graph reference has no child expressions, so this entry never recurses.
std::string ir_cypher_text(const GraphRef<VarName>& ref) {
  std::string out;
  CypherWriter(out).graph(ref);
  return ql::visible_text(out);
}

}  // namespace nuxo::core
