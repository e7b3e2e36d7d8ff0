/*
 * Gives an ExprE its life cycle: building, copying, moving, freeing and comparing trees whose
 * children may hide inside patterns, clauses and subqueries. Copying and comparing recurse one
 * guarded frame per level, while freeing flattens the tree onto a work list that ChildWalk fills
 * through take_children. Both moves leave a leaf behind, and the destructor depends on this, since
 * a leaf ends the freeing at once. The operation overloads at the end build operator nodes by
 * moving their operands into a vector.
 */
#include "ql/analyzer/expression.h"

#include <cassert>
#include <utility>

#include "ql/analyzer/clause.h"
#include "ql/analyzer/pattern.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::ql::analyzer {
namespace {

// Leaves own no expression: they are freed and copied in place.
bool is_leaf(const ExprE::Node& node) {
  // These four kinds are the ones with empty handlers in ChildWalk::node, and the two lists must
  // agree: take_children and the destructor skip a leaf without looking inside it.
  return std::holds_alternative<ValueE>(node) || std::holds_alternative<VarE>(node) ||
         std::holds_alternative<ParameterE>(node) || std::holds_alternative<ErrorE>(node);
}

// Calls `f` on every expression a node owns directly: its sub-expressions,
// and the expressions inside the patterns and clauses it holds, but not
// what those expressions own in turn.
template <class F>
class ChildWalk {
 public:
  explicit ChildWalk(F& f) : f_(f) {}

  // There is no catch-all handler, so a new node kind fails to compile until it is handled here. A
  // new expression field in an existing kind does compile, and if it is not walked its subtree is
  // freed from a nested destructor call instead of the work list. The walk never enters a child
  // expression, so its own stack use does not grow with the depth of the tree.
  void node(ExprE::Node& node) {
    std::visit(Overloaded{
                   [&](StringOpE& x) { all(x.operands); },
                   [&](ListOpE& x) { all(x.operands); },
                   [&](ValueE&) {},
                   [&](ListE& x) { all(x.items); },
                   [&](ListComprehensionE& x) {
                     box(x.iterator.expression);
                     box(x.condition);
                     box(x.transform);
                   },
                   [&](PatternComprehensionE& x) {
                     // A null comprehension owns nothing and must not be dereferenced.
                     if (!x.comprehension) return;
                     elements(x.comprehension->pattern);
                     where(x.comprehension->where_);
                     box(x.comprehension->expr);
                   },
                   [&](CaseE& x) {
                     std::visit(Overloaded{
                                    [&](SCase& c) {
                                      box(c.test);
                                      whens(c.when);
                                      box(c.else_);
                                    },
                                    [&](GCase& c) {
                                      whens(c.when);
                                      box(c.else_);
                                    },
                                },
                                x.form);
                   },
                   [&](AliasE& x) { box(x.expr); },
                   [&](ComparisonOpE& x) { all(x.operands); },
                   [&](BooleanOpE& x) { all(x.operands); },
                   [&](ArithmeticE& x) { all(x.operands); },
                   [&](VarE&) {},
                   [&](FunctionE& x) { all(x.args); },
                   [&](GeneralOpE& x) { general(x.op); },
                   [&](ParameterE&) {},
                   [&](ErrorE&) {},
                   [&](MapE& x) { entries(x.entries); },
                   [&](PatternPredicateE& x) { elements(x.pattern); },
                   [&](ExistentialSubqueryE& x) {
                     if (!x.subquery) return;
                     std::visit(Overloaded{
                                    [&](ExistentialPatternWhere& p) {
                                      patterns(p.pattern);
                                      where(p.where_);
                                    },
                                    [&](RegularQuery& q) {
                                      // A subquery's clauses are not expressions, so the walk goes
                                      // through them to reach the expressions they hold.
                                      for (auto& c : q.clauses) clause(c);
                                    },
                                },
                                x.subquery->form);
                   },
               },
               node);
  }

 private:
  // `f` may move from an element but the list keeps its size, so the iteration stays valid.
  void all(std::vector<ExprE>& list) {
    for (auto& e : list) f_(e);
  }
  void box(Box<ExprE>& b) {
    // Passes the pointee, not the box: after a move the box still holds an expression, now an
    // empty leaf.
    if (b) f_(*b);
  }
  // Two kinds of absence are possible, no box at all and a null box; the second is left to the
  // overload above.
  void box(std::optional<Box<ExprE>>& b) {
    if (b) box(*b);
  }
  void expr(std::optional<ExprE>& e) {
    if (e) f_(*e);
  }
  void where(std::optional<Where>& w) {
    if (w) f_(w->expr);
  }
  void entries(std::vector<MapEntry>& list) {
    for (auto& entry : list) f_(entry.value);
  }
  void whens(std::vector<When>& list) {
    for (auto& w : list) {
      f_(w.predicate_or_value);
      box(w.result);
    }
  }
  void range(Range& r) {
    // Iterates over pointers because a braced list of the bounds themselves would hold copies, and
    // the walk would then empty the copies instead of the real bounds. Only the Bound alternative
    // carries an expression.
    for (RangeBound* b : {&r.start, &r.end}) {
      if (auto* bound = std::get_if<Bound>(b)) box(bound->expr);
    }
  }
  void general(GeneralOp& op) {
    std::visit(Overloaded{
                   [&](PlusPrime& x) {
                     box(x.lhs);
                     box(x.rhs);
                   },
                   [&](PropertyAccess& x) {
                     box(x.object);
                     box(x.key);
                   },
                   [&](ListAccess& x) {
                     box(x.list);
                     box(x.index);
                   },
                   [&](ListSlice& x) {
                     box(x.list);
                     range(x.range);
                   },
                   [&](Assign& x) {
                     box(x.target);
                     box(x.value);
                   },
                   [&](PlusAssign& x) {
                     box(x.target);
                     box(x.value);
                   },
                   [&](AddLabels& x) { box(x.target); },
                   [&](RemoveLabels& x) { box(x.target); },
               },
               op);
  }
  void elements(std::vector<PatternElement>& list) {
    // A relation with two bounded ends and two properties yields up to four calls, range before
    // properties.
    for (auto& element : list) {
      std::visit(Overloaded{
                     [&](NodePattern& n) { entries(n.properties); },
                     [&](RelationPattern& r) {
                       if (r.range) range(*r.range);
                       entries(r.properties);
                     },
                 },
                 element.node);
    }
  }
  void patterns(std::vector<Pattern>& list) {
    for (auto& p : list) elements(p.pattern);
  }
  void match(Match& m) {
    patterns(m.pattern);
    where(m.where_);
  }
  void order_by(std::vector<OrderBy>& list) {
    for (auto& o : list) f_(o.expr);
  }
  // Skip and limit have different types but both keep their expression in `expr`, so one template
  // serves them.
  template <class SkipOrLimit>
  void single(std::optional<SkipOrLimit>& s) {
    if (s) f_(s->expr);
  }
  void clause(Clause& c) {
    std::visit(Overloaded{
                   [&](Match& x) { match(x); },
                   [&](OptionalMatch& x) { match(x.match_); },
                   [&](MandatoryMatch& x) { match(x.match_); },
                   [&](Create& x) { patterns(x.patterns); },
                   [&](Merge& x) {
                     // A merge holds a single pattern, so its elements are walked directly instead
                     // of through patterns().
                     elements(x.pattern.pattern);
                     all(x.on_create_set);
                     all(x.on_match_set);
                   },
                   [&](Set& x) { all(x.items); },
                   [&](With& x) {
                     all(x.exprs);
                     where(x.where_);
                     order_by(x.order_by);
                     single(x.skip);
                     single(x.limit);
                   },
                   [&](Return& x) {
                     all(x.exprs);
                     order_by(x.order_by);
                     single(x.skip);
                     single(x.limit);
                   },
                   [&](Unwind& x) { f_(x.expr); },
                   [&](FulltextQueryNodes& x) {
                     f_(x.index_name);
                     f_(x.query);
                     expr(x.limit);
                     where(x.where_);
                   },
                   [&](VectorQueryNodes& x) {
                     f_(x.index_name);
                     f_(x.k);
                     f_(x.query);
                     where(x.where_);
                   },
                   [&](Delete& x) { all(x.exprs); },
                   [&](DetachDelete& x) { all(x.exprs); },
               },
               c.node);
  }

  // Held by reference, so the callable must outlive the walk.
  F& f_;
};

// Moves the expressions `node` owns onto `pending`, leaving empty leaves in
// their place, so that freeing `node` frees no expression.
void take_children(ExprE::Node& node, std::vector<ExprE>& pending) {
  auto take = [&](ExprE& child) {
    if (is_leaf(child.node)) return;  // freed in place, without recursion
    // `child` must not live in `pending`, because growing the vector would invalidate it. Growth
    // moves the waiting expressions only because the move constructor is noexcept; otherwise the
    // vector would copy whole trees.
    pending.push_back(std::move(child));
  };
  ChildWalk<decltype(take)>(take).node(node);
}

// Payload is named by the caller and Op is deduced. The return relies on the implicit conversion
// from a payload to ExprE.
template <class Payload, class Op>
ExprE make_operation(Op op, std::vector<ExprE> operands) {
  // The operand count must match the operator: two operands for an operator whose operand_count is
  // 1 fail here as 2 != 1. The check disappears when NDEBUG is defined.
  assert(operands.size() == operand_count(op));
  return Payload{op, std::move(operands)};
}

template <class Payload, class Op>
ExprE make_unary(Op op, ExprE operand) {
  // Filled with push_back because an initializer list has const elements, which would copy the
  // operand's whole tree.
  std::vector<ExprE> operands;
  operands.push_back(std::move(operand));
  return make_operation<Payload>(op, std::move(operands));
}

template <class Payload, class Op>
ExprE make_binary(Op op, ExprE lhs, ExprE rhs) {
  std::vector<ExprE> operands;
  operands.reserve(2);
  // Order matters: lhs becomes operand 0 and rhs operand 1.
  operands.push_back(std::move(lhs));
  operands.push_back(std::move(rhs));
  return make_operation<Payload>(op, std::move(operands));
}

}  // namespace

// Each payload is taken by value and moved in, so a caller that passes a temporary pays for no
// deep copy.
ExprE::ExprE(StringOpE v) : node(std::move(v)) {}
ExprE::ExprE(ListOpE v) : node(std::move(v)) {}
ExprE::ExprE(ValueE v) : node(std::move(v)) {}
ExprE::ExprE(ListE v) : node(std::move(v)) {}
ExprE::ExprE(ListComprehensionE v) : node(std::move(v)) {}
ExprE::ExprE(PatternComprehensionE v) : node(std::move(v)) {}
ExprE::ExprE(CaseE v) : node(std::move(v)) {}
ExprE::ExprE(AliasE v) : node(std::move(v)) {}
ExprE::ExprE(ComparisonOpE v) : node(std::move(v)) {}
ExprE::ExprE(BooleanOpE v) : node(std::move(v)) {}
ExprE::ExprE(ArithmeticE v) : node(std::move(v)) {}
ExprE::ExprE(VarE v) : node(std::move(v)) {}
ExprE::ExprE(FunctionE v) : node(std::move(v)) {}
ExprE::ExprE(GeneralOpE v) : node(std::move(v)) {}
ExprE::ExprE(ParameterE v) : node(std::move(v)) {}
ExprE::ExprE(ErrorE v) : node(std::move(v)) {}
ExprE::ExprE(MapE v) : node(std::move(v)) {}
ExprE::ExprE(PatternPredicateE v) : node(std::move(v)) {}
ExprE::ExprE(ExistentialSubqueryE v) : node(std::move(v)) {}

// Copying a node copies its children, which copy theirs: one guarded frame
// per level keeps the recursion off the end of the stack.
ExprE::ExprE(const ExprE& other)
    : node(is_leaf(other.node) ? other.node : guarded_recursion([&other] { return other.node; })) {}

// A moved-from expression is an empty VarE: a leaf that frees in place.
ExprE::ExprE(ExprE&& other) noexcept : node(std::move(other.node)) { other.node.emplace<VarE>(); }

ExprE& ExprE::operator=(const ExprE& other) {
  // The copy is complete before *this changes, so a copy that throws leaves the target intact, and
  // `other` may be a part of the tree being replaced.
  if (this != &other) *this = ExprE(other);
  return *this;
}

ExprE& ExprE::operator=(ExprE&& other) noexcept {
  if (this != &other) {
    // Keeps the old tree alive until the function returns, which matters when `other` lies inside
    // it. With e = std::move(operand 1 of e), `previous` holds the operand vector, the operand
    // moves into `node`, its slot becomes a leaf, and only then is the rest freed.
    ExprE previous(std::move(*this));  // freed by its own destructor
    node = std::move(other.node);
    // A moved-from variant keeps its alternative, so the leaf has to be set explicitly.
    other.node.emplace<VarE>();
  }
  return *this;
}

// Freeing is iterative, whatever the depth: the children wait on a local
// list and each is emptied of its own children before it is freed. The list
// is the only allocation; failing it ends the process, as the destructor is
// noexcept.
ExprE::~ExprE() {
  // Also ends the recursion: children emptied by take_children are leaves by the time their own
  // destructors run.
  if (is_leaf(node)) return;
  std::vector<ExprE> pending;
  take_children(node, pending);
  while (!pending.empty()) {
    // Moved out before take_children runs, since that call pushes onto `pending` and may
    // reallocate it. For (x + y) + 1 the root queues only x + y, as 1 is a leaf; the loop then
    // takes x + y, finds two leaves, queues nothing and stops.
    ExprE next(std::move(pending.back()));
    pending.pop_back();
    take_children(next.node, pending);
  }
}

bool operator==(const ExprE& a, const ExprE& b) {
  if (a.node.index() != b.node.index()) return false;
  // The kinds are equal at this point, so testing `a` alone is enough. Leaves compare without the
  // guard; other nodes come back here for their children.
  if (is_leaf(a.node)) return a.node == b.node;
  return guarded_recursion([&] { return a.node == b.node; });
}

// The operator's type selects the payload. String and list operators have only this two-operand
// form, while the families below also take a single operand.
ExprE operation(StringOp op, ExprE lhs, ExprE rhs) {
  return make_binary<StringOpE>(op, std::move(lhs), std::move(rhs));
}
ExprE operation(ListOp op, ExprE lhs, ExprE rhs) {
  return make_binary<ListOpE>(op, std::move(lhs), std::move(rhs));
}
ExprE operation(ComparisonOp op, ExprE operand) { return make_unary<ComparisonOpE>(op, std::move(operand)); }
ExprE operation(ComparisonOp op, ExprE lhs, ExprE rhs) {
  return make_binary<ComparisonOpE>(op, std::move(lhs), std::move(rhs));
}
ExprE operation(BooleanOp op, ExprE operand) { return make_unary<BooleanOpE>(op, std::move(operand)); }
ExprE operation(BooleanOp op, ExprE lhs, ExprE rhs) {
  return make_binary<BooleanOpE>(op, std::move(lhs), std::move(rhs));
}
ExprE operation(ArithmeticOp op, ExprE operand) { return make_unary<ArithmeticE>(op, std::move(operand)); }
ExprE operation(ArithmeticOp op, ExprE lhs, ExprE rhs) {
  return make_binary<ArithmeticE>(op, std::move(lhs), std::move(rhs));
}

}  // namespace nuxo::ql::analyzer
