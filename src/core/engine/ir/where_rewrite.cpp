/*
 * Rebuilds an expression or clause as a new tree and leaves the input untouched. The free
 * functions at the end wrap a Rewriter around the caller's context; its expr() dispatches on the
 * node's kind to a node() overload, which sends the children it rewrites back through expr().
 * Function calls may take a detour through rewrite_where_call, whose replacement goes through
 * expr() again, and the clauses of a subquery go through clause(), which returns to expr() for the
 * expressions they hold. The context is the one shared state and is only read.
 */
#include "core/engine/ir/where_rewrite.h"

#include <utility>
#include <variant>

#include "core/engine/ir/arith_folding.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using qa::ExprE;

// The fixed relationship count of the path variable `expr`, if any.
std::optional<std::int64_t> fixed_path_length(const ExprE& expr, const WhereRewriteContext& context) {
  // Matches a bare variable only; an alias around it is not looked through.
  const auto* var = std::get_if<qa::VarE>(&expr.node);
  if (!var) return std::nullopt;
  auto slot = context.path_index.find(var->name);
  // Guards the index below: a negative slot would wrap to a huge value in the cast, and a slot
  // past the end would read outside the vector. An unknown name or such a slot means no fixed
  // length, and the call stays a call.
  if (slot == context.path_index.end() || slot->second < 0 ||
      static_cast<std::size_t>(slot->second) >= context.path_lengths.size()) {
    return std::nullopt;
  }
  // With path_lengths {2, nothing}, a path in slot 0 gives 2, while one in slot 1 gives nothing
  // and its length is left to be computed per row.
  return context.path_lengths[static_cast<std::size_t>(slot->second)];
}

class Rewriter {
 public:
  explicit Rewriter(const WhereRewriteContext& context) : c_(context) {}

  ExprE expr(const ExprE& e) const {
    // Overloads of node() recurse through here and not into each other, so that every nesting
    // level passes the stack guard; a direct call between them would leave deep expressions
    // unguarded.
    return ql::guarded_recursion([&] { return std::visit([&](const auto& x) { return node(e, x); }, e.node); });
  }

  std::optional<qa::Where> where(const std::optional<qa::Where>& w) const {
    if (!w) return std::nullopt;
    return qa::Where{expr(w->expr)};
  }

  std::vector<ExprE> all(const std::vector<ExprE>& items) const {
    std::vector<ExprE> out;
    out.reserve(items.size());
    for (const ExprE& item : items) out.push_back(expr(item));
    return out;
  }

  // Rewrites the expressions a clause holds and copies its patterns as they are, so an expression
  // inside a pattern's own properties is not folded.
  qa::Clause clause(const qa::Clause& c) const {
    auto match = [&](const qa::Match& m) { return qa::Match{m.pattern, where(m.where_)}; };
    auto order = [&](const std::vector<qa::OrderBy>& keys) {
      std::vector<qa::OrderBy> out;
      for (const qa::OrderBy& key : keys) out.push_back(qa::OrderBy{expr(key.expr), key.order});
      return out;
    };
    auto skip = [&](const std::optional<qa::Skip>& s) -> std::optional<qa::Skip> {
      if (!s) return std::nullopt;
      return qa::Skip{expr(s->expr)};
    };
    auto limit = [&](const std::optional<qa::Limit>& l) -> std::optional<qa::Limit> {
      if (!l) return std::nullopt;
      return qa::Limit{expr(l->expr)};
    };
    // The arms name each clause type without a catch-all, so a clause type added to the variant
    // has to be given an arm before this compiles.
    return std::visit(
        ql::Overloaded{
            [&](const qa::Match& x) { return qa::Clause{match(x)}; },
            [&](const qa::OptionalMatch& x) { return qa::Clause{qa::OptionalMatch{match(x.match_)}}; },
            [&](const qa::MandatoryMatch& x) { return qa::Clause{qa::MandatoryMatch{match(x.match_)}}; },
            [&](const qa::Create& x) { return qa::Clause{x}; },
            [&](const qa::Merge& x) {
              return qa::Clause{qa::Merge{x.pattern, all(x.on_create_set), all(x.on_match_set)}};
            },
            [&](const qa::Set& x) { return qa::Clause{qa::Set{all(x.items)}}; },
            [&](const qa::With& x) {
              return qa::Clause{
                  qa::With{all(x.exprs), x.distinct, where(x.where_), order(x.order_by), skip(x.skip), limit(x.limit)}};
            },
            [&](const qa::Return& x) {
              return qa::Clause{qa::Return{all(x.exprs), x.distinct, order(x.order_by), skip(x.skip), limit(x.limit)}};
            },
            [&](const qa::Unwind& x) { return qa::Clause{qa::Unwind{expr(x.expr), x.as_var}}; },
            [&](const qa::FulltextQueryNodes& x) {
              // Copied whole first, then the expression fields are overwritten, so that the fields
              // not named here carry over unchanged.
              qa::FulltextQueryNodes out = x;
              out.index_name = expr(x.index_name);
              out.query = expr(x.query);
              if (x.limit) out.limit = expr(*x.limit);
              out.where_ = where(x.where_);
              return qa::Clause{std::move(out)};
            },
            [&](const qa::VectorQueryNodes& x) {
              qa::VectorQueryNodes out = x;
              out.index_name = expr(x.index_name);
              out.k = expr(x.k);
              out.query = expr(x.query);
              out.where_ = where(x.where_);
              return qa::Clause{std::move(out)};
            },
            [&](const qa::Delete& x) { return qa::Clause{qa::Delete{all(x.exprs)}}; },
            [&](const qa::DetachDelete& x) { return qa::Clause{qa::DetachDelete{all(x.exprs)}}; },
        },
        c.node);
  }

 private:
  template <class Op>
  ExprE operands(const Op& x) const {
    return Op{x.op, all(x.operands)};
  }

  ExprE node(const ExprE&, const qa::FunctionE& x) const {
    // A DISTINCT call is neither replaced nor looked up; just its arguments are rewritten.
    if (!x.distinct) {
      // Handled ahead of the registry, so a fixed length is found even if the lookup would give
      // nothing. For a path of two relationships, length(p) becomes the literal 2.
      if (types::ascii_iequals(x.name, "length") && x.args.size() == 1) {
        if (std::optional<std::int64_t> length = fixed_path_length(x.args[0], c_)) return qa::ValueE{IntV{*length}};
      }
      if (const ScalarFunction* fn = lookup_scalar_function(c_.registry, x.name)) {
        // The arguments go in as written, before their own rewrite. In coalesce(1 + 2, 4) the
        // first one is still arithmetic at this point, so the call is declined and only its
        // arguments are folded afterwards.
        auto replaced = rewrite_where_call(*fn, x.args, c_);
        // The first test drops a refusal, the second a declined call; both fall through to the
        // plain copy, so a wrong argument count is not reported from here. The replacements are
        // literals, so rewriting them again ends at once.
        if (replaced && *replaced) return expr(**replaced);
      }
    }
    return qa::FunctionE{x.name, all(x.args), x.distinct};
  }
  ExprE node(const ExprE&, const qa::ArithmeticE& x) const {
    // Operands come first because folding needs literals: with length(p) fixed at 2, length(p) + 1
    // turns into 2 + 1 and can then fold to 3. When fold_const_arith gives nothing, the node keeps
    // its rewritten operands.
    ExprE rewritten = qa::ArithmeticE{x.op, all(x.operands)};
    if (std::optional<PrimV> folded = fold_const_arith(rewritten)) return qa::ValueE{std::move(*folded)};
    return rewritten;
  }
  ExprE node(const ExprE&, const qa::StringOpE& x) const { return operands(x); }
  ExprE node(const ExprE&, const qa::ListOpE& x) const { return operands(x); }
  ExprE node(const ExprE&, const qa::ComparisonOpE& x) const { return operands(x); }
  ExprE node(const ExprE& e, const qa::BooleanOpE& x) const {
    switch (x.op) {
      case qa::BooleanOp::And:
      case qa::BooleanOp::Or:
      case qa::BooleanOp::Xor:
      case qa::BooleanOp::Not:
        return operands(x);
      // Returned whole, operands included, so calls and arithmetic under these four operators are
      // not folded.
      case qa::BooleanOp::In:
      case qa::BooleanOp::StartsWith:
      case qa::BooleanOp::EndsWith:
      case qa::BooleanOp::Contains:
        return e;
    }
    // Reached only by a value outside the enumerators; the node is then kept as it is.
    return e;
  }
  ExprE node(const ExprE&, const qa::AliasE& x) const { return qa::AliasE{expr(*x.expr), x.name}; }
  ExprE node(const ExprE&, const qa::CaseE& x) const {
    // Shared by both CASE forms: the first member of an arm is a value compared with the test in
    // the simple form and a predicate in the general one, and it is rewritten alike.
    auto arms = [&](const std::vector<qa::When>& when) {
      std::vector<qa::When> out;
      for (const qa::When& arm : when) out.push_back(qa::When{expr(arm.predicate_or_value), expr(*arm.result)});
      return out;
    };
    return std::visit(ql::Overloaded{
                          [&](const qa::SCase& c) -> ExprE {
                            return qa::CaseE{qa::SCase{expr(*c.test), arms(c.when), expr(*c.else_)}};
                          },
                          [&](const qa::GCase& c) -> ExprE { return qa::CaseE{qa::GCase{arms(c.when), expr(*c.else_)}}; },
                      },
                      x.form);
  }
  ExprE node(const ExprE& e, const qa::GeneralOpE& x) const {
    auto bound = [&](const qa::RangeBound& b) -> qa::RangeBound {
      // Only a bound that is present holds an expression; the other kind is copied, so an open end
      // of a slice stays open.
      if (const auto* present = std::get_if<qa::Bound>(&b)) return qa::Bound{expr(*present->expr)};
      return b;
    };
    // The assignment forms and the removal of labels return the node unchanged, so the right side
    // of a SET assignment is not folded even though clause() passes SET items through here.
    return std::visit(ql::Overloaded{
                          [&](const qa::PlusPrime& o) -> ExprE {
                            return qa::GeneralOpE{qa::PlusPrime{expr(*o.lhs), expr(*o.rhs)}};
                          },
                          [&](const qa::PropertyAccess& o) -> ExprE {
                            return qa::GeneralOpE{qa::PropertyAccess{expr(*o.object), expr(*o.key)}};
                          },
                          [&](const qa::ListAccess& o) -> ExprE {
                            return qa::GeneralOpE{qa::ListAccess{expr(*o.list), expr(*o.index)}};
                          },
                          [&](const qa::ListSlice& o) -> ExprE {
                            return qa::GeneralOpE{
                                qa::ListSlice{expr(*o.list), qa::Range{bound(o.range.start), bound(o.range.end)}}};
                          },
                          [&](const qa::AddLabels& o) -> ExprE {
                            return qa::GeneralOpE{qa::AddLabels{expr(*o.target), o.labels}};
                          },
                          [&](const qa::Assign&) { return e; },
                          [&](const qa::PlusAssign&) { return e; },
                          [&](const qa::RemoveLabels&) { return e; },
                      },
                      x.op);
  }
  ExprE node(const ExprE&, const qa::PatternComprehensionE& x) const {
    const qa::PatternComprehension& c = *x.comprehension;
    // The path variable and the pattern are copied; the filter and the projected expression are
    // the parts that get rewritten.
    return qa::PatternComprehensionE{qa::PatternComprehension{c.var_assign, c.pattern, where(c.where_), expr(*c.expr)}};
  }
  ExprE node(const ExprE&, const qa::ExistentialSubqueryE& x) const {
    return std::visit(ql::Overloaded{
                          [&](const qa::ExistentialPatternWhere& f) -> ExprE {
                            return qa::ExistentialSubqueryE{
                                qa::ExistentialSubquery{qa::ExistentialPatternWhere{f.pattern, where(f.where_)}}};
                          },
                          [&](const qa::RegularQuery& q) -> ExprE {
                            std::vector<qa::Clause> clauses;
                            // Closes the recursion from expressions to clauses and back. Clauses
                            // keep their order, and the outer context serves the inner ones too.
                            for (const qa::Clause& c : q.clauses) clauses.push_back(clause(c));
                            return qa::ExistentialSubqueryE{qa::ExistentialSubquery{qa::RegularQuery{std::move(clauses)}}};
                          },
                      },
                      x.subquery->form);
  }
  // Copied as they stand.
  ExprE node(const ExprE& e, const qa::ValueE&) const { return e; }
  ExprE node(const ExprE& e, const qa::VarE&) const { return e; }
  ExprE node(const ExprE& e, const qa::ParameterE&) const { return e; }
  ExprE node(const ExprE& e, const qa::ErrorE&) const { return e; }
  ExprE node(const ExprE& e, const qa::ListE&) const { return e; }
  ExprE node(const ExprE& e, const qa::MapE&) const { return e; }
  ExprE node(const ExprE& e, const qa::ListComprehensionE&) const { return e; }
  ExprE node(const ExprE& e, const qa::PatternPredicateE&) const { return e; }

  // Held by reference, so the context must outlive the Rewriter; the functions below use a
  // temporary one that ends with the call.
  const WhereRewriteContext& c_;
};

}  // namespace

Result<std::optional<ExprE>, std::string> rewrite_where_call(const ScalarFunction& fn,
                                                                    const std::vector<ExprE>& args,
                                                                    const WhereRewriteContext& context) {
  using R = Result<std::optional<ExprE>, std::string>;
  // Comes before the switch because the Length case reads args[0] and relies on the count having
  // been checked.
  if (std::optional<std::string> bad = check_scalar_arg_count(fn, args.size())) return Err(std::move(*bad));
  switch (fn.id) {
    case ScalarFunctionId::Coalesce: {
      // All arguments must be literals before one is picked: coalesce(1, n.x) is declined although
      // its first argument already decides the result.
      for (const ExprE& arg : args) {
        if (!std::holds_alternative<qa::ValueE>(arg.node)) return R(std::optional<ExprE>());
      }
      // The first literal that is not null wins, so coalesce(null, 2, 3) gives 2; coalesce(null,
      // null) runs through the loop and gives the null literal below.
      for (const ExprE& arg : args) {
        if (!std::holds_alternative<NullV>(std::get<qa::ValueE>(arg.node).value)) return R(std::optional<ExprE>(arg));
      }
      return R(std::optional<ExprE>(ExprE(qa::ValueE{NullV{}})));
    }
    // The same answer the Rewriter finds before its lookup, given here for those who call this
    // function directly.
    case ScalarFunctionId::Length:
      if (std::optional<std::int64_t> length = fixed_path_length(args[0], context)) {
        return R(std::optional<ExprE>(ExprE(qa::ValueE{IntV{*length}})));
      }
      return R(std::optional<ExprE>());
    // Declined even over literals, so ceil(1.5) stays a call. The ids are listed without a
    // default, which lets a compiler warn about an enumerator that has no case.
    case ScalarFunctionId::Id:
    case ScalarFunctionId::Type:
    case ScalarFunctionId::Nodes:
    case ScalarFunctionId::Relationships:
    case ScalarFunctionId::Ceil:
    case ScalarFunctionId::Round:
    case ScalarFunctionId::ToInteger:
    case ScalarFunctionId::ToFloat:
    case ScalarFunctionId::ToBoolean:
    case ScalarFunctionId::ToString:
    case ScalarFunctionId::Lower:
    case ScalarFunctionId::Trim:
    case ScalarFunctionId::Substring:
    case ScalarFunctionId::Rand:
    case ScalarFunctionId::Sqrt:
    case ScalarFunctionId::VectorSimilarityCosine:
    case ScalarFunctionId::Head:
    case ScalarFunctionId::Last:
    case ScalarFunctionId::Tail:
    case ScalarFunctionId::Reverse:
    case ScalarFunctionId::Labels:
    case ScalarFunctionId::Properties:
    case ScalarFunctionId::Keys:
      return R(std::optional<ExprE>());
  }
  return R(std::optional<ExprE>());
}

ExprE lower_where_expr_tree(const ExprE& expr, const WhereRewriteContext& context) {
  return Rewriter(context).expr(expr);
}

qa::Clause rewrite_clause(const qa::Clause& clause, const WhereRewriteContext& context) {
  return Rewriter(context).clause(clause);
}

std::vector<qa::Clause> rewrite_clause_list(const std::vector<qa::Clause>& clauses,
                                            const WhereRewriteContext& context) {
  // One clause out for each clause in, in the same order.
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  for (const qa::Clause& c : clauses) out.push_back(rewrite_clause(c, context));
  return out;
}

}  // namespace nuxo::core
