#include "core/backends/default/runtime/bulk_import_edges.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_node_merge.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

struct BieNode {
  const qa::NodePattern* pattern = nullptr;
  BoundValue value;
  std::vector<BoundSetItem> items;
};

struct BieEdge {
  std::string source;
  std::string target;
  std::string type;
};

using BieItem = std::variant<BieNode, BieEdge>;

std::optional<std::vector<BieItem>> bie_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  std::vector<BieItem> items;
  std::vector<std::string> merged;
  for (std::size_t i = prefix.next; i < clauses.size(); ++i) {
    if (std::holds_alternative<qa::Set>(clauses[i].node)) {
      auto* node = items.empty() ? nullptr : std::get_if<BieNode>(&items.back());
      if (node == nullptr) return std::nullopt;
      auto more = bound_rows_set_items(clauses.subspan(i, 1), *node->pattern->var, prefix, /*allow_coalesce=*/true);
      if (!more) return std::nullopt;
      for (BoundSetItem& item : *more) {
        if (item.key == node->pattern->properties.front().key) return std::nullopt;
        for (const BoundSetItem& seen : node->items) {
          if (seen.key == item.key) return std::nullopt;
        }
        node->items.push_back(std::move(item));
      }
      continue;
    }
    const auto* merge = std::get_if<qa::Merge>(&clauses[i].node);
    if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return std::nullopt;
    if (merge->pattern.pattern.size() == 1) {
      const auto* node = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
      if (merge->pattern.var || node == nullptr || !node->var || node->labels.size() != 1 ||
          node->properties.size() != 1) {
        return std::nullopt;
      }
      auto field = row_field_of(node->properties.front().value, prefix);
      if (!field || std::find(merged.begin(), merged.end(), *node->var) != merged.end()) return std::nullopt;
      merged.push_back(*node->var);
      items.emplace_back(BieNode{node, BoundValue{{std::move(*field)}, std::nullopt}, {}});
      continue;
    }
    auto edge = directed_edge_pattern(merge->pattern);
    if (!edge || !edge->properties->empty()) return std::nullopt;
    for (const std::string* var : {&edge->source, &edge->target}) {
      if (std::find(merged.begin(), merged.end(), *var) == merged.end()) return std::nullopt;
    }
    items.emplace_back(BieEdge{edge->source, edge->target, edge->type});
  }
  // Node MERGEs alone need two of them: one is bulk_node_merge's.
  if (items.size() < 2) return std::nullopt;
  return items;
}

std::string bie_endpoint(std::size_t n) { return sql_quote_ident(fmt::format("__nuxo_bulk_import_endpoint_{}", n)); }

}  // namespace

std::string bulk_edge_merge_pairs_sql(std::int64_t type_id, const std::string& source, const std::string& target) {
  const std::string map = sql_quote_ident("__nuxo_bulk_edge_merge_src");
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS temp.{0};\n"
      "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL, from_node INTEGER NOT NULL, "
      "to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL) "
      "WITHOUT ROWID;\n"
      "INSERT INTO {0}\nSELECT ROW_NUMBER() OVER (ORDER BY min(source_endpoint.__bind_rowid), "
      "source_endpoint.node_id, target_endpoint.node_id),\n"
      "  min(source_endpoint.__bind_rowid), source_endpoint.node_id, target_endpoint.node_id,\n"
      "  source_endpoint.label_group_id, target_endpoint.label_group_id\n"
      "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
      "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid\n"
      "WHERE NOT EXISTS (\n  SELECT 1\n  FROM edge AS existing INDEXED BY idx_edge_from_type_to_id\n"
      "  WHERE existing.from_node = source_endpoint.node_id\n    AND existing.type_id = {3}\n"
      "    AND existing.to_node = target_endpoint.node_id\n)\n"
      "GROUP BY source_endpoint.node_id, target_endpoint.node_id, source_endpoint.label_group_id, "
      "target_endpoint.label_group_id;\n"
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {3}\nFROM {0}\nORDER BY __rn;\n",
      map, source, target, type_id);
  sql += edge_scope_count_sql(type_id, "SELECT source_label_group_id, target_label_group_id FROM " + map);
  sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\n", map);
  return sql;
}

Result<std::optional<StatementPlan>, std::string> bulk_import_edges(Database& db, std::span<const qa::Clause> clauses,
                                                                     const BoundRowPrefix& prefix) {
  auto shape = bie_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  std::vector<BoundValue> read;
  for (const BieItem& item : *shape) {
    if (const auto* node = std::get_if<BieNode>(&item)) {
      read.push_back(node->value);
      for (const BoundSetItem& set : node->items) read.push_back(set.value);
    }
  }
  // Every name of the statement first, sorted, as the staged road ensures them.
  std::vector<std::string_view> labels, keys, types;
  for (const BieItem& item : *shape) {
    if (const auto* node = std::get_if<BieNode>(&item)) {
      labels.push_back(node->pattern->labels.front());
      keys.push_back(node->pattern->properties.front().key);
      for (const BoundSetItem& set : node->items) keys.push_back(set.key);
    } else {
      types.push_back(std::get<BieEdge>(item).type);
    }
  }
  for (auto [dict, names] : {std::pair{Dict::Keys, &keys}, std::pair{Dict::Labels, &labels},
                             std::pair{Dict::EdgeTypes, &types}}) {
    if (auto ensured = ensure_sorted_names(db.connection(), db.catalog(), dict, *names); !ensured) {
      return Err(std::move(ensured).error());
    }
  }
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(bind_source_op(prefix, collect_required_names(read)));
  std::map<std::string, std::string> endpoints;  // variable -> endpoint table
  std::string drops;
  for (std::size_t n = 0; n < shape->size(); ++n) {
    if (auto* node = std::get_if<BieNode>(&(*shape)[n])) {
      auto item = prepare_bulk_node_merge_item(db, prefix, *node->pattern, node->value, std::move(node->items));
      if (!item) return Err(std::move(item).error());
      const std::string table = bie_endpoint(n);
      endpoints.emplace(*node->pattern->var, table);
      drops += "DROP TABLE IF EXISTS temp." + table + ";\n";
      plan.ops.push_back(Op{Op::Callback{[item = std::move(*item), table](const Connection& conn) {
        return run_bulk_node_merge(conn, item, table);
      }}});
      continue;
    }
    const BieEdge& edge = std::get<BieEdge>((*shape)[n]);
    const std::string_view type[] = {edge.type};
    auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
    if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
    const auto type_id = type_ids->find(edge.type);
    if (type_id == type_ids->end()) return Err(fmt::format("failed to resolve edge type id for '{}'", edge.type));
    plan.ops.push_back(Op{Op::Exec{bulk_edge_merge_pairs_sql(type_id->second, endpoints.at(edge.source), endpoints.at(edge.target))}});
  }
  plan.ops.push_back(Op{Op::Exec{drops}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

namespace {

struct BnmeShape {
  KeyEndpointItem matched;
  const qa::NodePattern* merged = nullptr;
  BoundValue merged_value;
  std::optional<DirectedEdgePattern> edge;  // none: the node MERGE ends the statement
  bool create = false;                      // CREATE the relationship instead of MERGE
};

std::optional<BnmeShape> bnme_shape(std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  if (clauses.size() != prefix.next + 2 && clauses.size() != prefix.next + 3) return std::nullopt;
  auto matched = matched_node_endpoint(clauses[prefix.next], prefix);
  if (!matched) return std::nullopt;
  const auto* merge = std::get_if<qa::Merge>(&clauses[prefix.next + 1].node);
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty() || merge->pattern.var ||
      merge->pattern.pattern.size() != 1) {
    return std::nullopt;
  }
  const auto* merged = std::get_if<qa::NodePattern>(&merge->pattern.pattern.front().node);
  if (merged == nullptr || merged->labels.empty() || merged->properties.size() != 1 ||
      (merged->var && *merged->var == matched->var)) {
    return std::nullopt;
  }
  auto field = row_field_of(merged->properties.front().value, prefix);
  if (!field) return std::nullopt;
  BnmeShape shape{std::move(*matched), merged, BoundValue{{std::move(*field)}, std::nullopt}, std::nullopt, false};
  if (clauses.size() == prefix.next + 2) return shape;

  const qa::Clause& last = clauses[prefix.next + 2];
  std::optional<DirectedEdgePattern> edge;
  if (const auto* rel_merge = std::get_if<qa::Merge>(&last.node)) {
    if (!rel_merge->on_create_set.empty() || !rel_merge->on_match_set.empty()) return std::nullopt;
    edge = directed_edge_pattern(rel_merge->pattern);
  } else if (const auto* rel_create = std::get_if<qa::Create>(&last.node)) {
    if (rel_create->patterns.size() != 1) return std::nullopt;
    edge = directed_edge_pattern(rel_create->patterns.front());
    shape.create = true;
  }
  if (!edge || !edge->properties->empty() || shape.matched.var.empty() || !merged->var) return std::nullopt;
  const bool forward = edge->source == shape.matched.var && edge->target == *merged->var;
  const bool backward = edge->source == *merged->var && edge->target == shape.matched.var;
  if (!forward && !backward) return std::nullopt;
  shape.edge = std::move(*edge);
  return shape;
}

std::string bnme_table(std::string_view suffix) {
  return sql_quote_ident("__nuxo_bulk_node_merge_rel_" + std::string(suffix));
}

// One relationship per row and pair of the row's nodes, in row order.
std::string bnme_create_sql(std::int64_t type_id, const std::string& source, const std::string& target) {
  const std::string pairs = fmt::format(
      "FROM {0} AS s\nJOIN {1} AS t ON t.__bind_rowid = s.__bind_rowid", source, target);
  std::string sql = fmt::format(
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT s.node_id, t.node_id, {0}\n{1}\n"
      "ORDER BY s.__bind_rowid, s.node_id, t.node_id;\n",
      type_id, pairs);
  sql += edge_scope_count_sql(
      type_id, "SELECT s.label_group_id AS source_label_group_id, t.label_group_id AS target_label_group_id\n" + pairs);
  return sql;
}

}  // namespace

Result<std::optional<StatementPlan>, std::string> bulk_node_merge_with_edge_plan(
    Database& db, std::span<const qa::Clause> clauses, const BoundRowPrefix& prefix) {
  auto shape = bnme_shape(clauses, prefix);
  if (!shape) return std::optional<StatementPlan>();
  const BoundValue read[] = {shape->matched.value, shape->merged_value};
  Op bind = bind_source_op(prefix, collect_required_names(read));

  // The names the statement writes, each dictionary sorted, as the staged
  // road ensures them.
  std::vector<std::string_view> labels(shape->merged->labels.begin(), shape->merged->labels.end());
  std::vector<std::string_view> types;
  if (shape->edge) types.push_back(shape->edge->type);
  for (auto [dict, names] : {std::pair{Dict::Keys, std::vector<std::string_view>{shape->merged->properties.front().key}},
                             std::pair{Dict::Labels, labels}, std::pair{Dict::EdgeTypes, types}}) {
    if (auto ensured = ensure_sorted_names(db.connection(), db.catalog(), dict, names); !ensured) {
      return Err(std::move(ensured).error());
    }
  }
  auto matched_ids = lookup_key_endpoint_ids(db, shape->matched);
  if (!matched_ids) return Err(std::move(matched_ids).error());
  if (!*matched_ids) {
    // No node can match, so no row merges: the rows are still bound.
    StatementPlan plan;
    plan.ops.push_back(Op{Op::BeginImmediate{}});
    plan.ops.push_back(std::move(bind));
    plan.ops.push_back(Op{Op::Commit{}});
    return std::optional<StatementPlan>(std::move(plan));
  }
  auto item = prepare_bulk_node_merge_item(db, prefix, *shape->merged, shape->merged_value, {});
  if (!item) return Err(std::move(item).error());

  const std::string matched = bnme_table("matched");
  const std::string merged = bnme_table("merged");
  std::string sql = bound_row_node_candidates_sql(matched, key_endpoint_lookup(shape->matched, **matched_ids));
  // A row that MATCHes nothing never reaches the MERGE.
  sql += fmt::format("DELETE FROM {0} WHERE NOT EXISTS (SELECT 1 FROM {1} AS c WHERE c.__bind_rowid = {0}.rowid);\n",
                     bound_rows_table_sql(), matched);
  if (!shape->edge) {
    sql += bulk_node_merge_sql(*item, std::nullopt);
    sql += "DROP TABLE IF EXISTS temp." + matched + ";\n";
    return std::optional<StatementPlan>(bulk_write_plan(std::move(bind), std::move(sql)));
  }
  const std::string_view type[] = {shape->edge->type};
  auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
  if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
  const auto type_id = type_ids->find(shape->edge->type);
  if (type_id == type_ids->end()) return Err(fmt::format("failed to resolve edge type id for '{}'", shape->edge->type));
  const bool forward = shape->edge->source == shape->matched.var;
  const std::string& source = forward ? matched : merged;
  const std::string& target = forward ? merged : matched;
  sql += bulk_node_merge_sql(*item, merged);
  sql += shape->create ? bnme_create_sql(type_id->second, source, target)
                       : bulk_edge_merge_pairs_sql(type_id->second, source, target);
  sql += "DROP TABLE IF EXISTS temp." + matched + ";\nDROP TABLE IF EXISTS temp." + merged + ";\n";
  return std::optional<StatementPlan>(bulk_write_plan(std::move(bind), std::move(sql)));
}

}  // namespace nuxo::core
