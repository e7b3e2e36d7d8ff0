/*
 * Builds the CTEs that list the candidate ids of one node. The labels and filters of all its
 * patterns are merged first; "n{k}" then selects by label, and "n{k}f" applies the filter when it
 * can be decided from the node alone. Otherwise the filter is handed back in row_filter and the
 * label CTE stays the source. The caller reads from whichever CTE source names.
 */
#include "core/backends/default/staged/node_candidate_ctes.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/name_tables.h"
#include "core/backends/default/sql/node_filter_cte_sql.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/ir/filter_shapes.h"

namespace nuxo::core {

namespace {

// The label test of "n{k}": one membership probe per label; "0" when a
// label has no id (no node carries it).
Result<std::string, QueryError> candidate_labels_condition(const EmitterContext& ctx, const std::vector<std::string>& labels) {
  // Two labels with ids 3 and 5 give two membership tests joined by AND, so a node needs both. A
  // single unknown label makes the whole condition "0", whatever the others say.
  std::vector<std::string> conds;
  for (const std::string& label : labels) {
    auto id = ctx.catalog->cached_label_id(*ctx.connection, label);
    if (!id) return Err(internal_error(std::string(msg::kOptionalLabelLookup)));
    if (!*id) return std::string("0");
    conds.push_back(fmt::format("label_group_id IN (SELECT group_id FROM label_group_member WHERE type_id = {})", **id));
  }
  return join_sql(conds, "\n  AND ");
}

// An Expr operand counts as an outer read without being looked into, which at worst keeps the
// filter out of the CTE.
bool operand_reads_outer_row(const IROperandIdT& operand) {
  return std::holds_alternative<IROperandIdT::RowField>(operand.node) ||
         std::holds_alternative<IROperandIdT::BindCol>(operand.node) ||
         std::holds_alternative<IROperandIdT::Expr>(operand.node);
}

// Label tests read the label names; the candidates test labels by id.
bool filter_reads_labels(const IRFilterIdT& filter) {
  if (const auto* pred = std::get_if<IRFilterIdT::Pred>(&filter.node)) {
    return std::holds_alternative<IROperandIdT::Label>(pred->predicate.lhs.node) ||
           (pred->predicate.rhs && std::holds_alternative<IROperandIdT::Label>(pred->predicate.rhs->node));
  }
  if (const auto* all = std::get_if<IRFilterIdT::And>(&filter.node)) {
    return std::any_of(all->children.begin(), all->children.end(), filter_reads_labels);
  }
  if (const auto* any = std::get_if<IRFilterIdT::Or>(&filter.node)) {
    return std::any_of(any->children.begin(), any->children.end(), filter_reads_labels);
  }
  if (const auto* negated = std::get_if<IRFilterIdT::Not>(&filter.node)) return filter_reads_labels(*negated->child);
  // Other filter kinds answer false here, but filter_reads_outer_row answers true for them, so
  // they still become row filters.
  return false;
}

}  // namespace

bool filter_reads_outer_row(const IRFilterIdT& filter) {
  if (const auto* pred = std::get_if<IRFilterIdT::Pred>(&filter.node)) {
    return operand_reads_outer_row(pred->predicate.lhs) || (pred->predicate.rhs && operand_reads_outer_row(*pred->predicate.rhs));
  }
  if (const auto* all = std::get_if<IRFilterIdT::And>(&filter.node)) {
    return std::any_of(all->children.begin(), all->children.end(), filter_reads_outer_row);
  }
  if (const auto* any = std::get_if<IRFilterIdT::Or>(&filter.node)) {
    return std::any_of(any->children.begin(), any->children.end(), filter_reads_outer_row);
  }
  if (const auto* negated = std::get_if<IRFilterIdT::Not>(&filter.node)) return filter_reads_outer_row(*negated->child);
  // Pattern predicates and subqueries correlate with the row.
  return true;
}

// The match is purely textual, so only lookups spelled exactly like kDictionary are redirected to
// the copied key names. The search resumes behind each replacement.
std::string key_names_from_copy(std::string sql) {
  static constexpr std::string_view kDictionary = "(SELECT id FROM key_dict WHERE name = ";
  const std::string copy = "(SELECT id FROM " + sql_quote_ident(kStage3KeyNames) + " WHERE name = ";
  for (std::size_t at = sql.find(kDictionary); at != std::string::npos; at = sql.find(kDictionary, at + copy.size())) {
    sql.replace(at, kDictionary.size(), copy);
  }
  return sql;
}

// Slots are the patterns that share this node; a candidate must satisfy all of them, so labels are
// united without duplicates and several filters are joined by And.
Result<NodeCandidates, QueryError> node_candidate_ctes(const EmitterContext& ctx, VarSlot node,
                                                       std::span<const NodeSlot* const> slots) {
  SegmentNode merged;
  merged.number = node;
  std::vector<IRFilterIdT> filters;
  for (const NodeSlot* slot : slots) {
    for (const std::string& label : slot->labels) {
      if (std::find(merged.labels.begin(), merged.labels.end(), label) == merged.labels.end()) {
        merged.labels.push_back(label);
      }
    }
    if (slot->filter) filters.push_back(*slot->filter);
  }
  if (filters.size() == 1) merged.filter = std::move(filters.front());
  if (filters.size() > 1) merged.filter = IRFilterIdT(IRFilterIdT::And{std::move(filters)});

  NodeCandidates out;
  const std::string name = fmt::format("n{}", node);
  // Without labels the condition is "1" and every node is a candidate; constrained then stays
  // false unless a filter exists.
  std::string labels = "1";
  if (!merged.labels.empty()) {
    auto cond = candidate_labels_condition(ctx, merged.labels);
    if (!cond) return Err(std::move(cond).error());
    labels = std::move(*cond);
  }
  out.ctes.emplace_back(name, fmt::format("  SELECT id AS node_id FROM node\n  WHERE {}", labels));
  out.source = name;
  out.constrained = !merged.labels.empty();
  if (!merged.filter) return out;
  // The filter is not split: in an And of two tests where one reads the outer row, both go to
  // row_filter. The candidates then still include nodes that fail it, so the caller has to apply
  // it.
  if (filter_reads_labels(*merged.filter) || filter_reads_outer_row(*merged.filter) ||
      filter_contains_not(*merged.filter)) {
    out.row_filter = std::move(merged.filter);
    out.constrained = true;
    return out;
  }
  std::string filtered;
  std::size_t joinable = kMaxJoinedFilterRows;
  if (auto ok = node_filter_cte_sql(ctx, filtered, merged, std::nullopt, joinable); !ok) {
    return Err(std::move(ok).error());
  }
  // "n{k}f AS (\n<body>)\n": the body alone.
  const std::string head = name + "f AS (\n";
  // The helper returns a complete CTE, while ctes keeps name and body apart. For node 3 the head
  // "n3f AS (" with its line break is 9 characters, and the closing parenthesis with its line
  // break takes 2 off the end. Any other shape is an internal error.
  if (!filtered.starts_with(head) || !filtered.ends_with(")\n")) return Err(internal_error(std::string(msg::kOptionalFilterCte)));
  std::string body = filtered.substr(head.size(), filtered.size() - head.size() - 2);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  out.ctes.emplace_back(name + "f", key_names_from_copy(std::move(body)));
  // The filtered CTE becomes the source, and "n{k}" stays ahead of it in the list.
  out.source = name + "f";
  out.constrained = true;
  return out;
}

}  // namespace nuxo::core
