/*
 * Separates label tests from the other conditions of a variable's filter. One path rewrites the
 * filter into a disjunction of conjunctions and collects label names from its branches; the other
 * walks nested conjunctions and moves the label tests out, leaving a residual filter. Both rely on
 * the same predicate test, so they agree on what counts as a label test. Filing a filter on a slot
 * uses the second path for nodes, while relationships keep their filter whole.
 */
#include "core/engine/ir/label_filters.h"

#include <algorithm>
#include <variant>

#include "core/engine/ir/filter_merge.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

// std::unique drops only adjacent repeats, so the sort has to come first.
void sort_unique(std::vector<std::string>& labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
}

// Consumes the filter: a child ends up either as a label or in the residual. And[A, And[B, p]]
// gives labels A, B and residual p. An Or is returned whole as residual, since a label inside it
// need not hold for a passing row.
LabelSplit split(IRFilterIdT filter, VarSlot slot) {
  return ql::guarded_recursion([&]() -> LabelSplit {
    if (auto* pred = std::get_if<IRFilterIdT::Pred>(&filter.node)) {
      if (std::optional<std::string> label = label_test_of_var(pred->predicate, slot)) {
        return {{std::move(*label)}, std::nullopt};
      }
      return {{}, std::move(filter)};
    }
    auto* conj = std::get_if<IRFilterIdT::And>(&filter.node);
    if (!conj) return {{}, std::move(filter)};
    LabelSplit out;
    std::vector<IRFilterIdT> residuals;
    for (IRFilterIdT& child : conj->children) {
      LabelSplit part = split(std::move(child), slot);
      out.labels.insert(out.labels.end(), std::make_move_iterator(part.labels.begin()),
                        std::make_move_iterator(part.labels.end()));
      if (part.residual) residuals.push_back(std::move(*part.residual));
    }
    // A lone residual is handed back bare, without an And around it. With no residuals the field
    // stays empty, meaning that nothing is left to test.
    if (residuals.size() == 1) {
      out.residual = std::move(residuals.front());
    } else if (residuals.size() > 1) {
      out.residual = IRFilterIdT(IRFilterIdT::And{std::move(residuals)});
    }
    return out;
  });
}

}  // namespace

std::optional<std::string> label_test_of_var(const IRPredicateIdT& predicate, VarSlot slot) {
  const auto* label = std::get_if<IROperandIdT::Label>(&predicate.lhs.node);
  if (!label || label->var != slot || predicate.op != PropOp::Eq || !predicate.rhs) return std::nullopt;
  const auto* constant = std::get_if<IROperandIdT::Const>(&predicate.rhs->node);
  if (!constant) return std::nullopt;
  const auto* flag = std::get_if<BoolV>(&constant->value);
  if (!flag || !flag->value) return std::nullopt;
  return label->label;
}

std::optional<std::vector<std::string>> filter_to_dnf_branches(VarSlot slot, const IRFilterIdT& filter) {
  if (!is_dnf_eligible(filter) || !dnf_in_proportion(filter)) return std::nullopt;
  Result<Dnf, QueryError> dnf = to_dnf(filter);
  if (!dnf || dnf.value().empty()) return std::nullopt;
  std::vector<std::string> labels;
  for (const DnfConjunction& branch : dnf.value()) {
    bool pinned = false;
    for (const IRFilterIdT& conjunct : branch) {
      // std::get throws on anything but a Pred, so this line depends on the eligibility check
      // above having turned other leaf kinds away.
      const auto& pred = std::get<IRFilterIdT::Pred>(conjunct.node);
      if (std::optional<std::string> label = label_test_of_var(pred.predicate, slot)) {
        labels.push_back(std::move(*label));
        pinned = true;
      }
    }
    // One branch without a label test lets rows through that carry none of the names, so the whole
    // answer is given up. (A and B) or C yields A, B, C, while A or p yields nothing.
    if (!pinned) return std::nullopt;
  }
  sort_unique(labels);
  return labels;
}

LabelSplit split_label_conjuncts(IRFilterIdT filter, VarSlot slot) { return split(std::move(filter), slot); }

void attach_var_filter(VarSlot slot, IRFilterIdT filter, std::vector<NodeSlot>& nodes,
                       std::vector<EdgeSlot>& edges, bool is_node) {
  if (is_node) {
    LabelSplit parts = split_label_conjuncts(std::move(filter), slot);
    auto found = std::find_if(nodes.begin(), nodes.end(), [&](const NodeSlot& n) { return n.node == slot; });
    if (found == nodes.end()) {
      sort_unique(parts.labels);
      nodes.push_back(NodeSlot{std::move(parts.labels), std::move(parts.residual), slot});
      return;
    }
    // Slots are found by their number, not their position, and labels already on the slot are
    // kept.
    found->labels.insert(found->labels.end(), std::make_move_iterator(parts.labels.begin()),
                         std::make_move_iterator(parts.labels.end()));
    sort_unique(found->labels);
    if (parts.residual) found->filter = merge_and_global_filter(std::move(found->filter), std::move(*parts.residual));
    return;
  }
  auto found = std::find_if(edges.begin(), edges.end(), [&](const EdgeSlot& e) { return e.edge == slot; });
  if (found == edges.end()) {
    EdgeSlot added;
    added.filter = std::move(filter);
    added.edge = slot;
    edges.push_back(std::move(added));
    return;
  }
  found->filter = merge_and_global_filter(std::move(found->filter), std::move(filter));
}

}  // namespace nuxo::core
