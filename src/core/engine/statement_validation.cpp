/*
 * Walks a compiled statement and returns the first refusal it meets. Two things are refused: an
 * operand known not to be boolean where AND, OR, XOR, NOT or a WHERE needs one, and a pattern
 * comprehension used anywhere but as the argument of size. Validator descends from clauses through
 * patterns and projections to expressions, and from an EXISTS subquery back to clauses. Every
 * helper hands back a Checked and stops at the first failure, so the order of the calls decides
 * which refusal the user sees.
 */
#include "core/engine/statement_validation.h"

#include <string_view>
#include <vector>

#include "core/engine/engine_messages.h"
#include "ql/analyzer/boolean_operand.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using ql::Overloaded;
using Checked = Status<QueryError>;

// A boolean position holding an operand whose value is known not to be a
// boolean (or null).
Checked check_boolean_operand(std::string_view word, const qa::ExprE& e) {
  // Only certain mismatches are refused here; an operand whose type cannot be told in advance
  // passes.
  if (!qa::certainly_not_boolean(e)) return {};
  // Aliases are peeled off so that the message quotes the operand itself.
  const qa::ExprE* operand = &e;
  while (const auto* alias = std::get_if<qa::AliasE>(&operand->node)) operand = &*alias->expr;
  return Err(QueryError::invalid_query(msg::non_boolean_operand(word, ql::analyzer::cypher_text(*operand))));
}

// Holds no state, so one instance can check any number of clause lists, and the helpers can call
// each other freely.
class Validator {
 public:
  Checked clause(const qa::Clause& c) {
    return std::visit(Overloaded{
                          [&](const qa::Match& x) { return match(x); },
                          [&](const qa::OptionalMatch& x) { return match(x.match_); },
                          [&](const qa::MandatoryMatch& x) { return match(x.match_); },
                          [&](const qa::Create& x) { return patterns(x.patterns); },
                          [&](const qa::Merge& x) -> Checked {
                            // ON CREATE items are checked before ON MATCH items, whichever the
                            // query wrote first.
                            if (auto s = elements(x.pattern.pattern); !s) return s;
                            if (auto s = all(x.on_create_set); !s) return s;
                            return all(x.on_match_set);
                          },
                          [&](const qa::Set& x) { return all(x.items); },
                          [&](const qa::With& x) -> Checked {
                            if (auto s = all(x.exprs); !s) return s;
                            // The WHERE is checked ahead of ORDER BY, SKIP and LIMIT, although
                            // Cypher writes it after them. When both are wrong, the WHERE is the
                            // one reported.
                            if (auto s = where(x.where_); !s) return s;
                            return projection_tail(x.order_by, x.skip, x.limit);
                          },
                          [&](const qa::Return& x) -> Checked {
                            if (auto s = all(x.exprs); !s) return s;
                            return projection_tail(x.order_by, x.skip, x.limit);
                          },
                          [&](const qa::Unwind& x) { return expr(x.expr); },
                          // The procedure clauses' expressions are not
                          // boolean positions.
                          [&](const qa::FulltextQueryNodes& x) -> Checked {
                            if (auto s = expr(x.index_name); !s) return s;
                            if (auto s = expr(x.query); !s) return s;
                            if (x.limit) {
                              if (auto s = expr(*x.limit); !s) return s;
                            }
                            // Uses expr and not where, so a non-boolean condition is not refused
                            // as such, while an AND or NOT inside it still has its operands
                            // checked by visit.
                            return x.where_ ? expr(x.where_->expr) : Checked{};
                          },
                          [&](const qa::VectorQueryNodes& x) -> Checked {
                            if (auto s = expr(x.index_name); !s) return s;
                            if (auto s = expr(x.k); !s) return s;
                            if (auto s = expr(x.query); !s) return s;
                            return x.where_ ? expr(x.where_->expr) : Checked{};
                          },
                          [&](const qa::Delete& x) { return all(x.exprs); },
                          [&](const qa::DetachDelete& x) { return all(x.exprs); },
                      },
                      c.node);
  }

  // Serves the top-level lists as well as the body of an EXISTS that holds a full query.
  Checked clauses(const std::vector<qa::Clause>& list) {
    for (const auto& c : list) {
      if (auto s = clause(c); !s) return s;
    }
    return {};
  }

  // Operands are validated before their own operator is checked, the left
  // before the right.
  Checked expr(const qa::ExprE& e) {
    // Nested expressions come back through here and not straight to visit, so each level of
    // nesting passes the stack guard. A new case in visit should recurse through expr or a helper
    // that does.
    return ql::guarded_recursion([&] { return visit(e); });
  }

 private:
  Checked visit(const qa::ExprE& e) {
    return std::visit(
        Overloaded{
            [&](const qa::StringOpE& x) { return all(x.operands); },
            [&](const qa::ListOpE& x) { return all(x.operands); },
            [&](const qa::ValueE&) { return Checked{}; },
            [&](const qa::ListE& x) { return all(x.items); },
            [&](const qa::ListComprehensionE& x) -> Checked {
              // The source list comes first, then the condition, then the transform. The last two
              // are optional, as in [x IN xs].
              if (auto s = expr(*x.iterator.expression); !s) return s;
              if (x.condition) {
                if (auto s = boolean_position("WHERE", **x.condition); !s) return s;
              }
              return x.transform ? expr(**x.transform) : Checked{};
            },
            [&](const qa::PatternComprehensionE&) -> Checked {
              // Reached whenever a pattern comprehension is met as an ordinary value. The
              // permitted use never gets here, because the function case takes it out of the
              // call's arguments first.
              return Err(QueryError::invalid_query(std::string(msg::kPatternComprehensionValue)));
            },
            [&](const qa::CaseE& x) {
              return std::visit(Overloaded{
                                    [&](const qa::SCase& c) -> Checked {
                                      // The simple form, CASE x WHEN 1 THEN ..., has a test
                                      // expression to check before its branches; the general form
                                      // below has none.
                                      if (auto s = expr(*c.test); !s) return s;
                                      if (auto s = whens(c.when); !s) return s;
                                      return expr(*c.else_);
                                    },
                                    [&](const qa::GCase& c) -> Checked {
                                      if (auto s = whens(c.when); !s) return s;
                                      return expr(*c.else_);
                                    },
                                },
                                x.form);
            },
            [&](const qa::AliasE& x) { return expr(*x.expr); },
            [&](const qa::ComparisonOpE& x) { return all(x.operands); },
            [&](const qa::BooleanOpE& x) -> Checked {
              // Operands first, so the innermost mismatch is reported: in (1 AND true) OR 2 the
              // complaint is about the 1 under AND, not the 2 under OR.
              if (auto s = all(x.operands); !s) return s;
              const std::string_view word = boolean_word(x.op);
              // IN and the string predicates take operands of other types, so their own operands
              // are not held to be boolean.
              if (word.empty()) return {};
              for (const auto& operand : x.operands) {
                if (auto s = check_boolean_operand(word, operand); !s) return s;
              }
              return {};
            },
            [&](const qa::ArithmeticE& x) { return all(x.operands); },
            [&](const qa::VarE&) { return Checked{}; },
            [&](const qa::FunctionE& x) -> Checked {
              // Looks for the permitted comprehension before the arguments are walked; all(x.args)
              // would refuse it.
              if (const qa::PatternComprehension* counted = size_argument(x)) return comprehension(*counted);
              return all(x.args);
            },
            [&](const qa::GeneralOpE& x) { return general(x.op); },
            [&](const qa::ParameterE&) { return Checked{}; },
            [&](const qa::ErrorE&) { return Checked{}; },
            [&](const qa::MapE& x) { return entries(x.entries); },
            [&](const qa::PatternPredicateE& x) { return elements(x.pattern); },
            [&](const qa::ExistentialSubqueryE& x) {
              return std::visit(Overloaded{
                                    [&](const qa::ExistentialPatternWhere& p) -> Checked {
                                      // Pattern properties are checked before the WHERE, the same
                                      // order as for a MATCH clause.
                                      if (auto s = patterns(p.pattern); !s) return s;
                                      return where(p.where_);
                                    },
                                    [&](const qa::RegularQuery& q) { return clauses(q.clauses); },
                                },
                                x.subquery->form);
            },
        },
        e.node);
  }

  // The comprehension of size([pattern | value]), the one place a pattern
  // comprehension is built; null for any other call.
  static const qa::PatternComprehension* size_argument(const qa::FunctionE& call) {
    // The name is matched without regard to case, so SIZE([...]) qualifies. With DISTINCT or
    // another argument count the call is treated like any other and a comprehension inside it is
    // refused. The count test also protects the access to args[0] below.
    if (call.distinct || call.args.size() != 1 || !types::ascii_iequals(call.name, "size")) return nullptr;
    const auto* counted = std::get_if<qa::PatternComprehensionE>(&call.args[0].node);
    // Points into the call being visited, so it is valid only as long as that expression is.
    return counted != nullptr ? &*counted->comprehension : nullptr;
  }

  // Checks the parts of a permitted comprehension. A further comprehension inside its value is
  // refused again unless it too is the argument of size.
  Checked comprehension(const qa::PatternComprehension& c) {
    if (auto s = elements(c.pattern); !s) return s;
    if (auto s = where(c.where_); !s) return s;
    return expr(*c.expr);
  }

  // The word of a boolean operator whose operands must be boolean; empty
  // for IN and the string predicates.
  static std::string_view boolean_word(qa::BooleanOp op) {
    // The returned word does double duty: it marks the operator as one that needs booleans, and
    // check_boolean_operand puts it into the message.
    switch (op) {
      case qa::BooleanOp::And: return "AND";
      case qa::BooleanOp::Or: return "OR";
      case qa::BooleanOp::Xor: return "XOR";
      case qa::BooleanOp::Not: return "NOT";
      case qa::BooleanOp::In:
      case qa::BooleanOp::StartsWith:
      case qa::BooleanOp::EndsWith:
      case qa::BooleanOp::Contains: return "";
    }
    return "";
  }

  Checked boolean_position(std::string_view word, const qa::ExprE& e) {
    // Faults inside the expression are reported before the complaint that its result is not
    // boolean.
    if (auto s = expr(e); !s) return s;
    return check_boolean_operand(word, e);
  }

  // An absent WHERE is accepted.
  Checked where(const std::optional<qa::Where>& w) { return w ? boolean_position("WHERE", w->expr) : Checked{}; }

  // Goes left to right and stops at the first refusal; an empty list passes.
  Checked all(const std::vector<qa::ExprE>& list) {
    for (const auto& e : list) {
      if (auto s = expr(e); !s) return s;
    }
    return {};
  }

  // Only the values are walked. The key of an entry is not an expression to validate.
  Checked entries(const std::vector<qa::MapEntry>& list) {
    for (const auto& entry : list) {
      if (auto s = expr(entry.value); !s) return s;
    }
    return {};
  }

  Checked whens(const std::vector<qa::When>& list) {
    for (const auto& w : list) {
      // Both CASE forms share this list, so the field is a value to compare or a predicate. It is
      // checked as a plain expression, without the boolean test.
      if (auto s = expr(w.predicate_or_value); !s) return s;
      if (auto s = expr(*w.result); !s) return s;
    }
    return {};
  }

  // A bound that does not hold a qa::Bound has no expression and passes.
  Checked bound(const qa::RangeBound& b) {
    const auto* bound = std::get_if<qa::Bound>(&b);
    return bound != nullptr ? expr(*bound->expr) : Checked{};
  }

  // Shared by list slices and by the length range of a relationship; the start is checked before
  // the end.
  Checked range(const qa::Range& r) {
    if (auto s = bound(r.start); !s) return s;
    return bound(r.end);
  }

  // Property values, then (relationships) range bounds, element by element.
  Checked elements(const std::vector<qa::PatternElement>& list) {
    for (const auto& element : list) {
      auto s = std::visit(Overloaded{
                              [&](const qa::NodePattern& n) { return entries(n.properties); },
                              [&](const qa::RelationPattern& r) -> Checked {
                                if (auto s = entries(r.properties); !s) return s;
                                // A relationship without a length range is done once its
                                // properties have passed.
                                return r.range ? range(*r.range) : Checked{};
                              },
                          },
                          element.node);
      if (!s) return s;
    }
    return {};
  }

  // The empty patterns that statement compilation inserts as group separators have no elements and
  // pass through.
  Checked patterns(const std::vector<qa::Pattern>& list) {
    for (const auto& p : list) {
      if (auto s = elements(p.pattern); !s) return s;
    }
    return {};
  }

  Checked match(const qa::Match& m) {
    // Patterns come before the WHERE, so a faulty property value is reported ahead of a faulty
    // condition.
    if (auto s = patterns(m.pattern); !s) return s;
    return where(m.where_);
  }

  // The tail common to WITH and RETURN. Sort keys, SKIP and LIMIT are walked as plain expressions;
  // whether a limit is a number is not tested here.
  Checked projection_tail(const std::vector<qa::OrderBy>& order_by, const std::optional<qa::Skip>& skip,
                          const std::optional<qa::Limit>& limit) {
    for (const auto& o : order_by) {
      if (auto s = expr(o.expr); !s) return s;
    }
    if (skip) {
      if (auto s = expr(skip->expr); !s) return s;
    }
    return limit ? expr(limit->expr) : Checked{};
  }

  Checked general(const qa::GeneralOp& op) {
    // Checks the left operand, then the right one only if the left passed.
    auto pair = [&](const ql::Box<qa::ExprE>& a, const ql::Box<qa::ExprE>& b) -> Checked {
      if (auto s = expr(*a); !s) return s;
      return expr(*b);
    };
    return std::visit(Overloaded{
                          [&](const qa::PlusPrime& x) { return pair(x.lhs, x.rhs); },
                          [&](const qa::PropertyAccess& x) { return pair(x.object, x.key); },
                          [&](const qa::ListAccess& x) { return pair(x.list, x.index); },
                          [&](const qa::ListSlice& x) -> Checked {
                            // The list is checked before its bounds, matching the order in which
                            // xs[1..3] is written.
                            if (auto s = expr(*x.list); !s) return s;
                            return range(x.range);
                          },
                          [&](const qa::Assign& x) { return pair(x.target, x.value); },
                          [&](const qa::PlusAssign& x) { return pair(x.target, x.value); },
                          [&](const qa::AddLabels& x) { return expr(*x.target); },
                          [&](const qa::RemoveLabels& x) { return expr(*x.target); },
                      },
                      op);
  }
};

}  // namespace

Status<QueryError> validate_compiled_statement(const qa::AnalyzedStatement& statement) {
  // One validator serves all branches. A UNION is checked from its first query onwards and stops
  // at the first branch refused.
  Validator v;
  return std::visit(Overloaded{
                        [&](const qa::Query& q) { return v.clauses(q.clauses); },
                        [&](const qa::Explain& e) { return v.clauses(e.clauses); },
                        [&](const qa::Union& u) -> Checked {
                          if (auto s = v.clauses(u.first); !s) return s;
                          for (const auto& b : u.branches) {
                            if (auto s = v.clauses(b.clauses); !s) return s;
                          }
                          return {};
                        },
                        [](const auto&) { return Checked{}; },
                    },
                    statement.node);
}

}  // namespace nuxo::core
