#pragma once
// Lowered RETURN and WITH items. Every item carries its output column name
// (alias), which is also the name under which the next block sees the value.
// Variables are slots in the block's node, relationship or path list;
// expressions are in the name form.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "ql/support/variant_alternative.h"

namespace nuxo::core {

// PreAgg items are computed from the input rows (grouping keys, plain
// projections); PostAgg items from the aggregated row.
enum class ScalarPhase : std::uint8_t { PreAgg, PostAgg };

enum class AggKind : std::uint8_t { Count, Sum, Avg, Min, Max, Collect, PercentileDisc, PercentileCont };

// The argument of an aggregate.
struct AggArg {
  struct Star {};  // count(*) only
  struct NodeId { VarSlot var; };
  struct EdgeId { VarSlot var; };
  struct Path { VarSlot var; };
  struct PathNodes { VarSlot var; };
  struct PathRels { VarSlot var; };
  struct PathLength { VarSlot var; };
  struct EdgeType { VarSlot var; };
  struct NodeProp { VarSlot var; std::string key; };
  struct EdgeProp { VarSlot var; std::string key; };
  struct Expr { IRExprT expr; };
  using Variant =
      std::variant<Star, NodeId, EdgeId, Path, PathNodes, PathRels, PathLength, EdgeType, NodeProp, EdgeProp, Expr>;

  template <ql::AlternativeOf<Variant> Alt>
  AggArg(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

struct AggItem {
  AggKind kind;
  AggArg arg;
  std::optional<IRExprT> percentile;  // the second argument of the two percentiles only
  bool distinct;
  std::string alias;
};

struct ReturnItem {
  struct Node { VarSlot var; std::string alias; };
  struct NodeProperty { VarSlot var; std::string key; std::string alias; };
  struct NodeId { VarSlot var; std::string alias; };
  struct Edge { VarSlot var; std::string alias; };
  struct EdgeProperty { VarSlot var; std::string key; std::string alias; };
  struct EdgeId { VarSlot var; std::string alias; };
  struct EdgeType { VarSlot var; std::string alias; };
  struct Path { VarSlot var; std::string alias; };
  struct PathNodes { VarSlot var; std::string alias; };
  struct PathRels { VarSlot var; std::string alias; };
  struct PathLength { VarSlot var; std::string alias; };
  struct Scalar { IRExprT expr; std::string alias; ScalarPhase phase; };
  struct Agg { AggItem item; };
  using Variant = std::variant<Node, NodeProperty, NodeId, Edge, EdgeProperty, EdgeId, EdgeType, Path, PathNodes,
                               PathRels, PathLength, Scalar, Agg>;

  template <ql::AlternativeOf<Variant> Alt>
  ReturnItem(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

// The output column name of an item (an Agg's is its AggItem's).
const std::string& return_item_alias(const ReturnItem& item);
std::string& return_item_alias(ReturnItem& item);

}  // namespace nuxo::core
