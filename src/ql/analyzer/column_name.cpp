/*
 * Turns a parsed expression back into query text and decides which unaliased items get their
 * column name from that text. Two recursive walks do the work: the contains() functions look for a
 * parenthesis or none(), and ParsedPrinter writes the tree out from left to right.
 * derived_column_name runs the first walk and starts the second only on a hit. The printer's
 * methods append to one shared string and return false as soon as a piece has no text;
 * print_parsed then discards the half-written string. The two public printing functions differ
 * only in the FloatForm they pass.
 */
#include "ql/analyzer/column_name.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "ql/syntax/atom.h"
#include "types/json_writer.h"

namespace nuxo::ql::analyzer {
namespace {

using syntax::Atom;
using syntax::Expression;

// The surrounding spaces belong to the text, so the printer can simply append left side, operator
// and right side. infix_operator_text relies on this table too and strips them again.
std::string_view infix_text(syntax::InfixOperator op) {
  switch (op) {
    case syntax::InfixOperator::Or: return " OR ";
    case syntax::InfixOperator::Xor: return " XOR ";
    case syntax::InfixOperator::And: return " AND ";
    case syntax::InfixOperator::Equal: return " = ";
    case syntax::InfixOperator::NotEqual: return " <> ";
    case syntax::InfixOperator::LessThan: return " < ";
    case syntax::InfixOperator::GreaterThan: return " > ";
    case syntax::InfixOperator::LessOrEqual: return " <= ";
    case syntax::InfixOperator::GreaterOrEqual: return " >= ";
    case syntax::InfixOperator::StartsWith: return " STARTS WITH ";
    case syntax::InfixOperator::EndsWith: return " ENDS WITH ";
    case syntax::InfixOperator::Contains: return " CONTAINS ";
    case syntax::InfixOperator::In: return " IN ";
    case syntax::InfixOperator::Add: return " + ";
    case syntax::InfixOperator::Subtract: return " - ";
    case syntax::InfixOperator::Multiply: return " * ";
    case syntax::InfixOperator::Divide: return " / ";
    case syntax::InfixOperator::Modulo: return " % ";
    case syntax::InfixOperator::Power: return " ^ ";
  }
  // Reached only for a value outside the enumerators above; infix_operator_text trims it to an
  // empty view.
  return " ";
}

// Only the word operator carries a trailing space, which keeps it apart from its operand: "NOT a",
// but "-a".
std::string_view prefix_text(syntax::PrefixOperator op) {
  switch (op) {
    case syntax::PrefixOperator::Not: return "NOT ";
    case syntax::PrefixOperator::Plus: return "+";
    case syntax::PrefixOperator::Minus: return "-";
  }
  return "";
}

// 'it''s'
void append_quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    // A quote is written twice, the first copy here and the second by the next statement. Other
    // characters, backslashes and newlines included, pass through unchanged.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// How a float literal is spelled: as the pipeline names columns (fewest
// round-trip digits, fixed notation, no fraction for integral values: 1.0 is
// "1"), or as a value keeps its kind in a message (1.0 is "1.0").
enum class FloatForm : std::uint8_t { Plain, Float };

// Non-finite values have no text.
bool append_float(std::string& out, double value, FloatForm form) {
  // A false result from either writer travels up through literal() and makes the whole expression
  // unprintable.
  if (form == FloatForm::Float) return static_cast<bool>(types::write_float_text(out, value));
  return static_cast<bool>(types::write_float_plain(out, value));
}

// In the radix it was written: 255, 0xFF, 0o377.
void append_integer(std::string& out, const syntax::IntegerLiteral& literal) {
  // Room for any 64-bit value: the longest spelling, octal, takes 22 digits, so the result of
  // to_chars is used without an error check.
  char buf[32];
  // The prefix must go out before the digits, since to_chars writes none. Only the radix is
  // consulted, so its letter is lower case however the query spelled it.
  switch (literal.radix) {
    case IntegerRadix::Decimal: break;
    case IntegerRadix::Hexadecimal: out += "0x"; break;
    case IntegerRadix::Octal: out += "0o"; break;
  }
  const int base = literal.radix == IntegerRadix::Hexadecimal ? 16 : literal.radix == IntegerRadix::Octal ? 8 : 10;
  auto r = std::to_chars(buf, buf + sizeof buf, literal.value, base);
  // to_chars gives lower-case hexadecimal digits; they are raised here, so 171 goes from "ab" to
  // "AB" and reads "0xAB" with its prefix. Decimal and octal digits never fall between 'a' and 'f'
  // and are copied as they are.
  for (char* p = buf; p != r.ptr; ++p) out += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
}

// Stops at the first hit; an empty list gives false.
template <class F>
bool any_of(const std::vector<Expression>& list, F f) {
  for (const auto& e : list) {
    if (f(e)) return true;
  }
  return false;
}

// Declared ahead because the overload for optional parts and atom_contains both call it before its
// body appears, and it calls them in turn.
bool contains(const Expression& e);

// A part that was not written, such as a missing ELSE or slice bound, counts as holding no
// parenthesis.
bool contains(const std::optional<Box<Expression>>& e) { return e && contains(**e); }

// The final catch-all answers false for each atom kind not named here. That covers leaves such as
// variables and literals, but also pattern comprehensions, pattern predicates and subqueries,
// whose insides are not searched; the printer has no text for those anyway. A new atom kind with
// child expressions needs its own case, as the compiler will not ask for one.
bool atom_contains(const Atom& atom) {
  return std::visit(Overloaded{
                        [](const syntax::Parenthesized&) { return true; },
                        [](const syntax::ListLiteral& x) {
                          // all_items tests whether a predicate holds for the items, so both the
                          // predicate and the result are negated to ask whether some item contains
                          // a parenthesis.
                          return !x.all_items([](const Expression& e) { return !contains(e); });
                        },
                        [](const syntax::MapLiteral& x) {
                          for (const auto& entry : x.entries) {
                            if (contains(entry.value)) return true;
                          }
                          return false;
                        },
                        [](const syntax::CaseExpression& x) {
                          for (const auto& alternative : x.alternatives) {
                            // Both halves of an alternative are dereferenced unchecked and must be
                            // present; the subject and ELSE below may be absent.
                            if (contains(*alternative.when) || contains(*alternative.then)) return true;
                          }
                          return contains(x.subject) || contains(x.otherwise);
                        },
                        [](const syntax::ListComprehension& x) {
                          return contains(*x.filter.list) || contains(x.filter.where) || contains(x.projection);
                        },
                        // none() is analysed as all() over the negation.
                        [](const syntax::Quantifier& x) {
                          // The kind alone decides for none(); the other quantifiers count only
                          // when their list or condition holds a hit.
                          return x.kind == syntax::QuantifierKind::None || contains(*x.filter.list) ||
                                 contains(x.filter.where);
                        },
                        [](const syntax::FunctionInvocation& x) {
                          // The brackets of the call itself do not count: size(l) gives false,
                          // size((l)) gives true.
                          return any_of(x.arguments, [](auto& e) { return contains(e); });
                        },
                        [](const auto&) { return false; },
                    },
                    atom.node);
}

// Nested expressions, those inside atoms included, come back through this function, so guarding
// the recursion here covers each level of a deeply nested query. The visitor has no catch-all, so
// a new node kind fails to compile until it is handled.
bool contains(const Expression& e) {
  return guarded_recursion([&] {
    return std::visit(Overloaded{
                          [](const syntax::InfixOperation& x) { return contains(*x.left) || contains(*x.right); },
                          [](const syntax::PrefixOperation& x) { return contains(*x.operand); },
                          [](const syntax::NullTest& x) { return contains(*x.operand); },
                          [](const syntax::LabelTest& x) { return contains(*x.base); },
                          [](const syntax::Accessor& x) {
                            // Base and postfix part are both searched: a[(i)] is a hit through its
                            // index and (a).k through its base, while a property key holds no
                            // expression.
                            return contains(*x.base) ||
                                   std::visit(Overloaded{
                                                  [](const syntax::Accessor::Index& i) { return contains(*i.index); },
                                                  [](const syntax::Accessor::Slice& s) {
                                                    return contains(s.from) || contains(s.to);
                                                  },
                                                  [](const syntax::Accessor::PropertyLookup&) { return false; },
                                              },
                                              x.form);
                          },
                          [](const Box<Atom>& x) { return atom_contains(*x); },
                      },
                      e.node);
  });
}

// Appends the source form of an expression; false when it has none.
class ParsedPrinter {
 public:
  // Text is appended to the caller's string, which is neither copied nor cleared and must outlive
  // the printer.
  ParsedPrinter(std::string& out, FloatForm floats) : out_(out), floats_(floats) {}

  // Writes the pieces in source order and stops at the first one without text, leaving what came
  // before in out_. No brackets are added for precedence; grouping shows only where the tree has a
  // Parenthesized atom. For (a + b) * c the left side prints "(a + b)", then come " * " and "c".
  bool expression(const Expression& e) {
    return guarded_recursion([&] {
      return std::visit(Overloaded{
                            [&](const syntax::InfixOperation& x) {
                              if (!expression(*x.left)) return false;
                              out_ += infix_text(x.op);
                              return expression(*x.right);
                            },
                            [&](const syntax::PrefixOperation& x) {
                              out_ += prefix_text(x.op);
                              return expression(*x.operand);
                            },
                            [&](const syntax::NullTest& x) {
                              if (!expression(*x.operand)) return false;
                              out_ += x.negated ? " IS NOT NULL" : " IS NULL";
                              return true;
                            },
                            [&](const syntax::LabelTest& x) {
                              if (!expression(*x.base)) return false;
                              // Labels follow one another without spaces, as in n:A:B.
                              for (const auto& label : x.labels) {
                                out_ += ':';
                                out_ += label.text;
                              }
                              return true;
                            },
                            [&](const syntax::Accessor& x) { return accessor(x); },
                            [&](const Box<Atom>& x) { return atom(*x); },
                        },
                        e.node);
    });
  }

 private:
  bool accessor(const syntax::Accessor& x) {
    if (!expression(*x.base)) return false;
    return std::visit(Overloaded{
                          [&](const syntax::Accessor::Index& i) {
                            out_ += '[';
                            if (!expression(*i.index)) return false;
                            out_ += ']';
                            return true;
                          },
                          [&](const syntax::Accessor::Slice& s) {
                            out_ += '[';
                            // A missing bound is valid and writes nothing, so l[1..] and l[..]
                            // both print; only a bound that is present but has no text fails.
                            if (s.from && !expression(**s.from)) return false;
                            out_ += "..";
                            if (s.to && !expression(**s.to)) return false;
                            out_ += ']';
                            return true;
                          },
                          [&](const syntax::Accessor::PropertyLookup& p) {
                            out_ += '.';
                            // The key is appended as the tree holds it, with no quoting added.
                            out_ += p.property.text;
                            return true;
                          },
                      },
                      x.form);
  }

  bool list(const std::vector<Expression>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ", ";
      if (!expression(items[i])) return false;
    }
    return true;
  }

  bool atom(const Atom& a) {
    // Unlike atom_contains, this visitor names each atom kind, so adding one forces a choice
    // between giving it text and returning false.
    return std::visit(Overloaded{
                          [&](const syntax::Literal& x) { return literal(x); },
                          [&](const syntax::ListLiteral& x) {
                            out_ += '[';
                            bool first = true;
                            const bool spelled = x.all_items([&](const Expression& item) {
                              // all_items passes no index, so a flag tells the first item apart:
                              // exchange returns its old value and clears it, which puts a
                              // separator before the second item and later ones only.
                              if (!std::exchange(first, false)) out_ += ", ";
                              return expression(item);
                            });
                            if (!spelled) return false;
                            out_ += ']';
                            return true;
                          },
                          [&](const syntax::MapLiteral& x) {
                            out_ += '{';
                            for (std::size_t i = 0; i < x.entries.size(); ++i) {
                              if (i > 0) out_ += ", ";
                              out_ += x.entries[i].key.text;
                              out_ += ": ";
                              if (!expression(x.entries[i].value)) return false;
                            }
                            out_ += '}';
                            return true;
                          },
                          [&](const syntax::Parameter& x) {
                            out_ += '$';
                            out_ += x.name;
                            return true;
                          },
                          [&](const syntax::CountStar&) {
                            out_ += "count(*)";
                            return true;
                          },
                          [&](const syntax::Parenthesized& x) {
                            // The only place where grouping brackets are written. Each pair is its
                            // own node, so ((a)) keeps both.
                            out_ += '(';
                            if (!expression(*x.inner)) return false;
                            out_ += ')';
                            return true;
                          },
                          [&](const syntax::FunctionInvocation& x) {
                            // Each namespace part brings its own dot, so parts a and b with name f
                            // give "a.b.f(", and a plain name gets no dot.
                            for (const auto& part : x.name.namespace_parts) {
                              out_ += part.text;
                              out_ += '.';
                            }
                            out_ += x.name.name.text;
                            out_ += '(';
                            if (x.distinct) out_ += "DISTINCT ";
                            if (!list(x.arguments)) return false;
                            out_ += ')';
                            return true;
                          },
                          [&](const syntax::Variable& x) {
                            out_ += x.name.text;
                            return true;
                          },
                          // CASE, pattern comprehensions, pattern predicates
                          // and subqueries have no printed form.
                          [](const syntax::CaseExpression&) { return false; },
                          [&](const syntax::ListComprehension& x) {
                            out_ += '[';
                            if (!filter(x.filter)) return false;
                            // The projection is optional: [x IN l | x.k] has one, while [x IN l
                            // WHERE p] ends after the filter.
                            if (x.projection) {
                              out_ += " | ";
                              if (!expression(**x.projection)) return false;
                            }
                            out_ += ']';
                            return true;
                          },
                          [](const Box<syntax::PatternComprehension>&) { return false; },
                          [&](const syntax::Quantifier& x) {
                            out_ += quantifier_text(x.kind);
                            out_ += '(';
                            if (!filter(x.filter)) return false;
                            out_ += ')';
                            return true;
                          },
                          [](const Box<syntax::RelationshipsPattern>&) { return false; },
                          [](const syntax::ExistentialSubquery&) { return false; },
                      },
                      a.node);
  }

  // x IN list [WHERE p]
  bool filter(const syntax::FilterExpression& f) {
    out_ += f.variable.text;
    out_ += " IN ";
    if (!expression(*f.list)) return false;
    // A filter without WHERE is complete, hence true and not a failure.
    if (!f.where) return true;
    out_ += " WHERE ";
    return expression(**f.where);
  }

  // Only the kind is known here, so the keyword comes out in lower case whatever the query used.
  static std::string_view quantifier_text(syntax::QuantifierKind kind) {
    switch (kind) {
      case syntax::QuantifierKind::All: return "all";
      case syntax::QuantifierKind::Any: return "any";
      case syntax::QuantifierKind::None: return "none";
      case syntax::QuantifierKind::Single: return "single";
    }
    return "";
  }

  // Only a float can fail here; the other literals have a text for each value.
  bool literal(const syntax::Literal& l) {
    return std::visit(Overloaded{
                          [&](bool b) {
                            out_ += b ? "true" : "false";
                            return true;
                          },
                          [&](const syntax::NullLiteral&) {
                            out_ += "null";
                            return true;
                          },
                          [&](const syntax::StringLiteral& s) {
                            append_quoted(out_, s.text);
                            return true;
                          },
                          [&](const syntax::IntegerLiteral& i) {
                            append_integer(out_, i);
                            return true;
                          },
                          [&](const syntax::FloatLiteral& f) { return append_float(out_, f.value, floats_); },
                      },
                      l.value);
  }

  std::string& out_;
  // Fixed for the printer's lifetime, so literals at any depth are spelled in the same form.
  FloatForm floats_;
};

}  // namespace

std::string_view infix_operator_text(syntax::InfixOperator op) {
  // The result is a slice of a string literal in infix_text, so it stays valid for the whole run.
  // Only outer spaces go: " STARTS WITH " keeps the one in the middle. The empty checks in the
  // loops matter for the fallback " ", which is used up completely.
  std::string_view text = infix_text(op);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool contains_parenthesis(const syntax::Expression& expression) { return contains(expression); }

namespace {

std::optional<std::string> print_parsed(const syntax::Expression& expression, FloatForm floats) {
  std::string out;
  // The string is local, so a failure part-way never hands partial text to the caller.
  if (!ParsedPrinter(out, floats).expression(expression)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> print_parsed_expr(const syntax::Expression& expression) {
  // Differs from quoted_parsed_expr for float literals only: x * 2.0 becomes "x * 2" here and "x *
  // 2.0" there.
  return print_parsed(expression, FloatForm::Plain);
}

std::optional<std::string> quoted_parsed_expr(const syntax::Expression& expression) {
  return print_parsed(expression, FloatForm::Float);
}

std::optional<std::string> derived_column_name(const syntax::Expression& parsed) {
  // An empty result has two causes the caller cannot tell apart: no parenthesis was found, or one
  // was found but the item cannot be printed. CASE WHEN (a) THEN 1 END passes this test and then
  // gets no text from the printer.
  if (!contains_parenthesis(parsed)) return std::nullopt;
  return print_parsed_expr(parsed);
}

}  // namespace nuxo::ql::analyzer
