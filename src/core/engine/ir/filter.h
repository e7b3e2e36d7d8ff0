#pragma once
// Filters in the IR: the filter tree IRFilter, its comparison leaf
// IRPredicate over IROperand values, full existential subqueries, and the
// placement under which block lowering keeps a deferred filter. Templates
// over the variable reference (var_ref.h); children are owned by their
// parent, and copying and freeing are safe at any depth (deep_tree.h).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/deep_tree.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/prim_value.h"
#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/clause.h"
#include "ql/support/variant_alternative.h"

namespace nuxo::core {

enum class PropOp : std::uint8_t {
  Eq, Ne, Lt, Lte, Gt, Gte,
  In, StartsWith, EndsWith, Contains,
  IsNull, IsNotNull, Exists, NotExists,  // unary: no right operand
};

template <class V>
struct IROperand {
  struct Prop { VarKind kind; V var; std::string key; };
  // Field of an UNWIND or BIND row alias; without a field, its whole value.
  struct RowField { std::string alias; std::optional<std::string> field; };
  // Whether the node variable carries the label; compared with a boolean
  // constant through Eq or Ne only.
  struct Label { V var; std::string label; };
  struct Const { PrimV value; };
  // A named column of the block's binds table.
  struct BindCol { std::string column; };
  struct Expr { IRExpr<V> expr; };
  using Variant = std::variant<Prop, RowField, Label, Const, BindCol, Expr>;

  template <ql::AlternativeOf<Variant> Alt>
  IROperand(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

// One comparison. `rhs` is absent exactly for the unary operators.
template <class V>
struct IRPredicate {
  IROperand<V> lhs;
  PropOp op;
  std::optional<IROperand<V>> rhs;
};

// A full EXISTS { ... } subquery: its analysed clauses, lowered later as a
// block of their own, and one correlation per outer variable they use.
struct IRExistsSubqueryT {
  std::vector<ql::analyzer::Clause> body;
  std::vector<IRPatternCorrelationT> correlations;
};

template <class V>
struct IRFilter {
  struct Pred { IRPredicate<V> predicate; };
  struct ExistsPattern { IRExistsPattern<V> pattern; };
  struct ExistsSubquery { IRExistsSubqueryT subquery; };
  // Flat lists: merging two conjunctions concatenates them.
  struct And { std::vector<IRFilter> children; };
  struct Or { std::vector<IRFilter> children; };
  struct Not { Box<IRFilter> child; };
  using Variant = std::variant<Pred, ExistsPattern, ExistsSubquery, And, Or, Not>;

  template <ql::AlternativeOf<Variant> Alt>
  IRFilter(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}
  IRFilter(const IRFilter& other) : node(copy_subtree(other.node)) {}
  IRFilter(IRFilter&&) noexcept = default;
  IRFilter& operator=(const IRFilter& other) {
    if (this != &other) node = copy_subtree(other.node);
    return *this;
  }
  // Moves the source out first, so that a node can take over its own child.
  IRFilter& operator=(IRFilter&& other) noexcept {
    Variant taken(std::move(other.node));
    node = std::move(taken);
    return *this;
  }
  ~IRFilter() { free_subtree(node); }

  Variant node;
};

// Where block lowering applies a deferred filter; the binding stage keeps
// the deferred filters of a block in a map keyed by placement.
struct FilterPlacement {
  // The block's WHERE over all its bindings.
  struct GlobalWhere {
    friend auto operator<=>(const GlobalWhere&, const GlobalWhere&) = default;
  };
  // The WHERE of the OPTIONAL MATCH part with this index.
  struct OptionalWhere {
    std::uint64_t part;
    friend auto operator<=>(const OptionalWhere&, const OptionalWhere&) = default;
  };
  struct PerNodeFilter {
    std::string var;
    friend auto operator<=>(const PerNodeFilter&, const PerNodeFilter&) = default;
  };
  struct PerEdgeFilter {
    std::string var;
    friend auto operator<=>(const PerEdgeFilter&, const PerEdgeFilter&) = default;
  };
  // Applied on every hop of the variable-length segment with this index.
  struct VarLenHopPredicate {
    std::int64_t segment;
    friend auto operator<=>(const VarLenHopPredicate&, const VarLenHopPredicate&) = default;
  };
  using Variant = std::variant<GlobalWhere, OptionalWhere, PerNodeFilter, PerEdgeFilter, VarLenHopPredicate>;

  template <ql::AlternativeOf<Variant> Alt>
  FilterPlacement(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  friend auto operator<=>(const FilterPlacement&, const FilterPlacement&) = default;

  Variant node;
};

using IROperandT = IROperand<VarName>;
using IROperandIdT = IROperand<VarSlot>;
using IRPredicateT = IRPredicate<VarName>;
using IRPredicateIdT = IRPredicate<VarSlot>;
using IRFilterT = IRFilter<VarName>;
using IRFilterIdT = IRFilter<VarSlot>;
using IRExistsPatternIdT = IRExistsPattern<VarSlot>;

}  // namespace nuxo::core
