#include "core/backends/default/runtime/bulk_edge_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/edge_property_write.h"
#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// What both forms resolve before writing SQL.
struct BewResolved {
  const KeyEndpointItem* source = nullptr;
  const KeyEndpointItem* target = nullptr;
  DirectedEdgePattern edge;
  std::vector<BoundSetItem> items;  // map entries (CREATE) and SET items
};

// Endpoints in source/target order; none unless the pattern joins the pair.
std::optional<BewResolved> bew_resolve(const EndpointPair& pair, DirectedEdgePattern edge) {
  BewResolved out;
  for (const KeyEndpointItem* item : {&pair.first, &pair.second}) {
    if (item->var == edge.source) out.source = item;
    if (item->var == edge.target) out.target = item;
  }
  if (out.source == nullptr || out.target == nullptr || out.source == out.target) return std::nullopt;
  out.edge = std::move(edge);
  return out;
}

std::optional<std::vector<std::string>> bew_distinct_keys(std::span<const BoundSetItem> items) {
  std::vector<std::string> keys;
  for (const BoundSetItem& item : items) {
    if (std::find(keys.begin(), keys.end(), item.key) != keys.end()) return std::nullopt;
    keys.push_back(item.key);
  }
  return keys;
}

NodeKeyLookup bew_lookup(const KeyEndpointItem& item, const KeyEndpointIds& ids) {
  NodeKeyLookup lookup;
  lookup.key_id = ids.key_id;
  lookup.value_sql = bulk_value_sql(item.value);
  if (ids.label_id) lookup.label_ids.push_back(*ids.label_id);
  lookup.literal_filters = ids.literal_filters;
  return lookup;
}

StatementPlan bew_no_match_plan(Op bind) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(std::move(bind));
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

// Ids of both endpoints, the type and the written keys, then the batch.
template <class BatchSql>
Result<std::optional<StatementPlan>, std::string> bew_plan(Database& db, const BewResolved& shape,
                                                           const BoundRowPrefix& prefix, BatchSql&& batch_sql) {
  std::vector<BoundValue> read{shape.source->value, shape.target->value};
  for (const BoundSetItem& item : shape.items) read.push_back(item.value);
  Op bind = bind_source_op(prefix, collect_required_names(read));
  auto source_ids = lookup_key_endpoint_ids(db, *shape.source);
  if (!source_ids) return Err(std::move(source_ids).error());
  auto target_ids = lookup_key_endpoint_ids(db, *shape.target);
  if (!target_ids) return Err(std::move(target_ids).error());
  if (!*source_ids || !*target_ids) return std::optional<StatementPlan>(bew_no_match_plan(std::move(bind)));

  const std::string_view type[] = {shape.edge.type};
  auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
  if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
  const auto type_id = type_ids->find(shape.edge.type);
  if (type_id == type_ids->end()) {
    return Err(fmt::format("failed to resolve edge type id for '{}'", shape.edge.type));
  }
  std::vector<std::string_view> keys;
  for (const BoundSetItem& item : shape.items) keys.push_back(item.key);
  auto key_ids = ensure_sorted_names(db.connection(), db.catalog(), Dict::Keys, std::move(keys));
  if (!key_ids) return Err(std::move(key_ids).error());

  std::string sql = batch_sql(type_id->second, bew_lookup(*shape.source, **source_ids),
                              bew_lookup(*shape.target, **target_ids), *key_ids);
  return std::optional<StatementPlan>(bulk_write_plan(std::move(bind), std::move(sql)));
}

std::string bew_table(std::string_view name) { return sql_quote_ident(std::string(name)); }

std::string bew_drop(std::initializer_list<const std::string*> tables) {
  std::string sql;
  for (const std::string* t : tables) sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  return sql;
}

}  // namespace

Result<std::optional<StatementPlan>, std::string> bulk_edge_create_plan(Database& db,
                                                                         std::span<const qa::Clause> clauses,
                                                                         const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  auto pair = match_adjacent_endpoint_pair(clauses, prefix);
  if (!pair || clauses.size() <= pair->next) return none;
  const auto* create = std::get_if<qa::Create>(&clauses[pair->next].node);
  if (create == nullptr || create->patterns.size() != 1) return none;
  auto edge = directed_edge_pattern(create->patterns.front());
  if (!edge) return none;
  auto shape = bew_resolve(*pair, std::move(*edge));
  if (!shape) return none;
  for (const qa::MapEntry& entry : *shape->edge.properties) {
    auto field = row_field_of(entry.value, prefix);
    if (!field) return none;
    shape->items.push_back(BoundSetItem{entry.key, BoundValue{{std::move(*field)}, std::nullopt}, false});
  }
  const auto rest = clauses.subspan(pair->next + 1);
  if (!rest.empty()) {
    if (!shape->edge.var) return none;
    auto items = bound_rows_set_items(rest, *shape->edge.var, prefix, /*allow_coalesce=*/false);
    if (!items) return none;
    for (BoundSetItem& item : *items) shape->items.push_back(std::move(item));
  }
  if (!bew_distinct_keys(shape->items)) return none;

  return bew_plan(db, *shape, prefix,
                  [&](std::int64_t type_id, const NodeKeyLookup& source, const NodeKeyLookup& target,
                      const NameIdMap& key_ids) {
                    const std::string s = bew_table("__nuxo_bulk_edge_source_endpoint");
                    const std::string t = bew_table("__nuxo_bulk_edge_target_endpoint");
                    const std::string src = bew_table("__nuxo_bulk_edge_create_src");
                    const std::string map = bew_table("__nuxo_bulk_edge_create_map");
                    const std::string props = bew_table("__nuxo_bulk_edge_create_props");
                    std::string sql = bew_drop({&s, &t, &src, &map, &props});
                    sql += bound_row_node_candidates_sql(s, source);
                    sql += bound_row_node_candidates_sql(t, target);
                    sql += fmt::format(
                        "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL, from_node "
                        "INTEGER NOT NULL, to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, "
                        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
                        "INSERT INTO {0}\nSELECT\n  ROW_NUMBER() OVER (\n    ORDER BY source_endpoint.__bind_rowid,\n"
                        "             source_endpoint.node_id,\n             target_endpoint.node_id\n  ) AS __rn,\n"
                        "  source_endpoint.__bind_rowid, source_endpoint.node_id, target_endpoint.node_id,\n"
                        "  source_endpoint.label_group_id, target_endpoint.label_group_id\n"
                        "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
                        "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid;\n"
                        "INSERT INTO edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {3}\nFROM {0}\n"
                        "ORDER BY __rn;\n"
                        "CREATE TEMP TABLE {4}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL, "
                        "source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL) WITHOUT "
                        "ROWID;\n"
                        "INSERT INTO {4}(edge_id, __bind_rowid, source_label_group_id, target_label_group_id)\n"
                        "SELECT (__base.__last_id - __base.__count) + s.__rn AS edge_id, s.__bind_rowid,\n"
                        "  s.source_label_group_id, s.target_label_group_id\nFROM {0} AS s\nCROSS JOIN (\n"
                        "  SELECT\n    last_insert_rowid() AS __last_id,\n    COUNT(*) AS __count\n  FROM {0}\n"
                        ") AS __base\nWHERE __base.__count > 0;\n",
                        src, s, t, type_id, map);
                    sql += edge_scope_count_sql(
                        type_id, "SELECT source_label_group_id, target_label_group_id FROM " + map);
                    if (!shape->items.empty()) {
                      const std::string index = sql_quote_ident("__nuxo_bulk_edge_create_map_bind_rowid");
                      std::string selects;
                      for (const BoundSetItem& item : shape->items) {
                        if (!selects.empty()) selects += "\nUNION ALL\n";
                        const std::string value = bulk_value_sql(item.value);
                        selects += fmt::format(
                            "SELECT\n  m.edge_id AS edge_id,\n  {0} AS key_id,\n  {1} AS value\nFROM {2} AS b\n"
                            "JOIN {3} AS m INDEXED BY {4}\n  ON m.__bind_rowid = b.rowid\nWHERE {1} IS NOT NULL",
                            key_ids.at(item.key), value, bound_rows_table_sql(), map, index);
                      }
                      sql += fmt::format(
                          "CREATE INDEX temp.{0}\n  ON {1}(__bind_rowid);\n"
                          "CREATE TEMP TABLE {2}(edge_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value);\n"
                          "INSERT INTO {2}(edge_id, key_id, value)\n{3};\n"
                          "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, key_id, value FROM {2}\n"
                          "ORDER BY edge_id, key_id;\n",
                          index, map, props, selects);
                      sql += edge_property_count_sql(
                          type_id,
                          fmt::format("SELECT m.source_label_group_id, m.target_label_group_id, p.key_id, p.value\n"
                                      "FROM {} AS p JOIN {} AS m ON m.edge_id = p.edge_id",
                                      props, map),
                          +1);
                    }
                    sql += bew_drop({&s, &t, &src, &map, &props});
                    return sql;
                  });
}

Result<std::optional<StatementPlan>, std::string> bound_rows_write_plan(Database& db,
                                                                         std::span<const qa::Clause> clauses,
                                                                         const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  auto pair = match_adjacent_endpoint_pair(clauses, prefix);
  if (!pair || clauses.size() <= pair->next) return none;
  const auto* merge = std::get_if<qa::Merge>(&clauses[pair->next].node);
  if (merge == nullptr || !merge->on_create_set.empty() || !merge->on_match_set.empty()) return none;
  auto edge = directed_edge_pattern(merge->pattern);
  if (!edge || !edge->var || !edge->properties->empty()) return none;
  auto shape = bew_resolve(*pair, std::move(*edge));
  if (!shape) return none;
  auto items = bound_rows_set_items(clauses.subspan(pair->next + 1), *shape->edge.var, prefix, /*allow_coalesce=*/true);
  if (!items || items->empty()) return none;
  shape->items = std::move(*items);
  if (!bew_distinct_keys(shape->items)) return none;

  return bew_plan(db, *shape, prefix,
                  [&](std::int64_t type_id, const NodeKeyLookup& source, const NodeKeyLookup& target,
                      const NameIdMap& key_ids) {
                    const auto name = [](std::string_view suffix) {
                      return bew_table("__nuxo_bulk_edge_merge_set_" + std::string(suffix));
                    };
                    const std::string s = name("source_endpoint");
                    const std::string t = name("target_endpoint");
                    const std::string rows = name("rows");
                    const std::string create = name("create");
                    const std::string created = name("created");
                    const std::string edge_rows = name("edge_rows");
                    const std::string edge_map = name("edge_map");
                    const std::string latest = name("latest");
                    std::string sql = bew_drop({&s, &t, &rows, &create, &created, &edge_rows, &edge_map, &latest});
                    sql += bound_row_node_candidates_sql(s, source);
                    sql += bound_row_node_candidates_sql(t, target);
                    sql += fmt::format(
                        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, from_node INTEGER NOT NULL, to_node "
                        "INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT "
                        "NULL);\n"
                        "INSERT INTO {0}\nSELECT source_endpoint.__bind_rowid, source_endpoint.node_id, "
                        "target_endpoint.node_id,\n  source_endpoint.label_group_id, target_endpoint.label_group_id\n"
                        "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
                        "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid;\n"
                        "CREATE INDEX temp.{3} ON {0}(from_node, to_node, __bind_rowid);\n"
                        "CREATE TEMP TABLE {4}(__rn INTEGER PRIMARY KEY, first_bind_rowid INTEGER NOT NULL, from_node "
                        "INTEGER NOT NULL, to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, "
                        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
                        "INSERT INTO {4}\nSELECT ROW_NUMBER() OVER (ORDER BY min(r.__bind_rowid), r.from_node, "
                        "r.to_node),\n  min(r.__bind_rowid), r.from_node, r.to_node, r.source_label_group_id, "
                        "r.target_label_group_id\nFROM {0} AS r\n"
                        "WHERE NOT EXISTS (\n  SELECT 1\n  FROM edge AS existing INDEXED BY idx_edge_from_type_to_id\n"
                        "  WHERE existing.from_node = r.from_node\n    AND existing.type_id = {5}\n"
                        "    AND existing.to_node = r.to_node\n)\n"
                        "GROUP BY r.from_node, r.to_node, r.source_label_group_id, r.target_label_group_id;\n"
                        "INSERT INTO edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {5}\nFROM {4}\n"
                        "ORDER BY __rn;\n"
                        "CREATE TEMP TABLE {6}(edge_id INTEGER PRIMARY KEY, source_label_group_id INTEGER NOT NULL, "
                        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
                        "INSERT INTO {6}\nSELECT (__base.__last_id - __base.__count) + c.__rn, "
                        "c.source_label_group_id, c.target_label_group_id\nFROM {4} AS c\nCROSS JOIN (\n"
                        "  SELECT last_insert_rowid() AS __last_id, COUNT(*) AS __count FROM {4}\n) AS __base\n"
                        "WHERE __base.__count > 0;\n",
                        rows, s, t, sql_quote_ident("__nuxo_bulk_edge_merge_set_rows_pair"), create, type_id,
                        created);
                    sql += edge_scope_count_sql(
                        type_id, "SELECT source_label_group_id, target_label_group_id FROM " + created);
                    sql += fmt::format(
                        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, edge_id INTEGER NOT NULL, "
                        "source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL);\n"
                        "INSERT INTO {0}\nSELECT r.__bind_rowid, edge.id, r.source_label_group_id, "
                        "r.target_label_group_id\nFROM {1} AS r\nJOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
                        "  ON edge.from_node = r.from_node AND edge.type_id = {2} AND edge.to_node = r.to_node;\n"
                        "CREATE INDEX temp.{3} ON {0}(edge_id, __bind_rowid);\n"
                        "CREATE TEMP TABLE {4}(edge_id INTEGER PRIMARY KEY, source_label_group_id INTEGER NOT NULL, "
                        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
                        "INSERT INTO {4}\nSELECT edge_id, min(source_label_group_id), min(target_label_group_id)\n"
                        "FROM {0}\nGROUP BY edge_id;\n"
                        "CREATE TEMP TABLE {5}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL) WITHOUT "
                        "ROWID;\nINSERT INTO {5}\nSELECT edge_id, MAX(__bind_rowid)\nFROM {0}\nGROUP BY edge_id;\n",
                        edge_rows, rows, type_id, sql_quote_ident("__nuxo_bulk_edge_merge_set_edge_rows_edge_bind"),
                        edge_map, latest);
                    const EdgeSetTables tables{edge_map, latest, edge_rows, "__nuxo_bulk_edge_merge_set_identity"};
                    for (std::size_t i = 0; i < shape->items.size(); ++i) {
                      const BoundSetItem& item = shape->items[i];
                      sql += edge_value_delta_sql(tables, i, type_id, key_ids.at(item.key), item);
                    }
                    sql += bew_drop({&s, &t, &rows, &create, &created, &edge_rows, &edge_map, &latest});
                    return sql;
                  });
}

}  // namespace nuxo::core
