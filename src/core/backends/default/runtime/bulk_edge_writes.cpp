/*
 * Turns two statement forms over bound rows, creating relationships between matched endpoints and
 * setting properties on matched ones, into a plan of set-wise SQL. A planner first checks the
 * clauses against the form it handles and returns an empty optional when they don't fit; up to
 * there the database is not touched. It then passes its shape and a callback to the shared
 * builder, which resolves ids on the connection at once and puts the callback's SQL between the
 * bind step and the commit. Within that SQL, temp tables keyed by __bind_rowid and edge_id carry
 * the rows from endpoint lookup to the property writes.
 */
#include "core/backends/default/runtime/bulk_edge_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/runtime/bulk_row_return.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/edge_property_write.h"
#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

std::string bew_table(std::string_view name) { return sql_quote_ident(std::string(name)); }

// Takes names that are already quoted. The temp qualifier keeps the drop away from a main table of
// the same name, and IF EXISTS lets the same list be used before the tables are built and after
// they are read.
std::string bew_drop(std::initializer_list<const std::string*> tables) {
  std::string sql;
  for (const std::string* t : tables) sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
  return sql;
}

// Compares by key text with a linear scan, which suits the short item lists of a statement. The
// empty list counts as distinct.
bool bew_distinct_keys(std::span<const BoundSetItem> items) {
  std::vector<std::string> keys;
  for (const BoundSetItem& item : items) {
    if (std::find(keys.begin(), keys.end(), item.key) != keys.end()) return false;
    keys.push_back(item.key);
  }
  return true;
}

}  // namespace

// Maps the two MATCHed nodes onto the direction of the relationship, whichever was written first:
// for MATCH (a), (b) CREATE (b)-[:T]->(a) the source is the second item of the pair. A variable
// outside the pair, or a loop such as (a)-[:T]->(a), gives no shape.
std::optional<BulkEdgeShape> bulk_edge_shape(const EndpointPair& pair, DirectedEdgePattern edge) {
  const KeyEndpointItem* source = nullptr;
  const KeyEndpointItem* target = nullptr;
  for (const KeyEndpointItem* item : {&pair.first, &pair.second}) {
    if (item->var == edge.source) source = item;
    if (item->var == edge.target) target = item;
  }
  if (source == nullptr || target == nullptr || source == target) return std::nullopt;
  // The endpoints are copied, so the shape does not depend on the pair afterwards. The value lists
  // start empty and are filled by the planners.
  return BulkEdgeShape{*source, *target, std::move(edge), {}, {}, {}, {}};
}

// By the time this runs the statement is accepted, so it returns a plan or an error, not an empty
// optional. The callback is called before the return, which is why callers may capture their
// locals by reference.
Result<std::optional<StatementPlan>, std::string> bulk_edge_plan(Database& db, const BulkEdgeShape& shape,
                                                                 const BoundRowPrefix& prefix,
                                                                 const std::function<Op(const BulkEdgeIds&)>& batch) {
  // Each value that later SQL reads from the bound rows has to be in this list, since the bind
  // step is built from the names collected here. A new list in the shape must be added here too.
  std::vector<BoundValue> read{shape.source.value, shape.target.value};
  for (const BoundSetItem& item : shape.merge_keys) read.push_back(item.value);
  for (const BoundSetItem& item : shape.items) read.push_back(item.value);
  for (const BoundSetItem& item : shape.on_items) read.push_back(item.value);
  for (const KeyEndpointItem& filter : shape.filters) read.push_back(filter.value);
  Op bind = bind_source_op(prefix, collect_required_names(read));
  auto source_ids = lookup_key_endpoint_ids(db, shape.source);
  if (!source_ids) return Err(std::move(source_ids).error());
  auto target_ids = lookup_key_endpoint_ids(db, shape.target);
  if (!target_ids) return Err(std::move(target_ids).error());
  // An empty optional inside a successful lookup means that no node can match, which is not an
  // error. Returning here also means the type and key names are not resolved for a statement that
  // writes nothing.
  if (!*source_ids || !*target_ids) {
    // No node can match: the rows are still bound, so bad rows still fail.
    StatementPlan plan;
    plan.ops.push_back(Op{Op::BeginImmediate{}});
    plan.ops.push_back(std::move(bind));
    plan.ops.push_back(Op{Op::Commit{}});
    return std::optional<StatementPlan>(std::move(plan));
  }

  const std::string_view type[] = {shape.edge.type};
  auto type_ids = ensure_edge_type_ids(db.connection(), db.catalog(), type);
  if (!type_ids) return Err(storage_error_to_text(type_ids.error()));
  const auto type_id = type_ids->find(shape.edge.type);
  if (type_id == type_ids->end()) {
    return Err(fmt::format("failed to resolve edge type id for '{}'", shape.edge.type));
  }
  // These views point into the strings of the shape, which has to outlive the name lookup below.
  std::vector<std::string_view> keys;
  for (const BoundSetItem& item : shape.merge_keys) keys.push_back(item.key);
  for (const BoundSetItem& item : shape.items) keys.push_back(item.key);
  for (const BoundSetItem& item : shape.on_items) keys.push_back(item.key);
  auto key_ids = ensure_sorted_names(db.connection(), db.catalog(), Dict::Keys, std::move(keys));
  if (!key_ids) return Err(std::move(key_ids).error());

  const BulkEdgeIds ids{type_id->second, key_endpoint_lookup(shape.source, **source_ids), key_endpoint_lookup(shape.target, **target_ids),
                        std::move(*key_ids)};
  // A row that MATCHes nothing of a filter never reaches the write.
  std::string filtered;
  // Filters run one after another on the bound rows themselves, so each sees what the earlier ones
  // left. With rows 1, 2, 3 and a filter that finds nodes for 1 and 3, row 2 is deleted, and the
  // batch, which reads the same table, has no trace of it.
  for (const KeyEndpointItem& filter : shape.filters) {
    auto filter_ids = lookup_key_endpoint_ids(db, filter);
    if (!filter_ids) return Err(std::move(filter_ids).error());
    // No node can match this filter, so all rows go. The batch still runs, over an empty table.
    if (!*filter_ids) {
      filtered += "DELETE FROM " + bound_rows_table_sql() + ";\n";
      continue;
    }
    const std::string table = sql_quote_ident("__nuxo_bulk_edge_filter");
    NodeKeyLookup lookup = key_endpoint_lookup(filter, **filter_ids);
    // The candidate table is probed by __bind_rowid alone and dropped right after, so an index on
    // its node ids would not be used.
    lookup.node_id_index = false;
    // All filters use the same table name, so the text for one filter has to drop the table before
    // the next one creates it.
    filtered += bound_row_node_candidates_sql(table, lookup);
    filtered += fmt::format(
        "DELETE FROM {0} WHERE NOT EXISTS (SELECT 1 FROM {1} AS c WHERE c.__bind_rowid = {0}.rowid);\n"
        "DROP TABLE temp.{1};\n",
        bound_rows_table_sql(), table);
  }
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(std::move(bind));
  // Filtering needs the rows already bound and has to finish before the batch joins them to
  // endpoints.
  if (!filtered.empty()) plan.ops.push_back(Op{Op::Exec{std::move(filtered)}});
  plan.ops.push_back(batch(ids));
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>(std::move(plan));
}

// Accepts an endpoint MATCH, one CREATE of a single directed relationship, and SET items after it.
// Both the map entries and the SET items become plain property inserts, because a new relationship
// has no earlier value to replace.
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
  auto shape = bulk_edge_shape(*pair, std::move(*edge));
  if (!shape) return none;
  // Map values must be row fields; any other expression leaves the statement to another plan.
  for (const qa::MapEntry& entry : *shape->edge.properties) {
    auto field = row_field_of(entry.value, prefix);
    if (!field) return none;
    shape->items.push_back(BoundSetItem{entry.key, BoundValue{{std::move(*field)}, std::nullopt}, false});
  }
  const auto rest = clauses.subspan(pair->next + 1);
  // SET items need a variable to name the new relationship. Coalesce is refused here, unlike in
  // the plan for matched relationships.
  if (!rest.empty()) {
    if (!shape->edge.var) return none;
    auto items = bound_rows_set_items(rest, *shape->edge.var, prefix, /*allow_coalesce=*/false);
    if (!items) return none;
    for (BoundSetItem& item : *items) shape->items.push_back(std::move(item));
  }
  // Checked over map and SET items together. CREATE ()-[e:T {k: r.x}]->() SET e.k = r.y would
  // otherwise insert two property rows for one relationship and key.
  if (!bew_distinct_keys(shape->items)) return none;

  return bulk_edge_plan(db, *shape, prefix, [&](const BulkEdgeIds& ids) {
                    const std::int64_t type_id = ids.type_id;
                    const NodeKeyLookup& source = ids.source;
                    const NodeKeyLookup& target = ids.target;
                    const NameIdMap& key_ids = ids.key_ids;
                    const std::string s = bew_table("__nuxo_bulk_edge_source_endpoint");
                    const std::string t = bew_table("__nuxo_bulk_edge_target_endpoint");
                    const std::string src = bew_table("__nuxo_bulk_edge_create_src");
                    const std::string map = bew_table("__nuxo_bulk_edge_create_map");
                    const std::string props = bew_table("__nuxo_bulk_edge_create_props");
                    // Clears tables of these names that may still exist on the connection, as the
                    // CREATE statements below would fail on them.
                    std::string sql = bew_drop({&s, &t, &src, &map, &props});
                    sql += bound_row_node_candidates_sql(s, source);
                    sql += bound_row_node_candidates_sql(t, target);
                    // A row with 2 source and 3 target nodes yields 6 relationships. __rn numbers
                    // them from 1 without gaps and the insert follows that order, so ids are
                    // computed back from the last one: with 3 rows and last id 57, the base is 54
                    // and the ids are 55, 56, 57. This needs consecutive ids and no other rowid
                    // insert before last_insert_rowid() is read. The map is WITHOUT ROWID, so
                    // filling it leaves that value alone. With no rows the value would belong to
                    // an earlier insert, hence the __count test.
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
                    // Passes one row per created relationship, duplicates kept: three between the
                    // same two label groups give three rows.
                    sql += edge_scope_count_sql(
                        type_id, "SELECT source_label_group_id, target_label_group_id FROM " + map);
                    if (!shape->items.empty()) {
                      const std::string index = sql_quote_ident("__nuxo_bulk_edge_create_map_bind_rowid");
                      std::string selects;
                      // One SELECT per item, joined from the bound row to all relationships it
                      // created. NULL values are left out, so a row {x: 1, y: null} stores x and
                      // no property for y. INDEXED BY makes SQLite reject the statement if the
                      // index is missing, so the index has to be created ahead of these SELECTs.
                      for (const BoundSetItem& item : shape->items) {
                        if (!selects.empty()) selects += "\nUNION ALL\n";
                        const std::string value = bulk_value_sql(item.value);
                        selects += fmt::format(
                            "SELECT\n  m.edge_id AS edge_id,\n  {0} AS key_id,\n  {1} AS value\nFROM {2} AS b\n"
                            "JOIN {3} AS m INDEXED BY {4}\n  ON m.__bind_rowid = b.rowid\nWHERE {1} IS NOT NULL",
                            key_ids.at(item.key), value, bound_rows_table_sql(), map, index);
                      }
                      // Values are staged once because both the property insert and the counts
                      // read them. The value column has no declared type, so SQLite stores
                      // integers, reals and texts unconverted. The insert goes in edge_id, key_id
                      // order.
                      sql += fmt::format(
                          "CREATE INDEX temp.{0}\n  ON {1}(__bind_rowid);\n"
                          "CREATE TEMP TABLE {2}(edge_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value);\n"
                          "INSERT INTO {2}(edge_id, key_id, value)\n{3};\n"
                          "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, key_id, value FROM {2}\n"
                          "ORDER BY edge_id, key_id;\n",
                          index, map, props, selects);
                      // The relationships are new, so counts are only added; there are no old
                      // values to take off.
                      sql += edge_property_count_sql(
                          type_id,
                          fmt::format("SELECT m.source_label_group_id, m.target_label_group_id, p.key_id, p.value\n"
                                      "FROM {} AS p JOIN {} AS m ON m.edge_id = p.edge_id",
                                      props, map),
                          +1);
                    }
                    // One relationship, and one row reaching the RETURN, per row and pair.
                    if (prefix.count_rows) sql += bulk_row_count_sql("SELECT count(*) FROM " + src);
                    // Reads the map, so it has to stay ahead of the drops below. A bound row
                    // appears once for each relationship it created.
                    if (prefix.keep_written) sql += bulk_written_edges_sql("SELECT __bind_rowid, edge_id FROM " + map);
                    sql += bew_drop({&s, &t, &src, &map, &props});
                    return Op{Op::Exec{std::move(sql)}};
                  });
}

namespace {

// (a ...)-[e:T]->(b ...) of a MATCH, both nodes endpoint items; the WHERE
// only their id and key equalities with row fields.
std::optional<BulkEdgeShape> bew_match_shape(const qa::Match& match, const BoundRowPrefix& prefix) {
  if (match.pattern.size() != 1) return std::nullopt;
  const qa::Pattern& pattern = match.pattern.front();
  // Three elements are node, relationship, node; longer chains and named paths are refused.
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<qa::NodePattern>(&pattern.pattern[0].node);
  const auto* rel = std::get_if<qa::RelationPattern>(&pattern.pattern[1].node);
  const auto* right = std::get_if<qa::NodePattern>(&pattern.pattern[2].node);
  if (left == nullptr || rel == nullptr || right == nullptr) return std::nullopt;
  // The variable is required because the SET items refer to it. A variable length or a property
  // map would narrow or widen the match in ways the endpoint join does not express.
  if (!rel->var || rel->type_.size() != 1 || rel->range || !rel->properties.empty()) return std::nullopt;
  WhereKeyEntries keys;
  auto ids = where_id_equalities(match.where_, prefix, &keys);
  if (!ids) return std::nullopt;
  auto first = endpoint_item(*left, *ids, prefix, keys);
  auto second = endpoint_item(*right, *ids, prefix, keys);
  if (!first || !second || first->var == second->var || first->var == *rel->var || second->var == *rel->var) {
    return std::nullopt;
  }
  // A condition on a variable that is not an endpoint, such as id(e) = r.x, has no place in the
  // shape. Going on would silently drop it and match too much, so the statement is refused. The
  // key conditions below are treated the same way.
  for (const auto& [var, value] : *ids) {
    if (var != first->var && var != second->var) return std::nullopt;
  }
  for (const auto& [var, entries] : keys) {
    if (var != first->var && var != second->var) return std::nullopt;
  }
  // The last member points into the MATCH clause, so the clauses must outlive the shape.
  DirectedEdgePattern edge{first->var, second->var, rel->var, rel->type_.front(), &rel->properties};
  // For (a)<-[e:T]-(b) the source becomes b. A pattern without one clear direction is refused, as
  // the join below looks from source to target.
  if (rel->direction == qa::RelDirection::LeftD) {
    std::swap(edge.source, edge.target);
  } else if (rel->direction != qa::RelDirection::RightD) {
    return std::nullopt;
  }
  // The 0 stands for the position of the next clause, which the shape does not read.
  return bulk_edge_shape(EndpointPair{std::move(*first), std::move(*second), 0}, std::move(edge));
}

}  // namespace

// Accepts one MATCH of a directed relationship followed by SET items on it alone. Nothing is
// created: a row whose endpoints have no such relationship drops out of the join and sets nothing.
Result<std::optional<StatementPlan>, std::string> bulk_edge_match_set_plan(Database& db,
                                                                            std::span<const qa::Clause> clauses,
                                                                            const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  if (clauses.size() < prefix.next + 2) return none;
  const auto* match = std::get_if<qa::Match>(&clauses[prefix.next].node);
  if (match == nullptr) return none;
  auto shape = bew_match_shape(*match, prefix);
  if (!shape) return none;
  auto items =
      bound_rows_set_items(clauses.subspan(prefix.next + 1), *shape->edge.var, prefix, /*allow_coalesce=*/true);
  if (!items || items->empty() || !bew_distinct_keys(*items)) return none;
  shape->items = std::move(*items);

  return bulk_edge_plan(db, *shape, prefix, [&](const BulkEdgeIds& ids) {
    const auto name = [](std::string_view suffix) {
      return bew_table("__nuxo_bulk_edge_match_set_" + std::string(suffix));
    };
    const std::string s = name("source_endpoint");
    const std::string t = name("target_endpoint");
    const std::string edge_rows = name("edge_rows");
    const std::string edge_map = name("edge_map");
    const std::string latest = name("latest");
    std::string sql = bew_drop({&s, &t, &edge_rows, &edge_map, &latest});
    sql += bound_row_node_candidates_sql(s, ids.source);
    sql += bound_row_node_candidates_sql(t, ids.target);
    // The first table has one row per bound row and relationship reached, parallel relationships
    // of a pair included. The second reduces it to one row per relationship; rows reaching the
    // same one carry the same label groups, so min() merely picks that value. The index starts
    // with edge_id, then __bind_rowid, which suits the grouping here and the MAX below.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, edge_id INTEGER NOT NULL, source_label_group_id INTEGER "
        "NOT NULL, target_label_group_id INTEGER NOT NULL);\n"
        "INSERT INTO {0}(__bind_rowid, edge_id, source_label_group_id, target_label_group_id)\n"
        "SELECT source_endpoint.__bind_rowid, edge.id, source_endpoint.label_group_id, target_endpoint.label_group_id\n"
        "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
        "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid\n"
        "JOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
        "  ON edge.from_node = source_endpoint.node_id AND edge.type_id = {3} AND edge.to_node = target_endpoint.node_id;\n"
        "CREATE INDEX temp.{4} ON {0}(edge_id, __bind_rowid);\n"
        "CREATE TEMP TABLE {5}(edge_id INTEGER PRIMARY KEY, source_label_group_id INTEGER NOT NULL, "
        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
        "INSERT INTO {5}\nSELECT edge_id, min(source_label_group_id), min(target_label_group_id)\nFROM {0}\n"
        "GROUP BY edge_id;\n",
        edge_rows, s, t, ids.type_id, sql_quote_ident("__nuxo_bulk_edge_match_set_edge_rows_edge_bind"), edge_map);
    // A constant is the same whichever row supplies it, so the winning row matters only when some
    // item reads a row field.
    const bool needs_latest = std::any_of(shape->items.begin(), shape->items.end(),
                                          [](const BoundSetItem& item) { return !item.value.constant; });
    if (needs_latest) {
      // The last row wins: if rows 2 and 5 both reach relationship 40, the table holds (40, 5) and
      // the values come from row 5.
      sql += fmt::format(
          "CREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL) WITHOUT ROWID;\n"
          "INSERT INTO {0}(edge_id, __bind_rowid)\nSELECT edge_id, MAX(__bind_rowid)\nFROM {1}\nGROUP BY edge_id;\n",
          latest, edge_rows);
    }
    // The latest table is named here even when it was not created, which happens when all items
    // are constants.
    const EdgeSetTables tables{edge_map, latest, edge_rows, "__nuxo_bulk_edge_match_set_final"};
    // Items are written one after another from the same tables. Their keys are distinct, so their
    // order does not affect the result.
    for (std::size_t i = 0; i < shape->items.size(); ++i) {
      const BoundSetItem& item = shape->items[i];
      sql += edge_value_delta_sql(tables, i, ids.type_id, ids.key_ids.at(item.key), item);
    }
    sql += bew_drop({&s, &t, &edge_rows, &edge_map, &latest});
    return Op{Op::Exec{std::move(sql)}};
  });
}

}  // namespace nuxo::core
