#pragma once
// The IR expression: what the builders lower analysed expressions to and
// what the SQL emitters and the staged stages read. A tree whose children are
// owned by their parent (never shared, never cyclic); copying a value copies
// the whole tree. Copying and freeing are safe at any depth (deep_tree.h).
//
// IRExpr<V> is generic over the variable reference (var_ref.h): IRExprT is
// the name form the builders produce, IRExprIdT the id form after symbol
// resolution. Every user visits all variants; a context that cannot handle a
// variant refuses it with its own message.
//
// Functions without a variant of their own are built from others: tail() is
// a ListSlice from 1, sign() a Case, coalesce() nested IfNulls, NOT a as
// Binary(Xor, a, true), unary minus as 0 - a, n:A:B an And of HasLabels.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/deep_tree.h"
#include "core/engine/ir/expr_fwd.h"
#include "core/engine/ir/pattern.h"
#include "core/engine/ir/prim_value.h"
#include "core/engine/ir/var_ref.h"
#include "types/property_value.h"
#include "types/temporal/temporal_kind.h"
#include "ql/support/variant_alternative.h"

namespace nuxo::core {

// The operator of IRExpr::Binary. Concat joins strings and lists, In is list
// membership; the last three are the boolean connectives.
enum class IRBinOp : std::uint8_t {
  Add, Sub, Mul, Div, Mod, Pow, Concat,
  Eq, Ne, Lt, Lte, Gt, Gte,
  In, StartsWith, EndsWith, Contains,
  And, Or, Xor,
};

// Add through Concat: the operators that compute a value (a number, a text, a
// list or a temporal value) rather than a truth value.
constexpr bool is_arithmetic(IRBinOp op) { return op <= IRBinOp::Concat; }

// Access to a bound node, relationship or path variable.
template <class V>
struct GraphRef {
  struct NodeId { V var; };
  struct EdgeId { V var; };
  struct StartNodeId { V var; };
  struct EndNodeId { V var; };
  struct StartNodeProp { V var; std::string key; };
  struct EndNodeProp { V var; std::string key; };
  struct EdgeType { V var; };
  struct Prop { VarKind kind; V var; std::string key; };
  struct Labels { V var; };
  struct HasLabel { V var; std::string label; };
  struct Keys { VarKind kind; V var; };
  struct Properties { VarKind kind; V var; };
  // The properties as texts "key->value", ordered by key.
  struct KeyValueStrings { VarKind kind; V var; };
  struct PathNodes { V var; };
  struct PathRels { V var; };
  struct PathLength { V var; };
  using Variant = std::variant<NodeId, EdgeId, StartNodeId, EndNodeId, StartNodeProp, EndNodeProp, EdgeType, Prop,
                               Labels, HasLabel, Keys, Properties, KeyValueStrings, PathNodes, PathRels, PathLength>;

  template <ql::AlternativeOf<Variant> Alt>
  GraphRef(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

// The clock that the current-instant forms of the temporal functions read.
enum class TemporalClock : std::uint8_t { Transaction, Statement, Realtime };

template <class V>
struct IRTemporalArgs {
  using Expr = IRExpr<V>;
  using Fields = std::vector<std::pair<std::string, Expr>>;

  // One argument: a text to parse, a map value or another temporal value.
  struct Single { Box<Expr> value; };
  struct Current { TemporalClock clock; std::optional<Box<Expr>> timezone; };
  // Construction from named fields, in written order.
  struct Map { Fields fields; };
  struct Truncate { Box<Expr> unit; Box<Expr> input; Fields fields; };
  struct DurationBetween { types::DurationBetweenUnit unit; Box<Expr> lhs; Box<Expr> rhs; };
  struct Epoch { Box<Expr> seconds; Box<Expr> nanoseconds; };
  struct EpochMillis { Box<Expr> millis; };
  using Variant = std::variant<Single, Current, Map, Truncate, DurationBetween, Epoch, EpochMillis>;

  template <ql::AlternativeOf<Variant> Alt>
  IRTemporalArgs(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

// Construction of a date, time, datetime or duration value.
template <class V>
struct IRTemporalConstructor {
  types::TemporalKind kind;
  IRTemporalArgs<V> args;
};

template <class V>
struct IRExpr {
  using OptBox = std::optional<Box<IRExpr>>;
  using TemporalArgs = IRTemporalArgs<V>;

  struct Const { PrimV value; };
  // A constant that PrimV cannot hold (a folded temporal value, ...).
  struct PropertyConst { types::PropertyValue value; };
  // A scalar variable: a WITH alias or an UNWIND variable.
  struct Var { V name; };
  // alias.field of an UNWIND or BIND row, or of a list comprehension's
  // current element; without a field, the whole value of the alias.
  struct RowField { std::string alias; std::optional<std::string> field; };
  struct Graph { GraphRef<V> ref; };
  // The whole value of a node, relationship or path variable of the scope.
  struct RuntimeNodeRef { V var; };
  struct RuntimeEdgeRef { V var; };
  struct RuntimePathRef { V var; };
  struct RuntimeNan {};
  struct Binary { IRBinOp op; Box<IRExpr> lhs; Box<IRExpr> rhs; };
  struct List { std::vector<IRExpr> items; };
  struct Map { std::vector<std::pair<std::string, IRExpr>> entries; };
  struct TemporalConstructor { IRTemporalConstructor<V> ctor; };
  struct ListComprehension { std::string iterator_alias; Box<IRExpr> source; OptBox condition; OptBox transform; };
  struct ListAccess { Box<IRExpr> list; Box<IRExpr> index; };
  // An absent bound is open.
  struct ListSlice { Box<IRExpr> list; OptBox start; OptBox end; };
  // value.key of a map, or of a node or relationship given by an id
  // expression or a runtime reference.
  struct DynamicPropertyAccess { Box<IRExpr> value; std::string key; };
  struct DynamicPropertyAccessExpr { Box<IRExpr> value; Box<IRExpr> key; };
  struct IfNull { Box<IRExpr> value; Box<IRExpr> fallback; };
  // With a test the arms compare their when value with it; without one each
  // when is a condition. The else branch is always present.
  struct Case { OptBox test; std::vector<std::pair<IRExpr, IRExpr>> arms; Box<IRExpr> else_; };
  struct IsNull { Box<IRExpr> operand; };
  struct IsNotNull { Box<IRExpr> operand; };
  struct Range { Box<IRExpr> start; Box<IRExpr> end; Box<IRExpr> step; };
  struct Size { Box<IRExpr> operand; };
  // Number of matches of a pattern.
  struct PatternCount { IRExistsPattern<V> pattern; };
  struct Ceil { Box<IRExpr> operand; };
  struct Round { Box<IRExpr> value; OptBox precision; };
  struct ToInteger { Box<IRExpr> operand; };
  struct ToFloat { Box<IRExpr> operand; };
  struct ToBoolean { Box<IRExpr> operand; };
  struct ToString { Box<IRExpr> operand; };
  struct Lower { Box<IRExpr> operand; };
  struct Trim { Box<IRExpr> operand; };
  // labels(), keys(), properties(), type(), nodes() and relationships() of
  // computed values. A label test names itself in `place` ("x in x:A"), the
  // text its type error shows; labels() leaves it empty.
  struct Labels { Box<IRExpr> operand; std::string place; };
  struct Keys { Box<IRExpr> operand; };
  struct Properties { Box<IRExpr> operand; };
  struct Type { Box<IRExpr> operand; };
  struct PathNodes { Box<IRExpr> operand; };
  struct PathRels { Box<IRExpr> operand; };
  // length() of a computed value: the relationships of a path.
  struct PathLength { Box<IRExpr> operand; };
  struct Rand {};
  struct Abs { Box<IRExpr> operand; };
  struct Sqrt { Box<IRExpr> operand; };
  struct VectorSimilarityCosine { Box<IRExpr> lhs; Box<IRExpr> rhs; };
  struct Head { Box<IRExpr> operand; };
  struct Last { Box<IRExpr> operand; };
  struct Reverse { Box<IRExpr> operand; };
  // Over a list of booleans: every, at least one, exactly one element true.
  struct All { Box<IRExpr> operand; };
  struct Any { Box<IRExpr> operand; };
  struct Single { Box<IRExpr> operand; };
  struct Split { Box<IRExpr> text; Box<IRExpr> separator; };
  struct Substring { Box<IRExpr> value; Box<IRExpr> start; OptBox length; };
  // startNode() and endNode() of a relationship value.
  struct StartNode { Box<IRExpr> operand; };
  struct EndNode { Box<IRExpr> operand; };
  // Unary minus: keeps the sign of a float zero, which 0 - x loses.
  struct Negate { Box<IRExpr> operand; };
  // id() of a computed node or relationship; null for null. Any other value
  // is a type error naming `place` ("x in id(x)").
  struct EntityId { Box<IRExpr> operand; std::string place; };

  // The order is the tag order the emitters switch on.
  using Variant =
      std::variant<Const, PropertyConst, Var, RowField, Graph, RuntimeNodeRef, RuntimeEdgeRef, RuntimePathRef,
                   RuntimeNan, Binary, List, Map, TemporalConstructor, ListComprehension, ListAccess, ListSlice,
                   DynamicPropertyAccess, DynamicPropertyAccessExpr, IfNull, Case, IsNull, IsNotNull, Range, Size,
                   PatternCount, Ceil, Round, ToInteger, ToFloat, ToBoolean, ToString, Lower, Trim, Labels, Keys,
                   Type, PathNodes, PathRels, Rand, Abs, Sqrt, VectorSimilarityCosine, Head, Last, Reverse, All,
                   Any, Single, Split, Substring, StartNode, EndNode, Negate, Properties, EntityId, PathLength>;

  template <ql::AlternativeOf<Variant> Alt>
  IRExpr(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}
  IRExpr(const IRExpr& other) : node(copy_subtree(other.node)) {}
  IRExpr(IRExpr&&) noexcept = default;
  IRExpr& operator=(const IRExpr& other) {
    if (this != &other) node = copy_subtree(other.node);
    return *this;
  }
  // Moves the source out first, so that a node can take over its own child.
  IRExpr& operator=(IRExpr&& other) noexcept {
    Variant taken(std::move(other.node));
    node = std::move(taken);
    return *this;
  }
  ~IRExpr() { free_subtree(node); }

  Variant node;
};

using GraphRefT = GraphRef<VarName>;
using IRTemporalArgsT = IRTemporalArgs<VarName>;
using IRTemporalConstructorT = IRTemporalConstructor<VarName>;

}  // namespace nuxo::core

// The filter tree closes the cycle through PatternCount's own WHERE; it must
// be complete wherever an expression is copied or freed.
#include "core/engine/ir/filter.h"
