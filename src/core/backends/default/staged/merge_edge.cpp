/*
 * Turns a relationship MERGE into a sequence of SQL ops. Binds rows with the same endpoints and
 * key values form a group named by its first row; existing relationships are looked up once per
 * group, and a group without a match gets one new relationship. The pick table then spreads the
 * result over all rows of the group and marks the row that created. Key properties, ON CREATE
 * items and ON MATCH items follow in that order, all reading the pick table against the original
 * binds numbering. The rebuild of the binds table therefore has to be the last op.
 */
#include "core/backends/default/staged/merge_edge.h"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/merge_assignments.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/backends/default/staged/merge_null_keys.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"

namespace nuxo::core {
namespace {

// Checks the schema while the SQL is being built, so a variable without an id column is reported
// as an error here and not as a failing statement. The returned name is already quoted.
Result<std::string, QueryError> bind_column(const WriteBinds& binds, const std::string& var) {
  const std::string column = var + "__id";
  if (binds.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
  return sql_quote_ident(column);
}

}  // namespace

// The type, the endpoints and the keys are resolved before the first op is appended, so an error
// in any of these leaves `ops` as it was.
Status<QueryError> merge_edge(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                              const MergeEdgeWrite& write, std::vector<Op>& ops) {
  auto type = ctx.ids.relationship_types.find(write.type);
  // An id of zero or below is treated like an unknown type, so no relationship is matched or
  // inserted with it.
  if (type == ctx.ids.relationship_types.end() || type->second <= 0) return Err(msg::missing_edge_type_id(write.type));
  const std::int64_t type_id = type->second;
  auto from_col = bind_column(binds, write.from);
  if (!from_col) return Err(std::move(from_col).error());
  auto to_col = bind_column(binds, write.to);
  if (!to_col) return Err(std::move(to_col).error());
  auto lowered = lower_merge_match_keys(ctx, binds, write.literal_keys, write.expr_keys, "relationship");
  if (!lowered) return Err(std::move(lowered).error());
  const MergeMatchKeys& mkeys = *lowered;
  const std::vector<MergeMatchKey>& keys = mkeys.keys;
  const std::string binds_table = sql_quote_ident(binds.table);

  const std::string f = "b." + *from_col;
  const std::string t = "b." + *to_col;
  // An undirected MERGE compares endpoints as a sorted pair. A row with from 9 and to 4 is matched
  // as (4, 9), and so is a row with from 4 and to 9, which puts both into one group. Creation
  // still uses `f` and `t` unsorted, so the new relationship runs in the direction of the group's
  // first row.
  const std::string match_from =
      write.undirected ? fmt::format("(CASE WHEN {0} <= {1} THEN {0} ELSE {1} END)", f, t) : f;
  const std::string match_to = write.undirected ? fmt::format("(CASE WHEN {0} <= {1} THEN {1} ELSE {0} END)", f, t) : t;
  // The stored endpoints are sorted in the same way as the row's; the two forms must stay in step,
  // or a relationship stored as 9 to 4 would not meet the pair (4, 9).
  const std::string edge_on =
      write.undirected
          ? "((CASE WHEN e.from_node <= e.to_node THEN e.from_node ELSE e.to_node END) = r.match_from_node\n"
            "   AND (CASE WHEN e.from_node <= e.to_node THEN e.to_node ELSE e.from_node END) = r.match_to_node)"
          : "e.from_node = r.match_from_node\n   AND e.to_node   = r.match_to_node";
  // These conditions decide which rows take part. The NOT NULL columns of the rows table depend on
  // them, and a row that fails one gets no pick row.
  std::vector<std::string> bound{f + " IS NOT NULL", t + " IS NOT NULL"};
  const std::string checks = merge_null_key_checks_sql(mkeys, binds_table, fmt::format("{}\n  AND {}", bound[0], bound[1]),
                                                       "relationship");
  // The checks are an op of their own ahead of the first write, and look just at rows whose
  // endpoints are both bound.
  if (!checks.empty()) push_exec_sql(ops, checks, mkeys.blobs);
  std::string key_joins;
  // Each key adds an inner join, so a relationship matches when it has every key with an equal
  // value; one that lacks a property drops out. Two keys give the aliases ep0 and ep1. Without
  // keys, any relationship of the type between the endpoints matches.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bound.push_back("(" + keys[i].sql + ") IS NOT NULL");
    const std::string ep = fmt::format("ep{}", i);
    key_joins += fmt::format("JOIN edge_property {0}\n    ON {0}.edge_id = e.id\n   AND {0}.key_id  = {1}\n   AND {2}\n  ",
                             ep, keys[i].id, typed_key_equality_sql(ep + ".value", "(" + keys[i].sql + ")"));
  }

  // The rows of the MERGE, ordered by their endpoints and key digests, are
  // named by the first row with the same endpoints and keys; so are the
  // matches, the new relationships and the picks. A computed key's value is
  // read from the binds row that holds it, never copied.
  const std::string rows = next_alias_name(counter, "__merge_e_rows");
  // Maps each participating row to the first row of its group. If rows 2 and 5 agree on endpoints
  // and keys, both map to 2, and row 2 alone is used for matching and creating.
  const std::string first = next_alias_name(counter, "__merge_e_first");
  // Existing relationships per group, numbered from 1 by relationship id, so a group with several
  // matches expands in a stable order. It is filled before the insert into edge, so a relationship
  // created here is never taken for an existing one.
  const std::string matches = next_alias_name(counter, "__merge_e_matches");
  // The new relationship of each group that had no match. The table is created before the insert
  // into edge, so that its own filling comes directly after that insert.
  const std::string newk = next_alias_name(counter, "__merge_e_newk");
  // One pick per row and match, with created 0. In a group without a match each row gets a single
  // pick with "__ord" 1, and created is 1 for the first row alone: if rows 2 and 5 share new
  // relationship 55, the picks are (2, 1, 55, 1) and (5, 1, 55, 0).
  const std::string pick = next_alias_name(counter, "__merge_e_pick");
  // The groups that need a new relationship. This condition and the one of the insert into edge
  // must select the same groups, because ids are assigned by position.
  const std::string fresh = fmt::format("  FROM {0} k\n  WHERE k.\"__src_rn\" = k.\"__rn_first\"\n"
                                        "    AND NOT EXISTS (\n      SELECT 1\n      FROM {1} m\n"
                                        "      WHERE m.\"__rn_first\" = k.\"__rn_first\"\n    )\n",
                                        first, matches);
  // New ids are worked out from last_insert_rowid(): after three inserts ending at 57, the base is
  // 57 - 3 = 54 and the groups get 55, 56 and 57. This needs consecutive ids handed out in
  // "__rn_first" order, hence the ORDER BY on the insert, and no other rowid insert before the ids
  // are read. The temporary tables are WITHOUT ROWID, and inserts into such tables do not change
  // last_insert_rowid(). With nothing to create, `src` is empty and no id is assigned.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS {rows};\nDROP TABLE IF EXISTS {first};\nDROP TABLE IF EXISTS {matches};\n"
      "DROP TABLE IF EXISTS {newk};\nDROP TABLE IF EXISTS {pick};\n"
      "CREATE TEMP TABLE {rows}(\n  match_from_node   INTEGER NOT NULL,\n  match_to_node     INTEGER NOT NULL,\n"
      "  create_from_node  INTEGER NOT NULL,\n  create_to_node    INTEGER NOT NULL,\n  {defs}"
      "\"__src_rn\"  INTEGER NOT NULL,\n  PRIMARY KEY(match_from_node, match_to_node{digests}, \"__src_rn\")\n"
      ") WITHOUT ROWID;\n"
      "INSERT INTO {rows}(match_from_node, match_to_node, create_from_node, create_to_node{digests}, \"__src_rn\")\n"
      "SELECT\n  {match_from} AS match_from_node,\n  {match_to}   AS match_to_node,\n"
      "  {f}         AS create_from_node,\n  {t}           AS create_to_node{select},\n  b.\"__rn\"\n"
      "FROM {binds} b\n{joins}WHERE {bound};\n"
      "CREATE TEMP TABLE {first}(\n  \"__src_rn\" INTEGER PRIMARY KEY,\n  \"__rn_first\" INTEGER NOT NULL\n"
      ") WITHOUT ROWID;\n"
      "INSERT INTO {first}(\"__src_rn\", \"__rn_first\")\nSELECT\n  r.\"__src_rn\",\n  {first_row}\n"
      "FROM {rows} r\nJOIN {binds} b\n  ON b.\"__rn\" = r.\"__src_rn\"\n{joins};\n"
      "CREATE TEMP TABLE {matches}(\n  \"__rn_first\" INTEGER NOT NULL,\n  \"__ord\" INTEGER NOT NULL,\n"
      "  e__id INTEGER NOT NULL,\n  PRIMARY KEY(\"__rn_first\", \"__ord\")\n) WITHOUT ROWID;\n"
      "INSERT INTO {matches}(\"__rn_first\", \"__ord\", e__id)\nSELECT\n  s.\"__rn_first\",\n"
      "  ROW_NUMBER() OVER (PARTITION BY s.\"__rn_first\" ORDER BY s.e__id) AS \"__ord\",\n  s.e__id\nFROM (\n"
      "  SELECT DISTINCT\n    k.\"__rn_first\" AS \"__rn_first\",\n    e.id AS e__id\n  FROM {rows} r\n"
      "  JOIN {first} k\n    ON k.\"__src_rn\" = r.\"__src_rn\"\n   AND k.\"__rn_first\" = r.\"__src_rn\"\n"
      "  JOIN {binds} b\n    ON b.\"__rn\" = r.\"__src_rn\"\n  {joins}JOIN edge e\n    ON {edge_on}\n"
      "   AND e.type_id   = {type}\n  {key_joins}) s;\n"
      "CREATE TEMP TABLE {newk}(\n  \"__rn_first\" INTEGER PRIMARY KEY,\n  e__id INTEGER NOT NULL\n) WITHOUT ROWID;\n"
      "INSERT INTO edge(from_node, to_node, type_id)\nSELECT r.create_from_node, r.create_to_node, {type}\n"
      "FROM {rows} r\nJOIN {first} k\n  ON k.\"__src_rn\" = r.\"__src_rn\"\n"
      "WHERE k.\"__src_rn\" = k.\"__rn_first\"\n  AND NOT EXISTS (\n    SELECT 1\n    FROM {matches} m\n"
      "    WHERE m.\"__rn_first\" = k.\"__rn_first\"\n  )\nORDER BY k.\"__rn_first\";\n"
      "INSERT INTO {newk}(\"__rn_first\", e__id)\nWITH src AS (\n  SELECT\n"
      "    k.\"__rn_first\" AS \"__rn_first\",\n    ROW_NUMBER() OVER (ORDER BY k.\"__rn_first\") AS rn\n"
      "{fresh}),\n"
      "base AS (\n  SELECT last_insert_rowid() AS last, (SELECT COUNT(*) FROM src) AS n\n)\n"
      "SELECT\n  src.\"__rn_first\",\n  (base.last - base.n) + src.rn AS e__id\nFROM src, base;\n"
      "CREATE TEMP TABLE {pick}(\n  \"__src_rn\" INTEGER NOT NULL,\n  \"__ord\" INTEGER NOT NULL,\n"
      "  e__id   INTEGER NOT NULL,\n  created INTEGER NOT NULL,\n  PRIMARY KEY(\"__src_rn\", \"__ord\")\n"
      ") WITHOUT ROWID;\n"
      "INSERT INTO {pick}(\"__src_rn\", \"__ord\", e__id, created)\nSELECT\n  r.\"__src_rn\",\n  m.\"__ord\",\n"
      "  m.e__id,\n  0\nFROM {first} r\nJOIN {matches} m\n  ON m.\"__rn_first\" = r.\"__rn_first\";\n"
      "INSERT INTO {pick}(\"__src_rn\", \"__ord\", e__id, created)\nSELECT\n  r.\"__src_rn\",\n  1,\n"
      "  nk.e__id,\n  CASE\n    WHEN r.\"__src_rn\" = nk.\"__rn_first\" THEN 1\n    ELSE 0\n  END AS created\n"
      "FROM {first} r\nJOIN {newk} nk\n  ON nk.\"__rn_first\" = r.\"__rn_first\";\n",
      fmt::arg("rows", rows), fmt::arg("first", first), fmt::arg("matches", matches), fmt::arg("newk", newk),
      fmt::arg("pick", pick), fmt::arg("defs", merge_digest_defs(mkeys, ",\n  ")),
      fmt::arg("digests", merge_digest_columns(mkeys)), fmt::arg("select", merge_digest_select(mkeys)),
      fmt::arg("match_from", match_from), fmt::arg("match_to", match_to), fmt::arg("f", f), fmt::arg("t", t),
      fmt::arg("binds", binds_table), fmt::arg("joins", mkeys.joins_sql()),
      fmt::arg("bound", fmt::join(bound, " AND ")),
      fmt::arg("first_row",
               merge_first_row_sql(mkeys, rows, binds_table,
                                   "r2.match_from_node = r.match_from_node\n       AND r2.match_to_node = "
                                   "r.match_to_node\n       AND ")),
      fmt::arg("edge_on", edge_on), fmt::arg("type", type_id), fmt::arg("key_joins", key_joins),
      fmt::arg("fresh", fresh));
  // The created flag is set on one pick per new relationship, so each is counted once even when
  // many rows share it. As in the property statistics, it counts under every pair of end labels,
  // with 0 for an end without labels.
  if (ctx.graph_shape_enabled) {
    sql += fmt::format(
        "INSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, delta)\nSELECT\n"
        "  e.type_id,\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n"
        "  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  COUNT(*) AS delta\nFROM {0} p\n"
        "JOIN edge AS e ON e.id = p.e__id\n{1}WHERE p.created = 1\nGROUP BY\n  e.type_id,\n"
        "  COALESCE(src_lgm.type_id, 0),\n  COALESCE(dst_lgm.type_id, 0);\n",
        pick, kMergeEdgeEndJoins);
  }
  // The blobs are copied and not moved, since the ops for the keys below bind them again.
  push_exec_sql(ops, std::move(sql), mkeys.blobs);

  // The key properties of the created relationships.
  for (const MergeMatchKey& key : keys) {
    // The created flag leads back to the group's first binds row, where the key expression is
    // evaluated again with the same joins. A relationship that was matched already has these
    // values and is not written.
    const std::string select = fmt::format(
        "SELECT\n  p.e__id AS edge_id,\n  {0}   AS key_id,\n  ({1}) AS value\nFROM {2} p\nJOIN {3} b\n"
        "  ON b.\"__rn\" = p.\"__src_rn\"\n{4}WHERE p.created = 1",
        key.id, key.sql, pick, binds_table, mkeys.joins_sql());
    // Written first, in storage form already; the statistics of a computed
    // value are read back from where it is stored (see the node MERGE), a
    // bound one's from its parameter, which costs no copy.
    std::string props = upsert_properties_sql("edge", select, true);
    if (ctx.graph_shape_enabled) {
      const std::string stored = key.bound ? select : fmt::format(
          "SELECT\n  ep.edge_id AS edge_id,\n  ep.key_id AS key_id,\n  ep.value AS value\nFROM {0} p\n"
          "JOIN edge_property ep\n  ON ep.edge_id = p.e__id\n AND ep.key_id = {1}\nWHERE p.created = 1",
          pick, key.id);
      // There is no negative delta here, because a relationship just created had no earlier value
      // to take away.
      props += fmt::format(
          "INSERT INTO __nuxo_gs_edge_property_delta(\n  type_id, source_label_id, target_label_id, key_id, "
          "storage_class, tag, delta\n)\nWITH __src AS (\n{0}\n)\nSELECT\n  e.type_id,\n"
          "  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n"
          "  s.key_id,\n  typeof(s.value) AS storage_class,\n  {1} AS tag,\n  COUNT(*) AS delta\nFROM __src s\n"
          "JOIN edge AS e ON e.id = s.edge_id\n{2}WHERE s.value IS NOT NULL\nGROUP BY\n  e.type_id,\n"
          "  COALESCE(src_lgm.type_id, 0),\n  COALESCE(dst_lgm.type_id, 0),\n  s.key_id,\n  typeof(s.value),\n  {1};\n",
          stored, merge_value_tag_sql("s.value"), kMergeEdgeEndJoins);
    }
    push_exec_sql(ops, std::move(props), mkeys.blobs);
  }

  // An unnamed relationship has no binds column.
  std::optional<std::string> alias;
  // Without the column the rebuild still repeats a row for each relationship it matched, so the
  // row count stays right; there is just no id to fill in.
  if (binds.schema.find(write.var + "__id") != nullptr) alias = write.var + "__id";
  const MergePick picked{pick, "e__id", alias};
  // Runs after the key properties are stored, so an ON CREATE item that sets a key property
  // replaces the key's value.
  if (auto ok = merge_assignments(ctx, counter, binds, picked, "__merge_rel_create_binds", "p.created = 1",
                                  write.on_create, ops);
      !ok) {
    return ok;
  }
  // created is also 0 for rows that share a relationship first created by an earlier row of this
  // MERGE, so these get the ON MATCH items. Since those ops come second, they win where both lists
  // set the same property of that relationship.
  if (auto ok = merge_assignments(ctx, counter, binds, picked, "__merge_rel_match_binds", "p.created = 0",
                                  write.on_match, ops);
      !ok) {
    return ok;
  }
  // Rows without a pick, such as those with a NULL endpoint, are kept once with their values
  // unchanged. The others appear once per pick.
  push_exec_sql(ops, merge_rebind_sql(counter, binds, picked, "__merge_edge_binds",
                                      fmt::format("NOT EXISTS (\n    SELECT 1\n    FROM {} p\n"
                                                  "    WHERE p.\"__src_rn\" = b.\"__rn\"\n  )",
                                                  pick)));
  return {};
}

}  // namespace nuxo::core
