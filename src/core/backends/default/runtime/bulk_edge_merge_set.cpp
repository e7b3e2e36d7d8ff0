/*
 * Plans and runs a Cypher MERGE of one directed relationship over bound rows as a single batch of
 * SQL. bound_rows_write_plan recognises the clauses and fills an EdgeMergeBatch; its callback
 * reads the database when run, picks a plan and executes the text from edge_merge_batch_sql. In
 * that text the rows' node pairs lead to a temp table of relationships to create, then to edge and
 * edge_property, and after that ON MATCH and SET values are applied. Temp tables tie the steps
 * together, so their order is fixed. Clauses that do not fit give nullopt.
 */
#include "core/backends/default/runtime/bulk_edge_merge_set.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "core/backends/default/runtime/bulk_edge_writes.h"
#include "core/backends/default/runtime/bulk_node_set.h"
#include "core/backends/default/runtime/bulk_row_count.h"
#include "core/backends/default/runtime/bulk_row_return.h"
#include "core/backends/default/runtime/edge_property_write.h"
#include "core/backends/default/runtime/edge_shape_counts.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/sqlite/connection.h"
#include "core/database/database.h"
#include "core/database/sql_exec.h"
#include "core/query_params.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

std::string bems_name(bool fresh_names, std::string_view role) {
  return sql_quote_ident(fmt::format("__nuxo_bulk_edge_merge_set_{}{}", fresh_names ? "new_" : "", role));
}

// f(i) for every map key, concatenated.
template <class F>
std::string bems_each_key(const EdgeMergeBatch& batch, F f) {
  std::string out;
  for (std::size_t i = 0; i < batch.merge_keys.size(); ++i) out += f(i);
  return out;
}

// Every pair of every row: __bind_rowid, from_node, to_node, both label
// groups and, when keyed, the row's map values. Direct: the ids of the row
// joined to node; else the two candidate tables.
std::string bems_pairs_sql(const EdgeMergeBatch& batch, bool direct, bool keyed, const std::string& source,
                           const std::string& target) {
  const std::string values =
      keyed ? bems_each_key(batch,
                            [&](std::size_t i) {
                              return fmt::format(",\n  {} AS merge_value_{}", bulk_value_sql(batch.merge_keys[i].second.value), i);
                            })
            : "";
  const std::string rows = bound_rows_table_sql();
  if (direct) {
    const std::string& s = batch.source.value_sql;
    const std::string& t = batch.target.value_sql;
    // The typeof tests drop a row whose id is NULL, text or a blob; without them column affinity
    // could turn the text '7' into 7 and find a node.
    return fmt::format(
        "SELECT b.rowid AS __bind_rowid, src.id AS from_node, dst.id AS to_node,\n"
        "  src.label_group_id AS source_label_group_id, dst.label_group_id AS target_label_group_id{0}\n"
        "FROM {1} AS b\nJOIN node AS src ON src.id = {2}\nJOIN node AS dst ON dst.id = {3}\n"
        "WHERE typeof({2}) IN ('integer', 'real') AND typeof({3}) IN ('integer', 'real')",
        values, rows, s, t);
  }
  // A row's pairs are the product of its candidates: two sources and three targets give six. A row
  // lacking either side yields none, and so creates nothing.
  return fmt::format(
      "SELECT source_endpoint.__bind_rowid AS __bind_rowid, source_endpoint.node_id AS from_node,\n"
      "  target_endpoint.node_id AS to_node, source_endpoint.label_group_id AS source_label_group_id,\n"
      "  target_endpoint.label_group_id AS target_label_group_id{0}\n"
      "FROM {1} AS source_endpoint\nJOIN {2} AS target_endpoint\n"
      "  ON target_endpoint.__bind_rowid = source_endpoint.__bind_rowid{3}",
      values, source, target, keyed ? fmt::format("\nJOIN {} AS b ON b.rowid = source_endpoint.__bind_rowid", rows) : "");
}

// The joins that tie relationship `alias` to the map values of `rows`.
std::string bems_key_joins(const EdgeMergeBatch& batch, std::string_view alias, std::string_view rows) {
  // One inner join per map key, so a relationship that lacks one of the keys, or holds another
  // value for it, drops out. INDEXED BY makes SQLite refuse the statement instead of falling back
  // to a scan when the named index cannot be used.
  return bems_each_key(batch, [&](std::size_t i) {
    const std::string prop = fmt::format("{}_merge_prop_{}", alias, i);
    return fmt::format(
        "\nJOIN edge_property AS {0} INDEXED BY sqlite_autoindex_edge_property_1\n  ON {0}.edge_id = {1}.id\n"
        " AND {0}.key_id = {2}\n AND {3}",
        prop, alias, batch.merge_keys[i].first,
        typed_key_equality_sql(prop + ".value", fmt::format("{}.merge_value_{}", rows, i)));
  });
}

bool bems_reads_row(const BoundSetItem& item) { return !item.value.constant; }

// The ON MATCH tables, named by `name` (a role to a quoted table name).
template <class Name>
std::string bems_on_match_drops(const Name& name) {
  std::string sql;
  for (std::string_view role : {"match_rows", "match_map", "match_latest", "match_seq"}) {
    sql += "DROP TABLE IF EXISTS temp." + name(role) + ";\n";
  }
  return sql;
}

// The ON MATCH items over `edge_rows` (every row of every relationship)
// less the row that created each relationship in `created`. A plain item
// takes the last such row's value; an adding item folds its rows in order,
// each step the + of a SET item.
template <class Name>
std::string bems_on_match_sql(const EdgeMergeBatch& batch, const Name& name, const std::string& edge_rows,
                              const std::string& created) {
  const std::string match_rows = name("match_rows");
  const std::string match_map = name("match_map");
  const std::string latest = name("match_latest");
  const std::string seq = name("match_seq");
  const std::string bind = bound_rows_table_sql();
  // The anti-join on (edge_id, first_bind_rowid) removes just the creating row. If row 3 created
  // relationship 40 and rows 5 and 8 repeat it, match_rows holds 40 with 5 and 8. A new
  // relationship asked for once leaves no row, so it misses match_map and takes no ON MATCH value.
  // min() merely picks the label group, the same on each row since a relationship has fixed
  // endpoints.
  std::string sql = fmt::format(
      "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, edge_id INTEGER NOT NULL, source_label_group_id INTEGER "
      "NOT NULL, target_label_group_id INTEGER NOT NULL);\n"
      "INSERT INTO {0}\nSELECT er.__bind_rowid, er.edge_id, er.source_label_group_id, er.target_label_group_id\n"
      "FROM {1} AS er\nLEFT JOIN {2} AS c ON c.edge_id = er.edge_id AND c.first_bind_rowid = er.__bind_rowid\n"
      "WHERE c.edge_id IS NULL;\n"
      "CREATE INDEX temp.{3} ON {0}(edge_id, __bind_rowid);\n"
      "CREATE TEMP TABLE {4}(edge_id INTEGER PRIMARY KEY, source_label_group_id INTEGER NOT NULL, "
      "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {4}\nSELECT edge_id, min(source_label_group_id), min(target_label_group_id)\nFROM {0}\n"
      "GROUP BY edge_id;\n",
      match_rows, edge_rows, created, name("match_rows_edge_bind"), match_map);
  const bool any_adds =
      std::any_of(batch.on_match.begin(), batch.on_match.end(), [](const EdgeMatchItem& item) { return item.adds; });
  const bool any_latest = std::any_of(batch.on_match.begin(), batch.on_match.end(), [](const EdgeMatchItem& item) {
    return !item.adds && bems_reads_row(item.item);
  });
  if (any_latest) {
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL) WITHOUT ROWID;\n"
        "INSERT INTO {0}(edge_id, __bind_rowid)\nSELECT edge_id, MAX(__bind_rowid)\nFROM {1}\nGROUP BY edge_id;\n",
        latest, match_rows);
  }
  if (any_adds) {
    // Row ids may have gaps, and the fold looks for step + 1, so the rows are renumbered densely:
    // 5 and 8 become steps 1 and 2.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(edge_id INTEGER NOT NULL, step INTEGER NOT NULL, __bind_rowid INTEGER NOT NULL, "
        "PRIMARY KEY(edge_id, step)) WITHOUT ROWID;\n"
        "INSERT INTO {0}\nSELECT edge_id, ROW_NUMBER() OVER (PARTITION BY edge_id ORDER BY __bind_rowid), "
        "__bind_rowid\nFROM {1};\n",
        seq, match_rows);
  }
  const EdgeSetTables tables{match_map, latest, match_rows, "__nuxo_bulk_edge_merge_set_on_match"};
  for (std::size_t i = 0; i < batch.on_match.size(); ++i) {
    const EdgeMatchItem& item = batch.on_match[i];
    if (!item.adds) {
      sql += edge_value_delta_sql(tables, i, batch.type_id, item.key_id, item.item);
      continue;
    }
    const std::string fold = sql_quote_ident(fmt::format("__nuxo_bulk_edge_merge_set_on_match_{}", i));
    // The side of the operand matters for text: from 'x' with rows 'a' and 'b', appending ends at
    // 'xab' and value_first at 'bax'.
    const std::string value = bulk_value_sql(item.item.value);
    // Step 0 is the stored value, or NULL where there is none, and each recursion applies the next
    // row. With 10 stored and rows adding 1 and 2 the values run 10, 11, 13. max(step) is the sole
    // aggregate of the grouped query, so SQLite takes the bare column value from that same row,
    // here 13. Dropping max(step) as unread would leave the value of an arbitrary step.
    sql += fmt::format(
        "DROP TABLE IF EXISTS temp.{0};\nCREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, value) WITHOUT ROWID;\n"
        "INSERT INTO {0}(edge_id, value)\nSELECT edge_id, {6} FROM (\n"
        "  WITH RECURSIVE fold(edge_id, step, value) AS (\n"
        "    SELECT m.edge_id, 0, ep.value\n    FROM {1} AS m\n"
        "    LEFT JOIN edge_property AS ep INDEXED BY sqlite_autoindex_edge_property_1\n"
        "      ON ep.edge_id = m.edge_id AND ep.key_id = {2}\n"
        "    UNION ALL\n"
        "    SELECT f.edge_id, f.step + 1, {3}\n    FROM fold AS f\n"
        "    JOIN {4} AS s ON s.edge_id = f.edge_id AND s.step = f.step + 1\n"
        "    JOIN {5} AS b ON b.rowid = s.__bind_rowid\n"
        "  )\n"
        "  SELECT edge_id, value, max(step) FROM fold GROUP BY edge_id\n);\n",
        fold, match_map, item.key_id,
        item.value_first ? plus_sql(fmt::format("({})", value), "f.value") : plus_sql("f.value", fmt::format("({})", value)),
        seq, bind, canonical_value_case_sql("value"));
    // The fold table is not among the batch's drops, so it goes as soon as its values are written;
    // a leftover from a failed run is removed by the DROP that opens the block above.
    sql += edge_final_values_sql(match_map, fold, batch.type_id, item.key_id);
    sql += fmt::format("DROP TABLE IF EXISTS temp.{0};\n", fold);
  }
  return sql;
}

}  // namespace

bool edge_merge_may_take_new_plan(const EdgeMergeBatch& batch) {
  // Rows repeating a pair match what the first made.
  if (!batch.on_create.empty() || !batch.on_match.empty()) return false;
  // The new plans insert SET values together with the map values and look at no stored value
  // first. An item that keeps an existing value needs that look, and one on a map key would put
  // two rows for the same relationship and key into one insert.
  return std::none_of(batch.set_items.begin(), batch.set_items.end(), [&](const auto& item) {
    const bool on_key = std::any_of(batch.merge_keys.begin(), batch.merge_keys.end(),
                                    [&](const auto& key) { return key.first == item.first; });
    return item.second.keep_existing || on_key;
  });
}

// Without map keys a new plan needs a type with no relationships, since nothing here probes for
// stored pairs. With them a passed probe is enough: a type in use whose stored keys equal none of
// the rows' takes N, and K is the fallback. The D plans need both endpoints by id; keyed plans do
// not look at by_id.
EdgeMergePlan choose_edge_merge_plan(const EdgeMergeBatch& batch, const EdgeMergeFacts& facts) {
  const bool fresh = edge_merge_may_take_new_plan(batch) && !facts.type_has_edges;
  if (batch.merge_keys.empty()) {
    if (batch.source.by_id && batch.target.by_id) return fresh ? EdgeMergePlan::DNew : EdgeMergePlan::D;
    return fresh ? EdgeMergePlan::LNew : EdgeMergePlan::L;
  }
  if (!edge_merge_may_take_new_plan(batch)) return EdgeMergePlan::K;
  return !facts.type_has_edges || facts.probe_passed ? EdgeMergePlan::N : EdgeMergePlan::K;
}

std::string edge_merge_batch_sql(const EdgeMergeBatch& batch, EdgeMergePlan plan) {
  using P = EdgeMergePlan;
  const bool direct = plan == P::DNew || plan == P::D;
  const bool keyed = plan == P::K || plan == P::N;
  const bool fresh = plan == P::DNew || plan == P::LNew || plan == P::N;
  // Distinct map values mean no two rows can ask for the same relationship, so each pair makes its
  // own without grouping.
  const bool per_row = plan == P::N && batch.values_distinct == RowFact::Yes;
  // The pairs are stored when they must be joined to edge after the insert, or when plan N has to
  // group them; otherwise they stay an inline subquery.
  const bool with_rows = !fresh || (plan == P::N && !per_row);
  const auto name = [&](std::string_view role) { return bems_name(plan == P::N, role); };
  // Endpoint tables named by the batch are used as they are: neither filled nor dropped here.
  const std::string source = batch.endpoints ? batch.endpoints->first : name("source_endpoint");
  const std::string target = batch.endpoints ? batch.endpoints->second : name("target_endpoint");
  const std::string rows = name("rows");
  const std::string create = name("create");
  const std::string created = name("created");
  const std::string edge_rows = name("edge_rows");
  const std::string edge_map = name("edge_map");
  const std::string latest = name("latest");
  const std::string props = name("props");
  const std::string bind = bound_rows_table_sql();
  const std::int64_t type = batch.type_id;

  // Runs before and after the work. Temp tables live as long as the connection, so what a batch
  // that failed halfway left behind would otherwise make the next CREATE TEMP TABLE fail.
  const auto drops = [&] {
    std::string sql;
    if (!batch.endpoints) sql += "DROP TABLE IF EXISTS temp." + source + ";\nDROP TABLE IF EXISTS temp." + target + ";\n";
    for (const std::string* t : {&rows, &create, &created, &edge_rows, &edge_map, &latest, &props}) {
      sql += "DROP TABLE IF EXISTS temp." + *t + ";\n";
    }
    if (!batch.on_match.empty()) sql += bems_on_match_drops(name);
    return sql;
  };
  const std::string mv_columns = keyed ? bems_each_key(batch, [](std::size_t i) {
    return fmt::format(", merge_value_{}", i);
  }) : "";
  const auto mv_of = [&](std::string_view alias) {
    return keyed ? bems_each_key(batch, [&](std::size_t i) { return fmt::format(", {}.merge_value_{}", alias, i); })
                 : std::string();
  };
  // Rows whose keys are equal lists stored apart make one relationship.
  const auto mv_keys_of = [&](std::string_view alias) {
    return keyed ? bems_each_key(batch,
                                 [&](std::size_t i) {
                                   return ", " + merge_key_value_sql(fmt::format("{}.merge_value_{}", alias, i));
                                 })
                 : std::string();
  };

  std::string sql = drops();
  if (!direct && !batch.endpoints) {
    sql += bound_row_node_candidates_sql(source, batch.source);
    sql += bound_row_node_candidates_sql(target, batch.target);
  }
  const std::string pairs = bems_pairs_sql(batch, direct, keyed, source, target);
  std::string pair_source = "(" + pairs + ")";
  if (with_rows) {
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, from_node INTEGER NOT NULL, to_node INTEGER NOT NULL, "
        "source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL{1});\n"
        "INSERT INTO {0}(__bind_rowid, from_node, to_node, source_label_group_id, target_label_group_id{1})\n{2};\n",
        rows, mv_columns, pairs);
    if (!fresh) {
      sql += fmt::format("CREATE INDEX temp.{} ON {}(from_node, to_node, __bind_rowid);\n",
                         name("rows_pair"), rows);
    }
    pair_source = rows;
  }
  // A NULL map value fails here, before anything is written, as the staged
  // road fails: "Cannot merge relationship using null property value for 'k'".
  if (keyed && batch.values_present != RowFact::Yes) {
    // Reads the pairs, not the raw rows: a NULL in a row whose endpoints were not found raises
    // nothing.
    sql += bems_each_key(batch, [&](std::size_t i) {
      return fmt::format(
          "SELECT nuxo_cypher_merge_null_key('relationship', {0})\nFROM {1} AS p\nWHERE p.merge_value_{2} IS NULL\n"
          "LIMIT 1;\n",
          sql_string_literal(batch.merge_keys[i].second.key), pair_source, i);
    });
  }

  // The relationships to create, ranked by the first row asking for each.
  sql += fmt::format(
      "CREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, first_bind_rowid INTEGER NOT NULL, last_bind_rowid INTEGER NOT "
      "NULL, from_node INTEGER NOT NULL, to_node INTEGER NOT NULL, source_label_group_id INTEGER NOT NULL, "
      "target_label_group_id INTEGER NOT NULL{1}) WITHOUT ROWID;\n",
      create, mv_columns);
  if (per_row) {
    sql += fmt::format(
        "INSERT INTO {0}\nSELECT ROW_NUMBER() OVER (ORDER BY p.__bind_rowid, p.from_node, p.to_node),\n"
        "  p.__bind_rowid, p.__bind_rowid, p.from_node, p.to_node, p.source_label_group_id, "
        "p.target_label_group_id{1}\nFROM {2} AS p\nORDER BY p.__bind_rowid, p.from_node, p.to_node;\n",
        create, mv_of("p"), pair_source);
  } else {
    // The new plans skip this test, as choose_edge_merge_plan picks them where no stored
    // relationship can match. The others leave out a pair that the type already links, in this
    // direction and with the same map values.
    const std::string filter =
        fresh ? ""
              : fmt::format(
                    "\nWHERE NOT EXISTS (\n  SELECT 1\n  FROM edge AS existing INDEXED BY idx_edge_from_type_to_id{0}\n"
                    "  WHERE existing.from_node = p.from_node\n    AND existing.type_id = {1}\n"
                    "    AND existing.to_node = p.to_node\n)",
                    keyed ? bems_key_joins(batch, "existing", "p") : "", type);
    // Rows 3, 5 and 8 asking for the pair (1, 2) and row 4 for (1, 9) give two lines: rank 1 with
    // first 3 and last 8, rank 2 with first and last 4. The selected columns must follow the order
    // of the create table, since the insert names none of them.
    sql += fmt::format(
        "INSERT INTO {0}\nSELECT ROW_NUMBER() OVER (ORDER BY first_bind_rowid, from_node, to_node), *\nFROM (\n"
        "  SELECT MIN(p.__bind_rowid) AS first_bind_rowid, MAX(p.__bind_rowid) AS last_bind_rowid,\n"
        "    p.from_node, p.to_node, p.source_label_group_id, p.target_label_group_id{1}\n"
        "  FROM {2} AS p{3}\n"
        "  GROUP BY p.from_node, p.to_node, p.source_label_group_id, p.target_label_group_id{4}\n)\n"
        "ORDER BY first_bind_rowid, from_node, to_node;\n",
        create, mv_of("p"), pair_source, filter, mv_keys_of("p"));
  }
  // Ids are worked out, not read back: the insert runs in __rn order, so with three rows and a
  // last id of 52 the ranks 1 to 3 get 49 + __rn, that is 50 to 52. This needs consecutive ids and
  // no other rowid insert in between; created is WITHOUT ROWID, so filling it leaves
  // last_insert_rowid() alone. With nothing to create that function still reports an older insert,
  // and __count > 0 keeps it out.
  sql += fmt::format(
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {2}\nFROM {0}\nORDER BY __rn;\n"
      "CREATE TEMP TABLE {1}(edge_id INTEGER PRIMARY KEY, first_bind_rowid INTEGER NOT NULL, last_bind_rowid INTEGER "
      "NOT NULL, source_label_group_id INTEGER NOT NULL, target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO {1}\nSELECT (__base.__last_id - __base.__count) + c.__rn, c.first_bind_rowid, c.last_bind_rowid,\n"
      "  c.source_label_group_id, c.target_label_group_id\nFROM {0} AS c\nCROSS JOIN (\n"
      "  SELECT last_insert_rowid() AS __last_id, COUNT(*) AS __count FROM {0}\n) AS __base\n"
      "WHERE __base.__count > 0;\n",
      create, created, type);
  sql += edge_scope_count_sql(type, "SELECT source_label_group_id, target_label_group_id FROM " + created);

  // Properties of the created relationships: the map values of the row that
  // made each, and on the new plans the SET values of its last row too.
  std::vector<std::string> selects;
  // A NULL value writes no property row. The row argument names the row column to read by: for
  // rows 3, 5 and 8 the map and ON CREATE values come from 3 and a SET value from 8. If row 8
  // holds NULL the property stays absent, just as if the last SET had removed it.
  const auto value_select = [&](std::int64_t key_id, const BoundSetItem& item, std::string_view row) {
    const std::string value = bulk_value_sql(item.value);
    return fmt::format(
        "SELECT c.edge_id, {0} AS key_id, {1} AS value, c.source_label_group_id, c.target_label_group_id\n"
        "FROM {2} AS c{3}\nWHERE {1} IS NOT NULL",
        key_id, value, created,
        bems_reads_row(item) ? fmt::format("\nJOIN {} AS b ON b.rowid = c.{}", bind, row) : std::string());
  };
  for (const auto& [key_id, item] : batch.merge_keys) selects.push_back(value_select(key_id, item, "first_bind_rowid"));
  for (const auto& [key_id, item] : batch.on_create) selects.push_back(value_select(key_id, item, "first_bind_rowid"));
  if (fresh) {
    for (const auto& [key_id, item] : batch.set_items) selects.push_back(value_select(key_id, item, "last_bind_rowid"));
  }
  if (!selects.empty()) {
    std::string all;
    for (const std::string& select : selects) all += (all.empty() ? "" : "\nUNION ALL\n") + select;
    // The insert has no conflict clause, so a key may appear once per relationship across the
    // lists. The values go through a table first because the property counts need the same rows
    // again, with their label groups.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(edge_id INTEGER NOT NULL, key_id INTEGER NOT NULL, value, source_label_group_id INTEGER "
        "NOT NULL, target_label_group_id INTEGER NOT NULL);\nINSERT INTO {0}\n{1};\n"
        "INSERT INTO edge_property(edge_id, key_id, value)\nSELECT edge_id, key_id, value FROM {0}\n"
        "ORDER BY edge_id, key_id;\n",
        props, all);
    sql += edge_property_count_sql(
        type, "SELECT source_label_group_id, target_label_group_id, key_id, value FROM " + props, +1);
  }

  // Every row's relationships, created or matched, take the ON MATCH items
  // (but for the row that created one) and the SET items.
  if (!fresh && (!batch.set_items.empty() || !batch.on_match.empty())) {
    // This join has to come after the inserts: a keyed join finds a new relationship by the map
    // values just stored. Without map keys a row meets each parallel relationship, so a pair with
    // two stored ones gives two lines per row.
    sql += fmt::format(
        "CREATE TEMP TABLE {0}(__bind_rowid INTEGER NOT NULL, edge_id INTEGER NOT NULL, source_label_group_id INTEGER "
        "NOT NULL, target_label_group_id INTEGER NOT NULL);\n"
        "INSERT INTO {0}\nSELECT r.__bind_rowid, edge.id, r.source_label_group_id, r.target_label_group_id\n"
        "FROM {1} AS r\nJOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
        "  ON edge.from_node = r.from_node AND edge.type_id = {2} AND edge.to_node = r.to_node{3};\n"
        "CREATE INDEX temp.{4} ON {0}(edge_id, __bind_rowid);\n"
        "CREATE TEMP TABLE {5}(edge_id INTEGER PRIMARY KEY, source_label_group_id INTEGER NOT NULL, "
        "target_label_group_id INTEGER NOT NULL) WITHOUT ROWID;\n"
        "INSERT INTO {5}\nSELECT edge_id, min(source_label_group_id), min(target_label_group_id)\nFROM {0}\n"
        "GROUP BY edge_id;\n",
        edge_rows, rows, type, keyed ? bems_key_joins(batch, "edge", "r") : "", name("edge_rows_edge_bind"),
        edge_map);
    // ON MATCH comes after the ON CREATE values are stored, because an adding item may start from
    // them. With ON CREATE SET r.n = 1 and ON MATCH SET r.n = r.n + 1, three rows for a new pair
    // give 1, then 2, then 3.
    if (!batch.on_match.empty()) sql += bems_on_match_sql(batch, name, edge_rows, created);
  }
  if (!fresh && !batch.set_items.empty()) {
    if (std::any_of(batch.set_items.begin(), batch.set_items.end(),
                    [](const auto& item) { return bems_reads_row(item.second); })) {
      sql += fmt::format(
          "CREATE TEMP TABLE {0}(edge_id INTEGER PRIMARY KEY, __bind_rowid INTEGER NOT NULL) WITHOUT ROWID;\n"
          "INSERT INTO {0}(edge_id, __bind_rowid)\nSELECT edge_id, MAX(__bind_rowid)\nFROM {1}\nGROUP BY edge_id;\n",
          latest, edge_rows);
    }
    const EdgeSetTables tables{edge_map, latest, edge_rows, "__nuxo_bulk_edge_merge_set_final"};
    for (std::size_t i = 0; i < batch.set_items.size(); ++i) {
      sql += edge_value_delta_sql(tables, i, type, batch.set_items[i].first, batch.set_items[i].second);
    }
  }
  // No map values are tested here or in the count: bound_rows_write_plan turns away a pattern with
  // a map when either is asked for. Both read the pairs, so they stand before the final drops.
  if (batch.keep_written) {
    // As the count: every relationship of the type between a row's pair.
    sql += bulk_written_edges_sql(
        fmt::format("SELECT r.__bind_rowid, edge.id AS edge_id FROM {} AS r\n"
                    "JOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
                    "  ON edge.from_node = r.from_node AND edge.type_id = {} AND edge.to_node = r.to_node",
                    pair_source, type));
  }
  if (batch.count_rows) {
    // Without map keys a row matches every relationship of the type between
    // its pair, the one made for it included; on the new plans exactly one.
    sql += bulk_row_count_sql(
        with_rows ? fmt::format("SELECT count(*) FROM {} AS r\nJOIN edge AS edge INDEXED BY idx_edge_from_type_to_id\n"
                                "  ON edge.from_node = r.from_node AND edge.type_id = {} AND edge.to_node = r.to_node",
                                rows, type)
                  : "SELECT count(*) FROM " + pair_source);
  }
  sql += drops();
  return sql;
}

RuntimeCallback edge_merge_callback(EdgeMergeBatch batch) {
  // The facts are read when the write runs, so they describe the database as this batch finds it
  // and not as it was at planning. The batch is moved into the callback, which can therefore
  // outlive the planner's locals.
  return [batch = std::move(batch)](const Connection& conn) -> Status<StorageError> {
    EdgeMergeFacts facts;
    auto in_use = edge_type_in_use(conn, batch.type_id);
    if (!in_use) return Err(std::move(in_use).error());
    facts.type_has_edges = *in_use;
    // One text map key with a text index: no stored key equal to a row's.
    if (facts.type_has_edges && batch.merge_keys.size() == 1 && batch.merge_text_index &&
        edge_merge_may_take_new_plan(batch)) {
      const BoundSetItem& key = batch.merge_keys.front().second;
      if (key.value.fields.size() == 1 && !key.value.constant) {
        const std::string column = "b." + sql_quote_ident(key.value.fields.front());
        const auto exists = [&](const std::string& sql) -> Result<bool, StorageError> {
          auto stmt = conn.prepare(sql);
          if (!stmt) return Err(std::move(stmt).error());
          auto row = stmt->step();
          if (!row) return Err(std::move(row).error());
          return *row && stmt->column_int64(0) != 0;
        };
        bool passed = true;
        // The lookup below compares text with text, so a single number among the rows means the
        // probe cannot speak for them, and the batch falls back to K. NULLs are passed over here
        // and left to the batch SQL.
        if (!batch.values_text) {
          auto other = exists(fmt::format(
              "SELECT EXISTS(SELECT 1 FROM {0} AS b WHERE {1} IS NOT NULL AND typeof({1}) != 'text' LIMIT 1);",
              bound_rows_table_sql(), column));
          if (!other) return Err(std::move(other).error());
          passed = !*other;
        }
        if (passed) {
          // CROSS JOIN keeps SQLite from reordering, so the bound rows drive and each does a
          // lookup in the named index. The type test stops the same text on another relationship
          // type from counting. Endpoints are not compared: an equal key on a different pair also
          // fails the probe and merely leads to K.
          auto equal = exists(fmt::format(
              "SELECT EXISTS(SELECT 1 FROM {0} AS b CROSS JOIN edge_property AS ep INDEXED BY {1} JOIN edge AS edge "
              "ON edge.id = ep.edge_id WHERE {2} IS NOT NULL AND ep.key_id = {3} AND typeof(ep.value) = 'text' AND "
              "ep.value = {2} AND edge.type_id = {4} LIMIT 1);",
              bound_rows_table_sql(), sql_quote_ident(*batch.merge_text_index), column, batch.merge_keys.front().first,
              batch.type_id));
          if (!equal) return Err(std::move(equal).error());
          passed = !*equal;
        }
        facts.probe_passed = passed;
      }
    }
    auto ran = exec_sql_batch(conn, edge_merge_batch_sql(batch, choose_edge_merge_plan(batch, facts)));
    if (!ran) return Err(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, std::move(ran).error()));
    return {};
  };
}

namespace {

// What the rows tell of the map values, read where each is one row field.
void bems_row_facts(const BoundRowPrefix& prefix, EdgeMergeBatch& batch) {
  bool fields_only = true;
  bool present = true;
  bool exact = true;  // scalars only: distinctness decidable
  bool text = true;
  for (const auto& [key_id, item] : batch.merge_keys) {
    if (item.value.constant || item.value.fields.size() != 1) fields_only = false;
  }
  // Constants and composite values are not followed, and a prefix may carry no rows; the batch
  // then keeps the facts it came with.
  if (!fields_only || prefix.rows == nullptr) return;
  std::set<std::vector<std::string>> seen;
  bool repeated = false;
  for (const auto& row : prefix.rows->rows) {
    std::vector<std::string> tuple;
    for (const auto& [key_id, item] : batch.merge_keys) {
      const QueryParamValue* cell = row_cell(*prefix.rows, row, item.value.fields.front());
      using K = QueryParamValue::Kind;
      const K kind = cell == nullptr ? K::Null : cell->kind();
      if (kind == K::Null) {
        present = false;
        continue;
      }
      text = text && kind == K::String;
      if (auto key = cypher_equality_key(*cell)) {
        tuple.push_back(std::move(*key));
      } else {
        exact = false;
      }
    }
    // Tuples hold equality keys in map key order. Rows ("a", 1), ("a", 2), ("a", 1) make the third
    // insert fail, which sets repeated. Once a NULL or an undecidable value is seen the answer is
    // Unknown whatever follows, so collecting stops.
    if (exact && present && !seen.insert(std::move(tuple)).second) repeated = true;
  }
  batch.values_present = present ? RowFact::Yes : RowFact::No;
  // Yes lets plan N create one relationship per pair with no grouping, so a wrong Yes would create
  // duplicates; a doubt therefore ends as Unknown.
  batch.values_distinct = !present || !exact ? RowFact::Unknown : (repeated ? RowFact::No : RowFact::Yes);
  batch.values_text = text;
}

// var.key + value or value + var.key: the value, and whether it is first.
std::optional<std::pair<BoundValue, bool>> bems_addition(const qa::ExprE& expr, std::string_view var,
                                                         const std::string& key, const BoundRowPrefix& prefix) {
  const auto* op = std::get_if<qa::ArithmeticE>(&expr.node);
  if (op == nullptr || op->op != qa::ArithmeticOp::Plus || op->operands.size() != 2) return std::nullopt;
  // r.n + row.x finds the property at 0 and takes operand 1 as the value, not first; 'a' + r.n
  // finds it at 1, so the value at 0 comes first.
  for (std::size_t own = 0; own < 2; ++own) {
    const std::string* read = var_property_key(op->operands[own], var);
    if (read == nullptr || *read != key) continue;
    auto value = bound_row_value_source(op->operands[1 - own], prefix);
    if (!value) return std::nullopt;
    return std::pair{std::move(*value), own == 1};
  }
  return std::nullopt;
}

}  // namespace

// An addition to the item's own property is tried first, as it needs the fold over rows; an item
// of another form goes through bound_set_items_of. Key ids stay 0 until add_edge_merge_on_items
// fills them in. One item that cannot be read gives up the whole set with nullopt.
std::optional<EdgeMergeOnItems> edge_merge_on_items(
    const qa::Merge& merge, std::string_view var, const BoundRowPrefix& prefix) {
  auto on_create = bound_set_items_of(merge.on_create_set, var, prefix, /*allow_coalesce=*/false);
  if (!on_create) return std::nullopt;
  std::vector<EdgeMatchItem> on_match;
  for (const qa::ExprE& set_item : merge.on_match_set) {
    const auto* general = std::get_if<qa::GeneralOpE>(&set_item.node);
    const auto* assign = general != nullptr ? std::get_if<qa::Assign>(&general->op) : nullptr;
    const std::string* key = assign != nullptr ? var_property_key(*assign->target, var) : nullptr;
    if (key != nullptr) {
      if (auto addition = bems_addition(*assign->value, var, *key, prefix)) {
        on_match.push_back(EdgeMatchItem{0, BoundSetItem{*key, std::move(addition->first), false}, true,
                                         addition->second});
        continue;
      }
    }
    auto items = bound_set_items_of(std::span<const qa::ExprE>(&set_item, 1), var, prefix, /*allow_coalesce=*/true);
    if (!items) return std::nullopt;
    for (BoundSetItem& item : *items) on_match.push_back(EdgeMatchItem{0, std::move(item), false, false});
  }
  // Each key once in its list.
  for (auto it = on_create->begin(); it != on_create->end(); ++it) {
    // The range up to it holds the items before this one, so a repeat is found at its second use.
    // The two lists are checked apart: the same key in ON CREATE and ON MATCH is allowed, since
    // the first is written before the second is applied.
    if (std::any_of(on_create->begin(), it, [&](const BoundSetItem& seen) { return seen.key == it->key; })) {
      return std::nullopt;
    }
  }
  for (auto it = on_match.begin(); it != on_match.end(); ++it) {
    if (std::any_of(on_match.begin(), it, [&](const EdgeMatchItem& seen) { return seen.item.key == it->item.key; })) {
      return std::nullopt;
    }
  }
  return EdgeMergeOnItems{std::move(*on_create), std::move(on_match)};
}

void add_edge_merge_on_items(EdgeMergeBatch& batch, EdgeMergeOnItems items, const NameIdMap& key_ids) {
  for (BoundSetItem& item : items.on_create) {
    const std::int64_t key_id = key_ids.at(item.key);
    batch.on_create.emplace_back(key_id, std::move(item));
  }
  for (EdgeMatchItem& item : items.on_match) {
    item.key_id = key_ids.at(item.item.key);
    batch.on_match.push_back(std::move(item));
  }
}

Result<std::optional<StatementPlan>, std::string> bound_rows_write_plan(Database& db,
                                                                         std::span<const qa::Clause> clauses,
                                                                         const BoundRowPrefix& prefix) {
  const std::optional<StatementPlan> none;
  // Further MATCHed nodes the MERGE does not read: a row finding several
  // merges again what it merged, with the same values.
  std::vector<KeyEndpointItem> filters;
  auto pair = match_adjacent_endpoint_pair(clauses, prefix, &filters);
  if (!pair) return none;
  if (!filters.empty() && (prefix.count_rows || prefix.keep_written)) return none;
  // Each pass takes one more matched node and moves pair->next on, so the loop ends at the MERGE
  // or at another clause that is not a node match. A filter must bring a new variable: reusing an
  // endpoint's or another filter's would tie the two together, which is not planned here.
  for (; pair->next < clauses.size(); ++pair->next) {
    auto filter = matched_node_endpoint(clauses[pair->next], prefix);
    if (!filter) break;
    // A filter can find several nodes for a row, or none, so the batch's own count and kept
    // relationships would not stand for the query's rows.
    if (prefix.count_rows || prefix.keep_written) return none;
    for (const std::string* var : {&pair->first.var, &pair->second.var}) {
      if (filter->var == *var) return none;
    }
    for (const KeyEndpointItem& seen : filters) {
      if (filter->var == seen.var) return none;
    }
    filters.push_back(std::move(*filter));
  }
  if (clauses.size() <= pair->next) return none;
  const auto* merge = std::get_if<qa::Merge>(&clauses[pair->next].node);
  if (merge == nullptr) return none;
  auto edge = directed_edge_pattern(merge->pattern);
  if (!edge) return none;
  auto shape = bulk_edge_shape(*pair, std::move(*edge));
  if (!shape || ((prefix.count_rows || prefix.keep_written) && !shape->edge.properties->empty())) return none;
  EdgeMergeOnItems on;
  if (!merge->on_create_set.empty() || !merge->on_match_set.empty()) {
    // A row repeated by a filter would match what it created.
    if (!shape->edge.var || prefix.count_rows || prefix.keep_written || !filters.empty()) return none;
    auto items = edge_merge_on_items(*merge, *shape->edge.var, prefix);
    if (!items) return none;
    on = std::move(*items);
    for (const BoundSetItem& item : on.on_create) shape->on_items.push_back(item);
    for (const EdgeMatchItem& item : on.on_match) shape->on_items.push_back(item.item);
  }
  shape->filters = std::move(filters);
  std::vector<std::string> keys;
  for (const qa::MapEntry& entry : *shape->edge.properties) {
    auto value = bound_row_value_source(entry.value, prefix);
    if (!value || std::find(keys.begin(), keys.end(), entry.key) != keys.end()) return none;
    keys.push_back(entry.key);
    shape->merge_keys.push_back(BoundSetItem{entry.key, std::move(*value), false});
  }
  const auto rest = clauses.subspan(pair->next + 1);
  // What follows the MERGE has to reduce to SET items on the relationship variable. A key set
  // twice is refused because the new plans insert the SET values together, one for each key.
  if (!rest.empty()) {
    if (!shape->edge.var) return none;
    auto items = bound_rows_set_items(rest, *shape->edge.var, prefix, /*allow_coalesce=*/true);
    if (!items) return none;
    std::vector<std::string> set_keys;
    for (const BoundSetItem& item : *items) {
      if (std::find(set_keys.begin(), set_keys.end(), item.key) != set_keys.end()) return none;
      set_keys.push_back(item.key);
    }
    shape->items = std::move(*items);
  }
  // The ON items' keys apart from the map and SET keys.
  for (const BoundSetItem& item : shape->on_items) {
    // A map value and an ON CREATE value share one insert, which takes a key once. An ON MATCH
    // item on a map key would also change the value by which edge_rows found the relationship.
    const auto same = [&](const BoundSetItem& other) { return other.key == item.key; };
    if (std::any_of(shape->items.begin(), shape->items.end(), same) ||
        std::any_of(shape->merge_keys.begin(), shape->merge_keys.end(), same)) {
      return none;
    }
  }

  // The builder has to return an Op even when the index lookup fails, so the error leaves through
  // failure. It is checked before plan is returned, and the plan built meanwhile is then
  // discarded.
  std::optional<std::string> failure;
  auto plan = bulk_edge_plan(db, *shape, prefix, [&](const BulkEdgeIds& ids) {
    EdgeMergeBatch batch;
    batch.source = ids.source;
    batch.target = ids.target;
    batch.type_id = ids.type_id;
    for (const BoundSetItem& key : shape->merge_keys) batch.merge_keys.emplace_back(ids.key_ids.at(key.key), key);
    for (const BoundSetItem& item : shape->items) batch.set_items.emplace_back(ids.key_ids.at(item.key), item);
    add_edge_merge_on_items(batch, on, ids.key_ids);
    if (batch.merge_keys.size() == 1) {
      auto index = registered_index_name(db.connection(), INDEX_KIND_EP_TXT_FULL_EQ, batch.merge_keys.front().first);
      if (!index) {
        failure = storage_error_to_text(index.error());
      } else {
        batch.merge_text_index = std::move(*index);
      }
    }
    // Has to follow the filling of merge_keys, which it walks for each row.
    bems_row_facts(prefix, batch);
    batch.count_rows = prefix.count_rows;
    batch.keep_written = prefix.keep_written;
    return Op{Op::Callback{edge_merge_callback(std::move(batch))}};
  });
  if (failure) return Err(std::move(*failure));
  return plan;
}

}  // namespace nuxo::core
