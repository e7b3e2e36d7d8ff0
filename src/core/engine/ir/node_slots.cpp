/*
 * Gives pattern nodes their slot numbers, gathers labels and inline-property filters per slot, and
 * sorts WHERE conjuncts by whether they tie a pattern node to an outer variable. A slot number
 * indexes both node_vars and nodes, so the two vectors must grow together. The caller owns all of
 * this state and passes it in by reference.
 */
#include "core/engine/ir/node_slots.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/inline_props.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

VarSlot lookup_or_add_node_slot(const std::optional<std::string>& name, std::vector<std::string>& node_vars,
                                NameMap& node_index, std::vector<NodeSlot>& nodes) {
  // An empty name counts as anonymous, just like an absent one.
  const bool named = name && !name->empty();
  if (named) {
    if (auto found = node_index.find(*name); found != node_index.end()) return found->second;
  }
  // The slot is the size before the push: with two nodes present, the new one gets slot 2. An
  // anonymous node stores an empty name and no index entry, so no later lookup can find it.
  const auto slot = static_cast<VarSlot>(node_vars.size());
  node_vars.push_back(named ? *name : std::string());
  if (named) node_index.emplace(*name, slot);
  nodes.push_back(NodeSlot{{}, std::nullopt, slot});
  return slot;
}

Status<QueryError> apply_node_pattern(VarSlot slot, const std::vector<std::string>& labels,
                                             const std::vector<ql::analyzer::MapEntry>& properties,
                                             std::vector<NodeSlot>& nodes) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= nodes.size()) {
    return Err(internal_error(msg::node_slot_out_of_range(slot)));
  }
  NodeSlot& target = nodes[static_cast<std::size_t>(slot)];
  target.labels.insert(target.labels.end(), labels.begin(), labels.end());
  // std::unique drops only adjacent duplicates, hence the sort: [B, A] joined by [A] ends as [A,
  // B].
  std::sort(target.labels.begin(), target.labels.end());
  target.labels.erase(std::unique(target.labels.begin(), target.labels.end()), target.labels.end());
  // If this fails, the labels merged above stay in the slot.
  auto filter = pattern_props_to_filter(slot, VarKind::Node, properties);
  if (!filter) return Err(std::move(filter).error());
  if (!filter.value()) return {};
  if (!target.filter) {
    target.filter = std::move(*filter.value());
  } else {
    // A third filter nests rather than flattens: And[And[f1, f2], f3].
    std::vector<IRFilterIdT> both;
    both.push_back(std::move(*target.filter));
    both.push_back(std::move(*filter.value()));
    target.filter = IRFilterIdT(IRFilterIdT::And{std::move(both)});
  }
  return {};
}

void split_global_conjuncts(IRFilterT filter, const NameMap& node_index, const NameMap& outer,
                            VarFilterGroups& groups, std::vector<IRFilterT>& residual) {
  ql::guarded_recursion([&] {
    if (auto* conj = std::get_if<IRFilterT::And>(&filter.node)) {
      for (IRFilterT& child : conj->children) split_global_conjuncts(std::move(child), node_index, outer, groups, residual);
      return;
    }
    const std::string* key = nullptr;
    if (const auto* pred = std::get_if<IRFilterT::Pred>(&filter.node);
        pred && pred->predicate.op == PropOp::Eq && pred->predicate.rhs) {
      const auto* a = std::get_if<IROperandT::Prop>(&pred->predicate.lhs.node);
      const auto* b = std::get_if<IROperandT::Prop>(&pred->predicate.rhs->node);
      // A name in both maps counts as outer, so an equality between two pattern nodes, or between
      // two outer variables, goes to the residual.
      auto pattern_node = [&](const std::string& v) { return node_index.contains(v) && !outer.contains(v); };
      if (a && b) {
        if (pattern_node(a->var) && outer.contains(b->var)) {
          key = &a->var;
        } else if (pattern_node(b->var) && outer.contains(a->var)) {
          key = &b->var;
        }
      }
    }
    if (!key) {
      residual.push_back(std::move(filter));
      return;
    }
    // The name is copied because key points into the filter, which is moved from below.
    std::string name = *key;
    auto found = groups.find(name);
    if (found == groups.end()) {
      groups.emplace(std::move(name), std::move(filter));
      return;
    }
    std::vector<IRFilterT> both;
    both.push_back(std::move(found->second));
    both.push_back(std::move(filter));
    found->second = IRFilterT(IRFilterT::And{std::move(both)});
  });
}

}  // namespace nuxo::core
