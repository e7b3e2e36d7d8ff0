#pragma once
// Pattern predicates in the IR: the pattern of a pattern predicate, of a
// pattern comprehension's count and of the pattern form of EXISTS { ... },
// with the correlation of its elements to variables of the enclosing query.
// Templates over the variable reference (var_ref.h); only the elements'
// correlations are resolved, the pattern's own WHERE stays in the name form.
// Copying or freeing a pattern needs the filter tree: include expr.h.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/expr_fwd.h"
#include "core/engine/ir/prim_value.h"
#include "core/engine/ir/var_ref.h"
#include "ql/support/variant_alternative.h"

namespace nuxo::core {

enum class EdgeDirection : std::uint8_t {
  Left,   // from the right-hand node to the left-hand one
  Right,  // from left to right
  Any,    // either way
};

// The direction of the same edge read from its other end.
constexpr EdgeDirection swapped(EdgeDirection d) {
  switch (d) {
    case EdgeDirection::Left: return EdgeDirection::Right;
    case EdgeDirection::Right: return EdgeDirection::Left;
    case EdgeDirection::Any: break;
  }
  return EdgeDirection::Any;
}

// Hop bounds of a variable-length relationship; an absent bound is open.
struct RangeSpec {
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
};

// A variable-length relationship of a pattern predicate walks at most this
// many hops; a larger bound is refused.
inline constexpr std::int64_t kPatternWalkMaxHops = 64;

// Binds the element named `alias` inside the pattern to the outer variable
// `var` of kind `kind`.
template <class V>
struct IRPatternCorrelation {
  std::string alias;
  VarKind kind;
  V var;
};

template <class V>
struct IRPatternElem {
  // A node that carries every label of `labels` and the literal property
  // values of `props`.
  struct Node {
    std::optional<std::string> alias;
    std::optional<IRPatternCorrelation<V>> correlation;
    std::vector<std::string> labels;
    std::vector<std::pair<std::string, PrimV>> props;
  };
  // A relationship of any one type of `types`; no range means one hop.
  struct Edge {
    std::optional<std::string> alias;
    std::optional<IRPatternCorrelation<V>> correlation;
    EdgeDirection direction;
    std::vector<std::string> types;
    std::optional<RangeSpec> range;
    std::vector<std::pair<std::string, PrimV>> props;
  };
  using Variant = std::variant<Node, Edge>;

  template <ql::AlternativeOf<Variant> Alt>
  IRPatternElem(Alt&& alt) : node(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}

  Variant node;
};

// Elements alternate node, relationship, node (a single node is allowed);
// `where_` is the pattern's own WHERE.
template <class V>
struct IRExistsPattern {
  std::vector<IRPatternElem<V>> elements;
  std::optional<Box<IRFilter<VarName>>> where_;
};

using IRPatternCorrelationT = IRPatternCorrelation<VarName>;
using IRPatternElemT = IRPatternElem<VarName>;
using IRExistsPatternT = IRExistsPattern<VarName>;

}  // namespace nuxo::core
