/*
 * Turns a MERGE clause into an ordered list of node and relationship writes. The pattern is cut
 * into pieces and checked for shape, then the ON CREATE and ON MATCH items are checked, and only
 * then are the pieces lowered one after another by a single object that remembers which nodes it
 * has already written. Lowering dereferences element variables without a test, so anonymous
 * elements must have been named beforehand by name_anonymous_merge_elements. The first refusal
 * ends the work and no partial list is returned.
 */
#include "core/engine/ir/merge_lowering.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/engine/merge_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/dynamic_value_lowering.h"
#include "core/engine/ir/set_clause_lowering.h"
#include "core/engine/ir/set_expr_lowering.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

using ql::analyzer::ExprE;
using ql::analyzer::GeneralOpE;
using ql::analyzer::Merge;
using ql::analyzer::NodePattern;
using ql::analyzer::PatternElement;
using ql::analyzer::RelationPattern;
using ql::analyzer::VarE;

QueryError merge_refusal(std::string_view text) { return QueryError::invalid_query(std::string(text)); }

// Null when the element is of the other kind; the shape checks below rest on that.
const NodePattern* node_of(const PatternElement& element) { return std::get_if<NodePattern>(&element.node); }
const RelationPattern* rel_of(const PatternElement& element) { return std::get_if<RelationPattern>(&element.node); }

// The variable an ON CREATE / ON MATCH item writes to: v of v = ..., v.k = ...,
// v += ... and v:L; none for anything else.
std::optional<std::string> item_target(const ExprE& item) {
  const auto* op = std::get_if<GeneralOpE>(&item.node);
  if (op == nullptr) return std::nullopt;
  const auto var_name = [](const ExprE& e) -> std::optional<std::string> {
    if (const auto* var = std::get_if<VarE>(&e.node)) return var->name;
    return std::nullopt;
  };
  if (const auto* assign = std::get_if<ql::analyzer::Assign>(&op->op)) {
    // A bare variable is tried before a property, so v = ... and v.k = ... both answer v. The
    // caller tells them apart by matching the property again.
    if (auto name = var_name(*assign->target)) return name;
    if (auto property = match_var_property(*assign->target)) return property->first;
    return std::nullopt;
  }
  if (const auto* plus = std::get_if<ql::analyzer::PlusAssign>(&op->op)) return var_name(*plus->target);
  if (const auto* labels = std::get_if<ql::analyzer::AddLabels>(&op->op)) return var_name(*labels->target);
  return std::nullopt;
}

// The pieces of the pattern: one node, or (node, relationship, node) hops
// sharing their middle nodes.
Result<std::vector<std::vector<const PatternElement*>>, QueryError> pattern_pieces(
    const std::vector<PatternElement>& elements) {
  std::vector<std::vector<const PatternElement*>> pieces;
  // Up to three elements form one piece as they stand, and the loop at the end judges them: zero
  // or two elements fail its size check there.
  if (elements.size() <= 3) {
    std::vector<const PatternElement*> piece;
    for (const PatternElement& e : elements) piece.push_back(&e);
    pieces.push_back(std::move(piece));
  } else {
    if (elements.size() % 2 == 0) return Err(merge_refusal(msg::kMergeLinearChains));
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i % 2 == 0) {
        if (node_of(elements[i]) == nullptr) return Err(merge_refusal(msg::kMergeChainShape));
        continue;
      }
      const RelationPattern* rel = rel_of(elements[i]);
      // Longer chains accept only rightward hops, whereas a single hop may point either way or
      // have no direction.
      if (rel == nullptr || rel->range || rel->direction != ql::analyzer::RelDirection::RightD) {
        return Err(merge_refusal(msg::kMergeChainDirection));
      }
    }
    // Steps by two so that neighbours share a node: elements 0 to 4 give the pieces 0, 1, 2 and 2,
    // 3, 4.
    for (std::size_t i = 0; i + 2 < elements.size(); i += 2) {
      pieces.push_back({&elements[i], &elements[i + 1], &elements[i + 2]});
    }
  }
  for (const auto& piece : pieces) {
    if (piece.size() == 1) {
      if (node_of(*piece[0]) == nullptr) return Err(merge_refusal(msg::kMergeSingleElement));
      continue;
    }
    if (piece.size() != 3) return Err(merge_refusal(msg::kMergeSimplePatterns));
    if (node_of(*piece[0]) == nullptr) return Err(merge_refusal(msg::kMergeLeftNode));
    const RelationPattern* rel = rel_of(*piece[1]);
    if (rel == nullptr) return Err(merge_refusal(msg::kMergeMiddleRelationship));
    if (rel->range) return Err(merge_refusal(msg::kMergeVariableLength));
    if (rel->type_.empty()) return Err(merge_refusal(msg::kMergeTypeRequired));
    if (node_of(*piece[2]) == nullptr) return Err(merge_refusal(msg::kMergeRightNode));
  }
  return pieces;
}

// The writes of the pieces, with the ON CREATE and ON MATCH items of each.
class PieceLowering {
 public:
  PieceLowering(const Merge& clause, const MergeClauseScope& scope) : clause_(clause), scope_(scope) {}

  // Appends the writes of one piece to `out`. For a hop, missing end nodes are written before the
  // relationship that joins them.
  Status<QueryError> piece(const std::vector<const PatternElement*>& piece, std::vector<IRWriteItemT>& out) {
    if (piece.size() == 1) {
      const NodePattern& single = *node_of(*piece[0]);
      // A value (UNWIND [a] AS x MERGE (x)) names no node of its own.
      if (single.var && scope_.scalars.contains(*single.var) && !scope_.bound_nodes.contains(*single.var) &&
          !bound_.contains(*single.var)) {
        return Err(QueryError::invalid_query(msg::merge_node_holds_value(*single.var)));
      }
      auto write = node(single);
      if (!write) return Err(std::move(write).error());
      const std::string var = write->var;
      // The empty edge name marks the items as not aimed at a relationship.
      if (auto ok = items(clause_.on_create_set, {var}, "", write->on_create); !ok) return ok;
      if (auto ok = items(clause_.on_match_set, {var}, "", write->on_match); !ok) return ok;
      bound_.insert(var);
      out.emplace_back(std::move(*write));
      return {};
    }
    const NodePattern* left = node_of(*piece[0]);
    const RelationPattern* rel = rel_of(*piece[1]);
    const NodePattern* right = node_of(*piece[2]);
    // After the swap the relationship runs from left to right: (a)<-[r]-(b) becomes from b to a,
    // and b is also the first end handled.
    if (rel->direction == ql::analyzer::RelDirection::LeftD) std::swap(left, right);
    for (const NodePattern* end : {left, right}) {
      // A node bound earlier is reused without a new write. Inserting into bound_ inside the loop
      // also covers a hop whose two ends are the same variable, which is written once.
      if (bound_.contains(*end->var) || scope_.bound_nodes.contains(*end->var)) continue;
      // Without labels or properties there is nothing to look an unbound end node up by, so it is
      // refused.
      if (end->labels.empty() && end->properties.empty()) {
        return Err(QueryError::invalid_query(msg::merge_endpoint_unbound(*end->var)));
      }
      auto write = node(*end);
      if (!write) return Err(std::move(write).error());
      bound_.insert(*end->var);
      out.emplace_back(std::move(*write));
    }
    MergeEdgeWrite write;
    write.from = *left->var;
    write.to = *right->var;
    write.var = *rel->var;
    write.type = rel->type_.front();
    // With neither direction given, from and to simply follow the written order and this flag
    // records that the order carries no meaning.
    write.undirected = rel->direction != ql::analyzer::RelDirection::RightD &&
                       rel->direction != ql::analyzer::RelDirection::LeftD;
    if (auto ok = keys(rel->properties, write.literal_keys, write.expr_keys); !ok) return ok;
    // Items aimed at an end node travel with the relationship write, not with the node write made
    // above. In a chain, an item on a shared middle node is therefore attached to both
    // neighbouring hops.
    const std::vector<std::string> names{write.from, write.var, write.to};
    if (auto ok = items(clause_.on_create_set, names, write.var, write.on_create); !ok) return ok;
    if (auto ok = items(clause_.on_match_set, names, write.var, write.on_match); !ok) return ok;
    out.emplace_back(std::move(write));
    return {};
  }

 private:
  Result<MergeNodeWrite, QueryError> node(const NodePattern& node) const {
    MergeNodeWrite out;
    out.var = *node.var;
    out.labels = node.labels;
    if (auto ok = keys(node.properties, out.literal_keys, out.expr_keys); !ok) return Err(std::move(ok).error());
    return out;
  }

  // Sorts entries into two lists: a value that folds to a constant, such as 1 + 2, is stored as a
  // literal, and anything else is lowered to an expression. An entry lands in just one of them.
  Status<QueryError> keys(const std::vector<ql::analyzer::MapEntry>& entries,
                          std::vector<std::pair<std::string, PrimV>>& literal,
                          std::vector<std::pair<std::string, IRExprIdT>>& computed) const {
    for (const ql::analyzer::MapEntry& entry : entries) {
      if (std::optional<PrimV> folded = fold_const_arith(entry.value)) {
        literal.emplace_back(entry.key, std::move(*folded));
        continue;
      }
      auto value = lower(entry.value);
      if (!value) return Err(std::move(value).error());
      computed.emplace_back(entry.key, std::move(*value));
    }
    return {};
  }

  // Pattern keys and assigned properties share this lowering, so a value refused in one place is
  // refused in the other too.
  Result<IRExprIdT, QueryError> lower(const ExprE& expr) const {
    return lower_stored_value(
        expr, DynamicValueScopes{scope_.scalars, scope_.nodes, scope_.rels, scope_.unstorable_lists, scope_.paths}, scope_.walks);
  }

  // The items aimed at one of `names`, as property assignments; `edge_var`
  // names the relationship ("" for none).
  Status<QueryError> items(const std::vector<ExprE>& items, const std::vector<std::string>& names,
                           const std::string& edge_var, std::vector<MergeSetItem>& out) const {
    for (const ExprE& item : items) {
      std::optional<std::string> target = item_target(item);
      // Skipping is harmless to the clause as a whole: lower_merge_clause has already made sure
      // that the target occurs in the pattern, so the piece that names it picks the item up.
      if (!target || std::find(names.begin(), names.end(), *target) == names.end()) continue;
      // std::get cannot throw here, because item_target gives a name only for a GeneralOpE.
      const auto& op = std::get<GeneralOpE>(item.node).op;
      const auto* assign = std::get_if<ql::analyzer::Assign>(&op);
      std::optional<std::pair<std::string, std::string>> property;
      if (assign != nullptr) property = match_var_property(*assign->target);
      if (!property) {
        // Maps, copies and labels: the SET clause's own items.
        static const NameMap no_paths;
        auto lowered = lower_set_clause({item}, VarScopes{scope_.nodes, scope_.rels, no_paths, scope_.scalars});
        if (!lowered) return Err(std::move(lowered).error());
        for (IRSetItemT& set : *lowered) out.emplace_back(std::move(set));
        continue;
      }
      auto value = lower(*assign->value);
      if (!value) return Err(std::move(value).error());
      // The last value tells relationship from node: with edge_var r, r.k = 1 gives true and a.k =
      // 1 gives false.
      out.push_back(MergeSetProperty{*target, property->second, std::move(*value), *target == edge_var});
    }
    return {};
  }

  const Merge& clause_;
  const MergeClauseScope& scope_;
  NameSet bound_;  // node variables merged by earlier pieces
};

}  // namespace

// Works on a copy and treats an empty name like a missing one. With counter 7, an unnamed (), [],
// () becomes __merge_7_n0, __merge_7_r0, __merge_7_n1.
Merge name_anonymous_merge_elements(const Merge& clause, std::uint32_t& counter) {
  Merge out = clause;
  bool named = false;
  for (std::size_t i = 0; i < out.pattern.pattern.size(); ++i) {
    std::visit(ql::Overloaded{
                   [&](NodePattern& n) {
                     if (n.var && !n.var->empty()) return;
                     n.var = fmt::format("__merge_{}_n{}", counter, i / 2);
                     named = true;
                   },
                   [&](RelationPattern& r) {
                     if (r.var && !r.var->empty()) return;
                     r.var = fmt::format("__merge_{}_r{}", counter, i / 2);
                     named = true;
                   },
               },
               out.pattern.pattern[i].node);
  }
  // Raised once per clause and only if a name was made, so clauses sharing the counter never
  // generate the same name.
  if (named) ++counter;
  return out;
}

// Names come in pattern order with repeats kept; nodes still unnamed are left out.
std::vector<std::string> merge_node_vars(const Merge& clause) {
  std::vector<std::string> names;
  for (const PatternElement& element : clause.pattern.pattern) {
    if (const NodePattern* node = node_of(element); node != nullptr && node->var) names.push_back(*node->var);
  }
  return names;
}

// Expects a clause whose elements are named. The shape is checked before the items, so a malformed
// pattern is reported first.
Result<std::vector<IRWriteItemT>, QueryError> lower_merge_clause(const Merge& clause, const MergeClauseScope& scope) {
  auto pieces = pattern_pieces(clause.pattern.pattern);
  if (!pieces) return Err(std::move(pieces).error());

  // Every item's variable must be known; one outside the pattern is refused
  // rather than dropped.
  NameSet pattern_names;
  for (const PatternElement& element : clause.pattern.pattern) {
    std::visit([&](const auto& e) { if (e.var) pattern_names.insert(*e.var); }, element.node);
  }
  // This pass covers both lists before the next one starts, so an unknown variable is reported
  // ahead of an unsupported item. Items without a target are left to the next pass.
  for (const auto* list : {&clause.on_create_set, &clause.on_match_set}) {
    for (const ExprE& item : *list) {
      std::optional<std::string> target = item_target(item);
      if (!target) continue;
      if (!pattern_names.contains(*target) && !scope.nodes.contains(*target) && !scope.rels.contains(*target)) {
        return Err(QueryError::invalid_query(msg::merge_unknown_set_variable(*target)));
      }
    }
  }
  for (const auto* list : {&clause.on_create_set, &clause.on_match_set}) {
    for (const ExprE& item : *list) {
      std::optional<std::string> target = item_target(item);
      if (!target) return Err(merge_refusal(msg::kUnsupportedSetItem));
      // Reached for a variable that exists in the scope but not in this pattern, such as one bound
      // by an earlier MATCH.
      if (!pattern_names.contains(*target)) {
        return Err(QueryError::invalid_query(msg::merge_set_outside_pattern(*target)));
      }
    }
  }

  std::vector<IRWriteItemT> writes;
  PieceLowering lowering(clause, scope);
  // For (a:A)-[:T]->(b:B)-[:U]->(c:C) with nothing bound, the order is node a, node b,
  // relationship a to b, node c, relationship b to c. The second piece finds b already in bound_
  // and does not write it again.
  for (const auto& piece : *pieces) {
    if (auto ok = lowering.piece(piece, writes); !ok) return Err(std::move(ok).error());
  }
  return writes;
}

}  // namespace nuxo::core
