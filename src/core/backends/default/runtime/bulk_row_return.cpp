#include "core/backends/default/runtime/bulk_row_return.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <variant>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/database/database.h"
#include "core/database/schema_version.h"
#include "core/engine/ir/projection_names.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// A variable the RETURN may read and the written table's column of its id.
struct BrrVariable {
  std::string name;
  std::string id_column;
  bool relationship = false;
};

// The node CREATE (v ...) or MERGE (v ...) at `clause`; none for others.
std::optional<std::vector<BrrVariable>> brr_node_write(const qa::Clause& clause) {
  const qa::Pattern* pattern = nullptr;
  if (const auto* create = std::get_if<qa::Create>(&clause.node)) {
    if (create->patterns.size() != 1) return std::nullopt;
    pattern = &create->patterns.front();
  } else if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
    pattern = &merge->pattern;
  } else {
    return std::nullopt;
  }
  if (pattern->var || pattern->pattern.size() != 1) return std::nullopt;
  const auto* node = std::get_if<qa::NodePattern>(&pattern->pattern.front().node);
  if (node == nullptr) return std::nullopt;
  std::vector<BrrVariable> vars;
  if (node->var) vars.push_back(BrrVariable{*node->var, "node_id", false});
  return vars;
}

// The endpoints and relationship of MATCH ... CREATE|MERGE (a)-[e:T]->(b).
std::optional<std::vector<BrrVariable>> brr_edge_write(std::span<const qa::Clause> clauses,
                                                       const BoundRowPrefix& prefix) {
  auto pair = match_adjacent_endpoint_pair(clauses, prefix);
  if (!pair || clauses.size() <= pair->next) return std::nullopt;
  const qa::Clause& clause = clauses[pair->next];
  std::optional<DirectedEdgePattern> edge;
  if (const auto* create = std::get_if<qa::Create>(&clause.node); create && create->patterns.size() == 1) {
    edge = directed_edge_pattern(create->patterns.front());
  } else if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
    edge = directed_edge_pattern(merge->pattern);
  }
  if (!edge) return std::nullopt;
  std::vector<BrrVariable> vars{{edge->source, "source_id", false}, {edge->target, "target_id", false}};
  if (edge->var) vars.push_back(BrrVariable{*edge->var, "edge_id", true});
  return vars;
}

bool brr_pattern_names_key(const qa::Pattern& pattern, std::string_view key) {
  const auto named = [&](const std::vector<qa::MapEntry>& properties) {
    return std::any_of(properties.begin(), properties.end(), [&](const qa::MapEntry& e) { return e.key == key; });
  };
  return std::any_of(pattern.pattern.begin(), pattern.pattern.end(), [&](const auto& element) {
    if (const auto* node = std::get_if<qa::NodePattern>(&element.node)) return named(node->properties);
    if (const auto* rel = std::get_if<qa::RelationPattern>(&element.node)) return named(rel->properties);
    return false;
  });
}

// The variable and key of a SET v.key = ... item; none for other items.
auto brr_set_target(const qa::ExprE& item) -> decltype(variable_property_access(item)) {
  const auto* general = std::get_if<qa::GeneralOpE>(&item.node);
  const auto* assign = general != nullptr ? std::get_if<qa::Assign>(&general->op) : nullptr;
  if (assign == nullptr) return std::nullopt;
  return variable_property_access(*assign->target);
}

bool brr_sets_name_key(std::span<const qa::ExprE> items, std::string_view key) {
  return std::any_of(items.begin(), items.end(), [&](const qa::ExprE& item) {
    const auto target = brr_set_target(item);
    return target && target->second == key;
  });
}

// Whether a pattern or SET item of the clauses names the property key.
bool brr_clauses_name_key(std::span<const qa::Clause> clauses, std::string_view key) {
  const auto in = [&](std::span<const qa::Pattern> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const qa::Pattern& pattern) { return brr_pattern_names_key(pattern, key); });
  };
  return std::any_of(clauses.begin(), clauses.end(), [&](const qa::Clause& clause) {
    if (const auto* match = std::get_if<qa::Match>(&clause.node)) return in(match->pattern);
    if (const auto* create = std::get_if<qa::Create>(&clause.node)) return in(create->patterns);
    if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
      return brr_pattern_names_key(merge->pattern, key) || brr_sets_name_key(merge->on_create_set, key) ||
             brr_sets_name_key(merge->on_match_set, key);
    }
    if (const auto* set = std::get_if<qa::Set>(&clause.node)) return brr_sets_name_key(set->items, key);
    return false;
  });
}

void brr_add_set_keys(std::span<const qa::ExprE> items, std::vector<std::string>& keys) {
  for (const qa::ExprE& item : items) {
    if (const auto target = brr_set_target(item)) keys.emplace_back(target->second);
  }
}

// The keys the node pattern and the SET v.key = ... items of the clauses name.
std::vector<std::string> brr_named_keys(const qa::NodePattern& node, std::span<const qa::Clause> clauses) {
  std::vector<std::string> keys;
  for (const qa::MapEntry& entry : node.properties) keys.push_back(entry.key);
  for (const qa::Clause& clause : clauses) {
    if (const auto* merge = std::get_if<qa::Merge>(&clause.node)) {
      brr_add_set_keys(merge->on_create_set, keys);
      brr_add_set_keys(merge->on_match_set, keys);
    } else if (const auto* set = std::get_if<qa::Set>(&clause.node)) {
      brr_add_set_keys(set->items, keys);
    }
  }
  return keys;
}

// Appends the keys of the SET v.key = ... items to `keys`; false when an
// item is anything else, or sets another variable.
bool brr_add_own_set_keys(std::span<const qa::ExprE> items, std::string_view var, std::vector<std::string>& keys) {
  for (const qa::ExprE& item : items) {
    const auto target = brr_set_target(item);
    if (!target || target->first != var) return false;
    keys.emplace_back(target->second);
  }
  return true;
}

// The keys the clauses write when each is a SET of v.key = ... items only;
// none otherwise.
std::optional<std::vector<std::string>> brr_later_set_keys(std::span<const qa::Clause> clauses,
                                                           const std::optional<std::string>& var) {
  std::vector<std::string> keys;
  for (const qa::Clause& clause : clauses) {
    const auto* set = std::get_if<qa::Set>(&clause.node);
    if (set == nullptr || !var || !brr_add_own_set_keys(set->items, *var, keys)) return std::nullopt;
  }
  return keys;
}

// The keys that CREATE (v {...}) and its later SET v.key = ... items can
// write; none when a later clause or item may write others.
std::optional<std::vector<std::string>> brr_created_keys(std::span<const qa::Clause> clauses) {
  const auto* create = std::get_if<qa::Create>(&clauses.front().node);
  if (create == nullptr) return std::nullopt;
  const auto& node = std::get<qa::NodePattern>(create->patterns.front().pattern.front().node);
  auto keys = brr_later_set_keys(clauses.subspan(1), node.var);
  if (!keys) return std::nullopt;
  for (const qa::MapEntry& entry : node.properties) keys->push_back(entry.key);
  std::sort(keys->begin(), keys->end());
  keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
  return keys;
}

// The key of MERGE (v {key: ...}) at the front of the clauses when nothing
// after the match may write it: its ON items and every later clause set
// only other keys of v, v.key = ... item by item.
std::optional<std::string> brr_kept_merge_key(std::span<const qa::Clause> clauses) {
  const auto* merge = std::get_if<qa::Merge>(&clauses.front().node);
  if (merge == nullptr) return std::nullopt;
  const auto& node = std::get<qa::NodePattern>(merge->pattern.pattern.front().node);
  if (node.properties.size() != 1) return std::nullopt;
  auto keys = brr_later_set_keys(clauses.subspan(1), node.var);
  if (!keys) return std::nullopt;
  if (node.var && (!brr_add_own_set_keys(merge->on_create_set, *node.var, *keys) ||
                   !brr_add_own_set_keys(merge->on_match_set, *node.var, *keys))) {
    return std::nullopt;
  }
  const std::string& key = node.properties.front().key;
  if (std::find(keys->begin(), keys->end(), key) != keys->end()) return std::nullopt;
  return key;
}

std::optional<std::string> brr_column(const qa::ExprE& item) {
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return alias->name;
  return projection_expr_text(item);
}

// The SQL that answers the whole-node items: a node value per written id
// column, the joins it reads, the WITH that lists the labels of each label
// group once (the nodes of a write mostly share one group) and the batch
// that fills the keys table before the answer reads it.
struct BrrNodeValues {
  std::map<std::string, std::string, std::less<>> values;
  std::string joins;
  std::string with;
  std::string keys_fill;
};

// The keys some written node of the general road holds, one row per key in
// name order: ord (the rowid, so that a scan is in name order), key_id and
// the quoted JSON name.
std::string brr_keys_table_sql() { return "temp." + sql_quote_ident("__nuxo_bulk_written_keys"); }

// Up to this many keys, a node's properties are read key by key; past it,
// by its own sorted rows (a few keys per node out of many).
constexpr int kBrrKeyedReadLimit = 16;

// The properties of the node `node_id` as the JSON object
// node_props_json_sql builds: the keys table in name order, one seek per
// key, absent keys left out.
std::string brr_keyed_props_json(std::string_view node_id) {
  const std::string keys = brr_keys_table_sql();
  const std::string keyed = fmt::format(
      "json('{{' || COALESCE(substr((SELECT group_concat(x.t, '') FROM (SELECT ',' || k.q || ':' || {0} AS t "
      "FROM {1} AS k CROSS JOIN node_property AS np ON np.node_id = {2} AND np.key_id = k.key_id ORDER BY k.ord) "
      "AS x), 2), '') || '}}')",
      value_json_text_call_sql(value_col_sql("np")), keys, node_id);
  return fmt::format("(CASE WHEN (SELECT count(*) FROM {}) <= {} THEN {} ELSE {} END)", keys, kBrrKeyedReadLimit,
                     keyed, node_props_json_sql(node_id));
}

// The key-value arguments of nuxo_keyed_node_value_blob for the node
// `node_id` that holds no key but `keys`, read key by key in name order, and
// the count of the keys it holds. `alias` prefixes the joins it adds to
// `joins`; the keys' ids are appended to `key_ids`. None when a key has no
// id yet (the plan could not name it). The values of the `held` keys (in
// name order) are the written table's columns (alias w), with no join.
struct BrrKnownKeys {
  std::string args;
  std::string present_count;
};
Result<std::optional<BrrKnownKeys>, std::string> brr_known_keys_args(Database& db, std::span<const std::string> keys,
                                                                     std::string_view node_id, std::string_view alias,
                                                                     std::string& joins,
                                                                     std::vector<std::int64_t>& key_ids,
                                                                     std::span<const std::string> held) {
  BrrKnownKeys out;
  std::string reads;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto key_id = db.catalog().cached_key_id(db.connection(), keys[i]);
    if (!key_id) return Err(storage_error_to_text(key_id.error()));
    if (!*key_id) return std::optional<BrrKnownKeys>();
    key_ids.push_back(**key_id);
    const std::string p = fmt::format("{}_{}", alias, i);
    std::string value, present;
    if (std::binary_search(held.begin(), held.end(), keys[i])) {
      value = "w." + bulk_written_value_column_sql(**key_id);
      present = value + " IS NOT NULL";
    } else {
      reads += fmt::format("\nLEFT JOIN node_property AS {0} ON {0}.node_id = {1} AND {0}.key_id = {2}", p, node_id,
                           **key_id);
      value = value_col_sql(p);
      present = p + ".key_id IS NOT NULL";
    }
    out.args += fmt::format(", json_quote({}), {}", sql_string_literal(keys[i]), value);
    out.present_count += fmt::format("{}({})", i == 0 ? "" : " + ", present);
  }
  joins += reads;
  if (out.present_count.empty()) out.present_count = "0";
  return std::optional<BrrKnownKeys>(std::move(out));
}

// The node value of `node_id` whose properties are the key-value `args`.
std::string brr_keyed_node_sql(std::string_view node_id, std::string_view labels, std::string_view args) {
  return fmt::format("nuxo_keyed_node_value_blob({}, {}{})", node_id, labels, args);
}

// Up to this many keys, the likely keys of a node write are read key by key.
constexpr std::size_t kBrrLikelyKeyLimit = 16;

// The keys the nodes of a node write likely hold, in name order: those the
// statistics record for its first pattern label and those its clauses name,
// when they have ids. A guess only: the answer checks it against the keys
// the written nodes hold. Empty when there are too many.
Result<std::vector<std::string>, std::string> brr_likely_keys(Database& db, const BulkReturn& answer) {
  std::vector<std::string> keys;
  for (const std::string& key : answer.named_keys) {
    auto id = db.catalog().cached_key_id(db.connection(), key);
    if (!id) return Err(storage_error_to_text(id.error()));
    if (*id) keys.push_back(key);
  }
  if (!answer.node_labels.empty() && db.schema_version() >= kGraphShapeSchemaVersion) {
    auto stmt = db.connection().prepare(
        "SELECT DISTINCT kd.name FROM graph_shape_node_property AS s JOIN label_type AS lt ON lt.id = s.label_id "
        "JOIN key_dict AS kd ON kd.id = s.key_id WHERE lt.type = ?1");
    if (!stmt) return Err(storage_error_to_text(stmt.error()));
    if (auto bound = stmt->bind_text(1, answer.node_labels.front()); !bound) {
      return Err(storage_error_to_text(bound.error()));
    }
    while (true) {
      auto row = stmt->step();
      if (!row) return Err(storage_error_to_text(row.error()));
      if (!*row) break;
      keys.emplace_back(stmt->column_text(0));
      if (keys.size() > kBrrLikelyKeyLimit + answer.named_keys.size()) return std::vector<std::string>();
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() > kBrrLikelyKeyLimit) keys.clear();
  return keys;
}

// Whether the node `node_id` holds no key but the keys of `known`: its
// property rows are as many as it holds of them.
std::string brr_holds_only_sql(std::string_view node_id, const BrrKnownKeys& known) {
  return fmt::format("(SELECT count(*) FROM node_property AS np WHERE np.node_id = {}) = {}", node_id,
                     known.present_count);
}

// Past one written node in this many, property rows of keys outside the
// guess are too many to list once: each node is checked on its own.
constexpr int kBrrOtherKeysShare = 16;

// The node ids of the property rows whose key is none of `key_ids` (in
// ascending order), read from the key index range by range: at most one
// more than one written node in kBrrOtherKeysShare.
std::string brr_other_keys_sql(std::span<const std::int64_t> key_ids) {
  std::string ranges, above;
  for (std::size_t i = 0; i <= key_ids.size(); ++i) {
    std::string where = above;
    if (i < key_ids.size()) {
      where += fmt::format("{}np.key_id < {}", where.empty() ? "" : " AND ", int_sql_literal(key_ids[i]));
      above = fmt::format("np.key_id > {}", int_sql_literal(key_ids[i]));
    }
    ranges += fmt::format("{}SELECT np.node_id FROM node_property AS np{}{}", ranges.empty() ? "" : "\nUNION ALL\n",
                          where.empty() ? "" : " WHERE ", where);
  }
  return fmt::format("{}\nLIMIT (SELECT count(*) FROM {}) / {} + 1", ranges, bulk_written_table_sql(),
                     kBrrOtherKeysShare);
}

// Up to this many keys of the dictionary outside the guess, the written
// nodes that hold one are looked for among the rows of those keys.
constexpr int kBrrSpannedKeyLimit = 64;

// When the dictionary holds keys none of `key_ids`, no more than
// kBrrSpannedKeyLimit of them: the greatest node id so far. None otherwise.
Result<std::optional<std::int64_t>, std::string> brr_few_other_keys(Database& db,
                                                                    std::span<const std::int64_t> key_ids) {
  const std::string ids = join_comma_space(key_ids);
  auto stmt = db.connection().prepare(
      fmt::format("SELECT (SELECT count(*) FROM (SELECT 1 FROM key_dict WHERE id NOT IN ({}) LIMIT {})), "
                  "(SELECT COALESCE(max(id), 0) FROM node)",
                  ids, kBrrSpannedKeyLimit + 1));
  if (!stmt) return Err(storage_error_to_text(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(storage_error_to_text(row.error()));
  const std::int64_t count = *row ? stmt->column_int64(0) : 0;
  if (count == 0 || count > kBrrSpannedKeyLimit) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt->column_int64(1));
}

// brr_other_keys_sql for a store whose other nodes hold other keys: only
// the rows of nodes a written node can be are read, one range per other
// key of the dictionary. A written node up to node `made` lies within the
// id span of its label group (`labels`; read by the group index), one past
// it was made by the write. Returns the span's WITH entry, named `span`,
// and the list's SELECT.
std::pair<std::string, std::string> brr_spanned_others_sql(std::span<const std::int64_t> key_ids,
                                                           std::string_view labels, std::string_view span,
                                                           std::int64_t made) {
  const std::string ids = join_comma_space(key_ids);
  return {fmt::format("{0}(lo, hi) AS MATERIALIZED (\nSELECT min((SELECT min(n.id) FROM node AS n WHERE "
                      "n.label_group_id = l.group_id)), max((SELECT max(n.id) FROM node AS n WHERE n.label_group_id = "
                      "l.group_id AND n.id <= {1})) FROM {2} AS l)",
                      span, int_sql_literal(made), labels),
          fmt::format("SELECT np.node_id FROM {0} AS s CROSS JOIN key_dict AS kd CROSS JOIN node_property AS np ON "
                      "np.key_id = kd.id AND np.node_id BETWEEN s.lo AND s.hi WHERE kd.id NOT IN ({1})\nUNION ALL\n"
                      "SELECT np.node_id FROM key_dict AS kd CROSS JOIN node_property AS np ON np.key_id = kd.id AND "
                      "np.node_id > {2} WHERE kd.id NOT IN ({1})\nLIMIT (SELECT count(*) FROM {3}) / {4} + 1",
                      span, ids, int_sql_literal(made), bulk_written_table_sql(), kBrrOtherKeysShare)};
}

Result<BrrNodeValues, std::string> brr_node_values(Database& db, const BulkReturn& answer) {
  BrrNodeValues out;
  const std::string labels = sql_quote_ident("__nuxo_bulk_written_labels");
  std::string groups, written_ids;
  std::vector<std::string> ctes;
  for (const BulkReturnItem& item : answer.items) {
    if (item.kind != BulkReturnItem::Kind::Entity || item.relationship || out.values.contains(item.id_column)) {
      continue;
    }
    const std::string alias = fmt::format("wn{}", out.values.size());
    const std::string id = "w." + item.id_column;
    std::optional<BrrKnownKeys> known;
    if (answer.created_keys && item.id_column == "node_id") {
      std::vector<std::int64_t> key_ids;
      const std::span<const std::string> held =
          answer.written_values ? std::span<const std::string>(*answer.created_keys) : std::span<const std::string>();
      auto read = brr_known_keys_args(db, *answer.created_keys, id, alias + "_p", out.joins, key_ids, held);
      if (!read) return Err(std::move(read).error());
      known = std::move(*read);
    }
    std::string labels_json, value;
    if (known) {
      // The created nodes share their pattern's label group: its labels are
      // read once.
      labels_json = group_labels_sorted_sql(fmt::format(
          "SELECT n.label_group_id FROM {} AS f JOIN node AS n ON n.id = f.node_id LIMIT 1", bulk_written_table_sql()));
      value = brr_keyed_node_sql(id, labels_json, known->args);
    } else {
      // Nodes of one label group read its labels once; of several, each row
      // finds its node's group in the small labels table. The group is the
      // written table's where it holds one, else the node's.
      const bool held = answer.written_groups && item.id_column == "node_id";
      groups += fmt::format("{}SELECT DISTINCT {} AS group_id FROM {} AS w{}", groups.empty() ? "" : "\nUNION\n",
                            held ? "w.label_group_id" : "n.label_group_id", bulk_written_table_sql(),
                            held ? "" : fmt::format(" JOIN node AS n ON n.id = {}", id));
      const std::string own = held ? fmt::format("SELECT l.labels FROM {} AS l WHERE l.group_id = w.label_group_id",
                                                 labels)
                                   : fmt::format("SELECT l.labels FROM node AS n CROSS JOIN {} AS l ON l.group_id = "
                                                 "n.label_group_id WHERE n.id = {}",
                                                 labels, id);
      labels_json =
          fmt::format("COALESCE((SELECT CASE WHEN count(*) = 1 THEN max(labels) END FROM {}), ({}))", labels, own);
      std::optional<std::string> likely_read;
      if (item.id_column == "node_id") {
        auto likely = brr_likely_keys(db, answer);
        if (!likely) return Err(std::move(likely).error());
        if (!likely->empty()) {
          std::vector<std::int64_t> key_ids;
          std::span<const std::string> held;
          if (answer.merge_key) held = std::span<const std::string>(&*answer.merge_key, 1);
          auto keyed = brr_known_keys_args(db, *likely, id, alias + "_p", out.joins, key_ids, held);
          if (!keyed) return Err(std::move(keyed).error());
          if (*keyed) {
            std::sort(key_ids.begin(), key_ids.end());
            auto spanned = brr_few_other_keys(db, key_ids);
            if (!spanned) return Err(std::move(spanned).error());
            // A node holding a key the guess missed reads its own sorted
            // rows. The property rows of other keys are looked up once: none,
            // and every node holds only guessed keys; a few, and the nodes
            // among them are known; more, and each node is checked. Where
            // other nodes hold other keys, only those within the written
            // nodes' span are looked up.
            const std::string others = sql_quote_ident("__nuxo_bulk_written_others");
            std::string listed;
            if (*spanned) {
              const std::string span = sql_quote_ident("__nuxo_bulk_written_span");
              auto [span_cte, list] = brr_spanned_others_sql(key_ids, labels, span, **spanned);
              ctes.push_back(std::move(span_cte));
              listed = std::move(list);
            } else {
              listed = brr_other_keys_sql(key_ids);
            }
            ctes.push_back(fmt::format("{}(node_id) AS MATERIALIZED (\n{})", others, listed));
            const std::string own =
                fmt::format("nuxo_node_value_blob({}, {}, {})", id, labels_json, node_props_json_sql(id));
            likely_read = fmt::format(
                "(CASE (SELECT CASE WHEN count(*) = 0 THEN 0 WHEN count(*) <= (SELECT count(*) FROM {0}) / {1} THEN 1 "
                "ELSE 2 END FROM {2})\nWHEN 0 THEN {3}\nWHEN 1 THEN (CASE WHEN {4} IN (SELECT node_id FROM {2}) THEN "
                "{5} ELSE {3} END)\nELSE (CASE WHEN {6} THEN {3} ELSE {5} END) END)",
                bulk_written_table_sql(), kBrrOtherKeysShare, others,
                brr_keyed_node_sql(id, labels_json, (*keyed)->args), id, own, brr_holds_only_sql(id, **keyed));
          }
        }
      }
      if (likely_read) {
        value = std::move(*likely_read);
      } else {
        value = fmt::format("nuxo_node_value_blob({}, {}, {})", id, labels_json, brr_keyed_props_json(id));
        written_ids += fmt::format("{}SELECT {} AS node_id FROM {} AS w", written_ids.empty() ? "" : "\nUNION ALL\n",
                                   id, bulk_written_table_sql());
      }
    }
    out.values.emplace(item.id_column, std::move(value));
  }
  if (!groups.empty()) {
    ctes.insert(ctes.begin(),
                fmt::format("{}(group_id, labels) AS MATERIALIZED (\nSELECT g.group_id, {}\nFROM ({}) AS g)", labels,
                            group_labels_sorted_sql("g.group_id"), groups));
  }
  for (std::size_t i = 0; i < ctes.size(); ++i) out.with += (i == 0 ? "WITH " : ",\n") + ctes[i];
  if (!ctes.empty()) out.with += "\n";
  if (!written_ids.empty()) {
    out.keys_fill = fmt::format(
        "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {1}(ord INTEGER PRIMARY KEY, key_id INTEGER NOT NULL, q TEXT "
        "NOT NULL);\nINSERT INTO {0}(key_id, q)\nSELECT kd.id, json_quote(kd.name) FROM key_dict AS kd\nWHERE kd.id IN "
        "(SELECT np.key_id FROM ({2}) AS w JOIN node_property AS np ON np.node_id = w.node_id)\nORDER BY kd.name;\n",
        brr_keys_table_sql(), sql_quote_ident("__nuxo_bulk_written_keys"), written_ids);
  }
  return out;
}

}  // namespace

std::optional<BulkReturn> bulk_row_return(Database& db, const qa::Return& ret, std::span<const qa::Clause> clauses,
                                          const BoundRowPrefix& prefix) {
  if (ret.exprs.empty() || ret.distinct || !ret.order_by.empty() || ret.skip || ret.limit) return std::nullopt;
  if (clauses.size() <= prefix.next) return std::nullopt;
  BulkReturn out;
  auto vars = brr_node_write(clauses[prefix.next]);
  if (vars) {
    out.created_keys = brr_created_keys(clauses.subspan(prefix.next));
    const qa::Clause& write = clauses[prefix.next];
    const auto* create = std::get_if<qa::Create>(&write.node);
    const qa::Pattern& pattern = create != nullptr ? create->patterns.front() : std::get<qa::Merge>(write.node).pattern;
    const auto& node = std::get<qa::NodePattern>(pattern.pattern.front().node);
    out.node_labels = node.labels;
    out.written_groups = create == nullptr;
    out.merge_key = brr_kept_merge_key(clauses.subspan(prefix.next));
    out.written_values =
        create != nullptr && out.created_keys && out.created_keys->size() <= kBulkWrittenValueKeys;
    out.named_keys = brr_named_keys(node, clauses.subspan(prefix.next));
  } else {
    vars = brr_edge_write(clauses, prefix);
    if (!vars) return std::nullopt;
    out.relationship_write = true;
  }
  const auto find = [&](std::string_view name) -> const BrrVariable* {
    const auto at = std::find_if(vars->begin(), vars->end(), [&](const BrrVariable& v) { return v.name == name; });
    return at == vars->end() ? nullptr : &*at;
  };
  for (const qa::ExprE& expr : ret.exprs) {
    auto column = brr_column(expr);
    if (!column) return std::nullopt;
    const qa::ExprE& value = unaliased(expr);
    if (const auto counted = named_call_variable(value, "count")) {
      if (ret.exprs.size() != 1 || (*counted != "*" && find(*counted) == nullptr)) return std::nullopt;
      out.items.push_back(BulkReturnItem{BulkReturnItem::Kind::Count, {}, false, {}, std::move(*column)});
    } else if (const auto name = variable_name(value); name && find(*name) != nullptr) {
      const BrrVariable* var = find(*name);
      out.items.push_back(
          BulkReturnItem{BulkReturnItem::Kind::Entity, var->id_column, var->relationship, {}, std::move(*column)});
    } else if (const auto access = variable_property_access(value); access && find(access->first) != nullptr) {
      const BrrVariable* var = find(access->first);
      if (!brr_clauses_name_key(clauses.subspan(prefix.next), access->second)) {
        auto stored = db.catalog().cached_key_id(db.connection(), access->second);
        if (!stored || !*stored) return std::nullopt;
      }
      out.items.push_back(BulkReturnItem{BulkReturnItem::Kind::Property, var->id_column, var->relationship,
                                         std::string(access->second), std::move(*column)});
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string bulk_written_name_sql() { return sql_quote_ident("__nuxo_bulk_written"); }

std::string bulk_written_table_sql() { return "temp." + bulk_written_name_sql(); }

std::string bulk_written_value_column_sql(std::int64_t key_id) { return sql_quote_ident(fmt::format("v{}", key_id)); }

std::string bulk_written_edges_sql(std::string_view edges) {
  return fmt::format(
      "INSERT INTO {0}(__bind_rowid, source_id, target_id, edge_id)\n"
      "SELECT w.__bind_rowid, e.from_node, e.to_node, e.id\nFROM ({1}) AS w\nJOIN edge AS e ON e.id = w.edge_id;\n",
      bulk_written_table_sql(), edges);
}

Result<void, std::string> answer_bulk_row_return(Database& db, StatementPlan& plan, const BulkReturn& answer) {
  const std::string table = bulk_written_table_sql();
  auto& ops = plan.ops;
  const auto begin = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.is<Op::BeginImmediate>(); });
  // A row's nodes are pairwise different: keyed by (__bind_rowid, node_id),
  // the answer reads the table in row order with no sort.
  const std::string layout = answer.relationship_write
                                 ? "(__bind_rowid INTEGER NOT NULL, source_id INTEGER NOT NULL, target_id INTEGER NOT "
                                   "NULL, edge_id INTEGER NOT NULL)"
                                 : "(__bind_rowid INTEGER NOT NULL, node_id INTEGER NOT NULL, PRIMARY "
                                   "KEY(__bind_rowid, node_id)) WITHOUT ROWID";
  ops.insert(begin == ops.end() ? ops.begin() : begin + 1,
             Op{Op::Exec{fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {1}{2};\n", table,
                                     bulk_written_name_sql(), layout)}});

  const auto& items = answer.items;
  Op::YieldSelect yield;
  std::string keys_fill;
  if (items.size() == 1 && items.front().kind == BulkReturnItem::Kind::Count) {
    yield.select_sql = fmt::format("SELECT count(*) AS {} FROM {}", sql_quote_ident(items.front().column), table);
    yield.column_kinds.push_back(static_cast<std::uint8_t>(ColumnKind::Value));
  } else {
    auto nodes = brr_node_values(db, answer);
    if (!nodes) return Err(std::move(nodes).error());
    keys_fill = std::move(nodes->keys_fill);
    std::string list;
    for (const BulkReturnItem& item : items) {
      const std::string id = "w." + item.id_column;
      std::string value;
      ColumnKind kind = ColumnKind::Value;
      if (item.kind == BulkReturnItem::Kind::Property) {
        auto key_id = db.catalog().cached_key_id(db.connection(), item.key);
        if (!key_id) return Err(storage_error_to_text(key_id.error()));
        const bool held = item.id_column == "node_id" && *key_id &&
                          ((answer.written_values && std::binary_search(answer.created_keys->begin(),
                                                                        answer.created_keys->end(), item.key)) ||
                           answer.merge_key == item.key);
        value = held ? "w." + bulk_written_value_column_sql(**key_id)
                     : stored_property_sql(!item.relationship, id, key_id->value_or(0));
      } else if (item.relationship) {
        value = relationship_value_sql(id);
        kind = ColumnKind::Relationship;
      } else {
        value = nodes->values.at(item.id_column);
        kind = ColumnKind::Node;
      }
      list += fmt::format("{}{} AS {}", list.empty() ? "" : ", ", value, sql_quote_ident(item.column));
      yield.column_kinds.push_back(static_cast<std::uint8_t>(kind));
    }
    yield.select_sql =
        fmt::format("{}SELECT {} FROM {} AS w{} ORDER BY {}", nodes->with, list, table, nodes->joins,
                    answer.relationship_write ? "w.__bind_rowid, w.source_id, w.target_id, w.edge_id"
                                              : "w.__bind_rowid, w.node_id");
  }
  if (keys_fill.empty()) {
    yield_before_commit(plan, std::move(yield), fmt::format("DROP TABLE IF EXISTS {};\n", table));
    return {};
  }
  yield_before_commit(plan, std::move(yield),
                      fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};\n", table, brr_keys_table_sql()));
  const auto yielded = std::find_if(ops.rbegin(), ops.rend(), [](const Op& op) { return op.is<Op::YieldSelect>(); });
  ops.insert(std::prev(yielded.base()), Op{Op::Exec{std::move(keys_fill)}});
  return {};
}

}  // namespace nuxo::core
