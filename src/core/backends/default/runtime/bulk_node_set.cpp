/*
 * Turns a MATCH of one node followed by SET items over bound rows into a single SQL batch. The
 * planner checks the clause shapes first, then looks up the endpoint's ids, and only then ensures
 * ids for the keys being set. The batch fills a temporary table with the candidate nodes of the
 * rows, runs one property write per SET item against it and drops it. A result of none means the
 * clauses do not have the handled shape, while an error carries a failed catalog call.
 */
#include "core/backends/default/runtime/bulk_node_set.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bulk_write_batch.h"
#include "core/backends/default/runtime/endpoint_property_write.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"

namespace nuxo::core {

namespace qa = ql::analyzer;

std::optional<KeyEndpointItem> matched_node_endpoint(const qa::Clause& clause, const BoundRowPrefix& prefix) {
  const auto* match = std::get_if<qa::Match>(&clause.node);
  if (match == nullptr || match->pattern.size() != 1) return std::nullopt;
  const qa::Pattern& pattern = match->pattern.front();
  if (pattern.var || pattern.pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<qa::NodePattern>(&pattern.pattern.front().node);
  WhereKeyEntries keys;
  auto ids = where_id_equalities(match->where_, prefix, &keys);
  if (node == nullptr || !ids || ids->size() > 1 || keys.size() > 1) return std::nullopt;
  // An equality in the WHERE has to be on the matched node's own variable: MATCH (n) WHERE id(m) =
  // r.f gives none, and so does any equality when the node has no variable.
  if (!ids->empty() && (!node->var || ids->begin()->first != *node->var)) return std::nullopt;
  if (!keys.empty() && (!node->var || keys.begin()->first != *node->var)) return std::nullopt;
  return endpoint_item(*node, *ids, prefix, keys);
}

// For an id endpoint key_id is 0 and no label is added, so the lookup rests on by_id and the value
// expression.
NodeKeyLookup key_endpoint_lookup(const KeyEndpointItem& item, const KeyEndpointIds& ids) {
  NodeKeyLookup lookup;
  lookup.key_id = ids.key_id;
  lookup.value_sql = bulk_value_sql(item.value);
  if (ids.label_id) lookup.label_ids.push_back(*ids.label_id);
  lookup.literal_filters = ids.literal_filters;
  lookup.by_id = ids.by_id;
  return lookup;
}

Result<std::optional<KeyEndpointIds>, std::string> lookup_key_endpoint_ids(Database& db, const KeyEndpointItem& item) {
  const Connection& conn = db.connection();
  KeyEndpointIds ids;
  if (item.by_id) {
    ids.by_id = true;
    return std::optional<KeyEndpointIds>(std::move(ids));
  }
  if (item.label) {
    auto label = db.catalog().cached_label_id(conn, *item.label);
    if (!label) return Err(storage_error_to_text(label.error()));
    // The two layers of the result differ: Err is a failed lookup, an empty optional a name
    // without an id. One missing name settles it, so the remaining lookups are skipped.
    if (!*label) return std::optional<KeyEndpointIds>();
    ids.label_id = **label;
  }
  auto key = db.catalog().cached_key_id(conn, item.key);
  if (!key) return Err(storage_error_to_text(key.error()));
  if (!*key) return std::optional<KeyEndpointIds>();
  ids.key_id = **key;
  for (const auto& [name, literal] : item.literal_filters) {
    auto id = db.catalog().cached_key_id(conn, name);
    if (!id) return Err(storage_error_to_text(id.error()));
    if (!*id) return std::optional<KeyEndpointIds>();
    ids.literal_filters.emplace_back(**id, literal);
  }
  return std::optional<KeyEndpointIds>(std::move(ids));
}

Result<std::optional<StatementPlan>, std::string> bulk_node_set_plan(Database& db, std::span<const qa::Clause> clauses,
                                                                      const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  // The MATCH at prefix.next needs at least one clause after it: with next = 1 the statement must
  // have three clauses.
  if (clauses.size() < prefix.next + 2) return none;
  auto endpoint = matched_node_endpoint(clauses[prefix.next], prefix);
  if (!endpoint) return none;
  auto items = bound_rows_set_items(clauses.subspan(prefix.next + 1), endpoint->var, prefix, /*allow_coalesce=*/true);
  if (!items || items->empty()) return none;
  std::vector<std::string> keys;
  bool writes_value = false;
  for (const BoundSetItem& item : *items) {
    // A key may be set once only: SET n.x = r.a, n.x = r.b gives none.
    if (std::find(keys.begin(), keys.end(), item.key) != keys.end()) return none;
    keys.push_back(item.key);
    writes_value = writes_value || !item.value.is_null_constant();
  }
  // One item with something other than a null constant is enough, as in SET n.x = null, n.y = r.b.
  if (!writes_value) return none;

  std::vector<BoundValue> read{endpoint->value};
  for (const BoundSetItem& item : *items) read.push_back(item.value);
  Op bind = bind_source_op(prefix, collect_required_names(read));

  auto ids = lookup_key_endpoint_ids(db, *endpoint);
  if (!ids) return Err(std::move(ids).error());
  if (!*ids) {
    // No node can match: the rows are still bound, so bad rows still fail.
    StatementPlan plan;
    plan.ops.push_back(Op{Op::BeginImmediate{}});
    plan.ops.push_back(std::move(bind));
    plan.ops.push_back(Op{Op::Commit{}});
    return std::optional<StatementPlan>(std::move(plan));
  }
  // This comes after the early return above, so a statement that can match no node ensures no ids
  // for its SET keys.
  auto key_ids =
      ensure_sorted_names(db.connection(), db.catalog(), Dict::Keys, std::vector<std::string_view>(keys.begin(), keys.end()));
  if (!key_ids) return Err(std::move(key_ids).error());

  NodeKeyLookup lookup = key_endpoint_lookup(*endpoint, **ids);
  // The writes read the table whole, by node.
  lookup.bind_rowid_index = false;
  const std::string table = sql_quote_ident("__nuxo_bulk_node_set_endpoint");
  // The candidates are collected before the first write, so SET n.k = r.g on a node matched by k
  // does not change which nodes the later items write.
  std::string sql = bound_row_node_candidates_sql(table, lookup);
  for (const BoundSetItem& item : *items) {
    sql += endpoint_property_write_sql(table, key_ids->at(item.key), item);
  }
  sql += "DROP TABLE IF EXISTS temp." + table + ";\n";
  return std::optional<StatementPlan>(bulk_write_plan(std::move(bind), std::move(sql)));
}

}  // namespace nuxo::core
