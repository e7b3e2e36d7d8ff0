/*
 * Finds the pattern elements of a block whose variable holds a value rather than a graph entity,
 * and gives either the value or the element a hidden name. A read-only pass first asks whether
 * there is such an element; without one the result just points at the caller's block. Otherwise
 * the block is copied and the copy is edited, MATCH patterns before OPTIONAL MATCH patterns,
 * because the second step skips names the first has claimed.
 */
#include "core/engine/ir/value_named_elements.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

constexpr std::string_view kHiddenValuePrefix = "__valrow_";
constexpr std::string_view kHiddenNodePrefix = "__valnode_";
constexpr std::string_view kHiddenRelPrefix = "__valrel_";

class ValueElementNames {
 public:
  // Values come from three places: the scope's scalars, the block's UNWIND variables and the score
  // variables of fulltext and vector calls.
  ValueElementNames(const QueryBlock& block, const BlockScope& scope) : scope_(scope) {
    values_.insert(values_.end(), scope.scalar_vars.begin(), scope.scalar_vars.end());
    for (const Unwind& unwind : block.unwinds) values_.push_back(unwind.as_var);
    for (const Clause& call : block.procedure_calls) {
      if (const auto* text = std::get_if<FulltextQueryNodes>(&call.node)) values_.push_back(text->score_var);
      if (const auto* vector = std::get_if<VectorQueryNodes>(&call.node)) values_.push_back(vector->score_var);
    }
  }

  // A name the scope binds to a node or relationship names that entity.
  bool holds_value(const std::optional<std::string>& name) const {
    // An unnamed element or an empty name never counts as a value, so callers may dereference the
    // name after a true answer.
    if (!name || name->empty() || scope_.node_slots.contains(*name) || scope_.rel_slots.contains(*name)) return false;
    return std::find(values_.begin(), values_.end(), *name) != values_.end();
  }

 private:
  const BlockScope& scope_;
  std::vector<std::string> values_;
};

// Calls `visit` with the variable of each node and single relationship
// element. A variable-length relationship named by a value walks the
// carried list of relationships, as it always has.
template <class Patterns, class Visit>
void each_element_var(Patterns& patterns, Visit&& visit) {
  for (auto& pattern : patterns) {
    for (auto& element : pattern.pattern) {
      if (auto* node = std::get_if<NodePattern>(&element.node)) {
        visit(node->var, true);
      } else if (auto* rel = std::get_if<RelationPattern>(&element.node); rel != nullptr && !rel->range) {
        visit(rel->var, false);
      }
    }
  }
}

}  // namespace

std::string hidden_value_name(std::string_view name) { return std::string(kHiddenValuePrefix) + std::string(name); }

bool is_hidden_value_element_name(std::string_view name) {
  return name.starts_with(kHiddenNodePrefix) || name.starts_with(kHiddenRelPrefix);
}

ValueNamedElements name_value_pattern_elements(const QueryBlock& block, const BlockScope& scope) {
  ValueNamedElements out;
  // The result borrows the caller's block, which must outlive it.
  out.source = &block;
  const ValueElementNames names(block, scope);
  bool any = false;
  const auto probe = [&](const std::optional<std::string>& var, bool) { any = any || names.holds_value(var); };
  each_element_var(block.patterns, probe);
  for (const OptionalMatchPart& part : block.optional_matches) each_element_var(part.patterns, probe);
  if (!any) return out;

  QueryBlock& copy = out.renamed.emplace(block);
  each_element_var(copy.patterns, [&](const std::optional<std::string>& var, bool) {
    // Starts as x -> x, the value under its own name; the UNWIND loop below changes the entries it
    // renames.
    if (names.holds_value(var)) out.matched.insert_or_assign(*var, *var);
  });
  // An UNWIND of the block unwinds into the hidden name.
  for (Unwind& unwind : copy.unwinds) {
    if (auto it = out.matched.find(unwind.as_var); it != out.matched.end()) {
      // For UNWIND l AS x MATCH (x), the entry becomes x -> __valrow_x and the UNWIND variable
      // becomes __valrow_x.
      it->second = hidden_value_name(unwind.as_var);
      unwind.as_var = it->second;
    }
  }
  for (OptionalMatchPart& part : copy.optional_matches) {
    each_element_var(part.patterns, [&](std::optional<std::string>& var, bool node) {
      // A name MATCH has claimed is already the entity here, so it keeps its name.
      if (!names.holds_value(var) || out.matched.contains(*var)) return;
      // A node x becomes __valnode_x, a relationship x becomes __valrel_x. The map entry is
      // written before the name is moved into the pattern.
      std::string hidden = std::string(node ? kHiddenNodePrefix : kHiddenRelPrefix) + *var;
      out.optional.insert_or_assign(hidden, *var);
      var = std::move(hidden);
    });
  }
  return out;
}

}  // namespace nuxo::core
