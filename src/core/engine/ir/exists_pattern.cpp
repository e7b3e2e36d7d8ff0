/*
 * Lowers the alternating nodes and relationships of a pattern predicate to IR elements, in either
 * variable form. Each element goes through the same steps: its variable is matched against the
 * enclosing scope, its inline properties are folded to constants, and a relationship also gets its
 * direction, types and hop range. The first failure is returned at once and the elements built so
 * far are dropped.
 */
#include "core/engine/ir/exists_pattern.h"

#include <cstddef>
#include <optional>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/pattern_conversion.h"
#include "ql/analyzer/cypher_text.h"
#include "core/engine/refusal.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// An empty optional is a success: the element has no variable, or one the scope does not know, and
// stays local to the pattern. An error means the scope knows the name with the other kind, or
// `reference` could not refer to it.
template <class V>
Result<std::optional<IRPatternCorrelation<V>>, QueryError> correlation_of(const std::optional<std::string>& var,
                                                                          VarKind expected, VarClassifier classify,
                                                                          CorrelatedRef<V> reference) {
  using C = std::optional<IRPatternCorrelation<V>>;
  if (!var) return C();
  std::optional<VarKind> kind = classify(*var);
  if (!kind) return C();
  if (*kind != expected) {
    return Err(refuse(
        msg::alias_kind_mismatch("pattern predicate", *var, var_kind_name(*kind), var_kind_name(expected))));
  }
  // Asked only once the kinds agree, so `reference` never sees a variable of the wrong kind from
  // here.
  auto ref = reference(*var, expected);
  if (!ref) return Err(std::move(ref).error());
  return C(IRPatternCorrelation<V>{*var, expected, std::move(ref).value()});
}

}  // namespace

// The caller's `classify` and `reference` decide what counts as bound and how it is referred to,
// which lets one body serve both the name and the slot form.
template <class V>
Result<IRExistsPattern<V>, QueryError> lower_exists_pattern(const std::vector<qa::PatternElement>& elements,
                                                            VarClassifier classify, CorrelatedRef<V> reference) {
  using Elem = IRPatternElem<V>;
  if (elements.empty()) return Err(refuse(std::string(msg::kPatternPredicateEmpty)));
  // A pattern that starts and ends with a node has an odd count: (a)-[r]->(b) has 3 elements,
  // while 2 would leave a relationship without its end node.
  if (elements.size() % 2 == 0) return Err(refuse(std::string(msg::kPatternPredicateAlternation)));
  IRExistsPattern<V> out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const qa::PatternElement& element = elements[i];
    if (i % 2 == 0) {
      const auto* node = std::get_if<qa::NodePattern>(&element.node);
      // The odd count alone does not prove alternation, so the kind at each position is tested
      // too: nodes at 0, 2, 4 and relationships between them.
      if (!node) return Err(refuse(std::string(msg::kPatternPredicateAlternation)));
      auto correlation = correlation_of(node->var, VarKind::Node, classify, reference);
      if (!correlation) return Err(std::move(correlation).error());
      auto props = lower_pattern_pred_props(node->properties);
      if (!props) return Err(std::move(props).error());
      out.elements.emplace_back(
          typename Elem::Node{node->var, std::move(correlation).value(), node->labels, std::move(props).value()});
      continue;
    }
    const auto* rel = std::get_if<qa::RelationPattern>(&element.node);
    if (!rel) return Err(refuse(std::string(msg::kPatternPredicateAlternation)));
    auto correlation = correlation_of(rel->var, VarKind::Edge, classify, reference);
    if (!correlation) return Err(std::move(correlation).error());
    auto props = lower_pattern_pred_props(rel->properties);
    if (!props) return Err(std::move(props).error());
    // Stays empty for a relationship written without a range.
    std::optional<RangeSpec> range;
    if (rel->range) {
      range = lower_hop_range(*rel->range);
      // The walk stops at 64 hops; a longer bound would be silently cut.
      const auto above = [](const std::optional<std::int64_t>& bound) { return bound && *bound > kPatternWalkMaxHops; };
      // Either bound can refuse the pattern: 64 passes and 65 fails, while an absent bound counts
      // as within the limit.
      if (above(range->min) || above(range->max)) return Err(refuse(std::string(msg::kPatternPredicateBoundAbove64)));
    }
    out.elements.emplace_back(typename Elem::Edge{rel->var, std::move(correlation).value(),
                                                  lower_rel_direction(rel->direction), rel->type_, range,
                                                  std::move(props).value()});
  }
  return out;
}

// The template body lives in this source file, so another variable form needs its own
// instantiation here to link.
template Result<IRExistsPattern<VarName>, QueryError> lower_exists_pattern<VarName>(
    const std::vector<qa::PatternElement>&, VarClassifier, CorrelatedRef<VarName>);
template Result<IRExistsPattern<VarSlot>, QueryError> lower_exists_pattern<VarSlot>(
    const std::vector<qa::PatternElement>&, VarClassifier, CorrelatedRef<VarSlot>);

// Entries keep their written order, and a repeated key is kept twice. One value that does not fold
// to a constant fails the whole list, with its key and written text in the message.
Result<std::vector<std::pair<std::string, PrimV>>, QueryError> lower_pattern_pred_props(
    const std::vector<qa::MapEntry>& properties) {
  std::vector<std::pair<std::string, PrimV>> out;
  out.reserve(properties.size());
  for (const qa::MapEntry& entry : properties) {
    std::optional<PrimV> value = fold_const_arith(entry.value);
    if (!value) {
      return Err(refuse(msg::pattern_predicate_property_not_literal(entry.key, qa::cypher_text(entry.value))));
    }
    out.emplace_back(entry.key, std::move(*value));
  }
  return out;
}

}  // namespace nuxo::core
