/*
 * Builds the SQL operations that run a MERGE of one node variable over a whole binds table at
 * once. Rows whose variable is still NULL are grouped by key set, matched against stored nodes,
 * and given one new node per group without a match. The outcome lands in a temporary pick table of
 * (row, ordinal, node, created), from which the key properties, the ON CREATE and ON MATCH
 * assignments and the rebuilt binds table are then derived. Operations are appended in the order
 * they depend on each other, so each later step may read what an earlier one stored.
 */
#include "core/backends/default/staged/merge_node.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/label_group_lists.h"
#include "core/backends/default/staged/merge_assignments.h"
#include "core/backends/default/staged/merge_keys.h"
#include "core/backends/default/staged/merge_null_keys.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"

namespace nuxo::core {
namespace {

// Serves a single MERGE. run fills the string members step by step and the SQL builders read them,
// so a builder called too early would paste empty text. The context, counter, binds and operation
// list are held by reference and must outlive the object.
class NodeMerge {
 public:
  NodeMerge(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds, std::vector<Op>& ops)
      : ctx_(ctx), counter_(counter), binds_(binds), ops_(ops), binds_table_(sql_quote_ident(binds.table)) {}

  // Returns at the first error, and operations pushed before it stay in ops_, so after a failure
  // the list is incomplete.
  Status<QueryError> run(const MergeNodeWrite& write) {
    column_ = write.var + "__id";
    if (binds_.schema.find(column_) == nullptr) return Err(msg::bind_column_missing(column_));
    mvar_ = sql_quote_ident(column_);
    if (auto ok = match_keys(write); !ok) return ok;

    std::vector<std::int64_t> label_ids;
    for (const std::string& label : write.labels) {
      // An unknown label, or one whose id is not positive, ends the MERGE with an error; it is not
      // treated as a pattern that matches nothing.
      auto it = ctx_.ids.labels.find(label);
      if (it == ctx_.ids.labels.end() || it->second <= 0) return Err(msg::missing_label_id(label));
      label_ids.push_back(it->second);
    }
    const std::string groups = label_groups_with_all_sql(label_ids);
    // The candidate nodes as a CTE, used without keys and with two or more keys. Without labels
    // every node is a candidate.
    base_ = label_ids.empty() ? "base AS (SELECT id AS node_id FROM node)"
                              : fmt::format("base AS (\n  SELECT id AS node_id\n  FROM node\n  WHERE label_group_id IN "
                                            "({})\n)",
                                            groups);
    // Receives ops_ as well, so it is called before the batch that uses group_ is pushed.
    auto group = label_group_sql(ctx_, ops_, write.labels);
    if (!group) return Err(std::move(group).error());
    group_ = std::move(*group);
    // The same label filter for the single-key path, which starts from node_property instead of
    // base_. It relies on the alias np used there.
    label_join_ = label_ids.empty() ? std::string()
                                    : fmt::format("JOIN node n\n  ON n.id = np.node_id\n AND n.label_group_id IN ({})",
                                                  groups);

    if (keys_.keys.empty()) {
      keyless();
    } else {
      keyed();
    }
    // Needs pick_, which keyed or keyless has just set. Key properties are stored ahead of the
    // assignments, so an ON CREATE assignment to a key property comes after the key's own value.
    created_properties();
    const MergePick pick{pick_, "n__id", column_};
    if (auto ok = merge_assignments(ctx_, counter_, binds_, pick, "__merge_node_oncreate_binds", "p.created = 1",
                                    write.on_create, ops_);
        !ok) {
      return ok;
    }
    // `created` is 0 also for later rows that share a node created by this MERGE. If rows 1 and 2
    // both ask for a new key 'x', row 1 gets the ON CREATE assignments and row 2 the ON MATCH
    // ones.
    if (auto ok = merge_assignments(ctx_, counter_, binds_, pick,
                                    keys_.keys.empty() ? "__merge_node_any_match_binds" : "__merge_node_match_binds",
                                    "p.created = 0", write.on_match, ops_);
        !ok) {
      return ok;
    }
    // Comes last, since the steps above still read the old binds table. The condition is the exact
    // complement of the rows that were merged, which are those with a NULL variable.
    push_exec_sql(ops_, merge_rebind_sql(counter_, binds_, pick, "__merge_node_binds", "b." + mvar_ + " IS NOT NULL"));
    return {};
  }

 private:
  Status<QueryError> match_keys(const MergeNodeWrite& write) {
    auto keys = lower_merge_match_keys(ctx_, binds_, write.literal_keys, write.expr_keys, "NodeSpec");
    if (!keys) return Err(std::move(keys).error());
    keys_ = std::move(*keys);
    return {};
  }

  // The rows of first-rows table k with their binds row b and the joins of
  // the computed keys.
  std::string first_rows_sql(const std::string& first) const {
    // joins_sql ends in a line break or is empty, so the caller can put its next JOIN directly
    // behind this text.
    return fmt::format("{0} k\n  JOIN {1} b\n    ON b.\"__rn\" = k.\"__src_rn\"\n  {2}", first, binds_table_,
                       keys_.joins_sql());
  }

  // The matches ("__rn_first", "__ord", n__id) of every distinct key set,
  // each named by the first row that holds it: the first-rows row k with
  // k."__src_rn" = k."__rn_first", its keys read over its binds row b. The
  // rows lead (CROSS JOIN): one index probe per key set, never a walk of
  // every stored value of the key. The unary plus drops the CAST's numeric
  // affinity, which would keep the comparison off the index of the
  // affinity-less column; both sides are numbers there, so it compares alike.
  std::string match_sql(const std::string& matches, const std::string& first) const {
    // Only the first row of each group probes for matches; the other rows reach the result later
    // through "__rn_first".
    const std::string where = "WHERE k.\"__src_rn\" = k.\"__rn_first\"";
    const std::string from = first_rows_sql(first);
    const std::vector<MergeMatchKey>& keys = keys_.keys;
    // With one key the search goes straight to the property indexes, with one branch per storage
    // class. The branches test different classes of np.value, so a stored value comes out of at
    // most one and UNION ALL cannot repeat it. SQLite refuses a statement whose INDEXED BY index
    // cannot be used, so the terms of each branch must keep fitting the index it names.
    if (keys.size() == 1) {
      const std::int64_t key = keys[0].id;
      const std::string k0 = "(" + keys[0].sql + ")";
      auto text_index = ctx_.ids.text_equality_indexes.find(key);
      const std::string txtindex = text_index != ctx_.ids.text_equality_indexes.end()
                                       ? "INDEXED BY " + sql_quote_ident(text_index->second)
                                       : "INDEXED BY idx_np_key_txt12";
      // Without an index of its own for this key, the search narrows by the first 12 characters
      // and the full comparison decides. 'international-1' and 'international-2' share the prefix
      // 'internationa', and only the equality on the whole value tells them apart. With an own
      // index the extra term is left out.
      const std::string prefix = text_index != ctx_.ids.text_equality_indexes.end()
                                     ? std::string()
                                     : fmt::format("\n   AND substr(np.value, 1, 12) = substr(CAST({} AS TEXT), 1, 12)", k0);
      return fmt::format(
          "INSERT INTO {0}(\"__rn_first\", \"__ord\", n__id)\nSELECT\n  s.\"__rn_first\",\n"
          "  ROW_NUMBER() OVER (PARTITION BY s.\"__rn_first\" ORDER BY s.n__id) AS \"__ord\",\n  s.n__id\nFROM (\n"
          "  SELECT\n    k.\"__rn_first\" AS \"__rn_first\",\n    np.node_id AS n__id\n  FROM {1}"
          "CROSS JOIN node_property np INDEXED BY idx_np_key_num\n    ON np.key_id = {2}\n"
          "   AND typeof({6}) IN ('integer','real')\n   AND typeof(np.value) IN ('integer','real')\n"
          "   AND np.value = +CAST({6} AS NUMERIC)\n  {3}\n  {7}\n  UNION ALL\n"
          "  SELECT\n    k.\"__rn_first\" AS \"__rn_first\",\n    np.node_id AS n__id\n  FROM {1}"
          "CROSS JOIN node_property np {4}\n    ON np.key_id = {2}\n   AND typeof({6}) = 'text'\n"
          "   AND typeof(np.value) = 'text'{5}\n   AND np.value = CAST({6} AS TEXT)\n  {3}\n  {7}\n  UNION ALL\n"
          "  SELECT\n    k.\"__rn_first\" AS \"__rn_first\",\n    np.node_id AS n__id\n  FROM {1}"
          "CROSS JOIN node_property np INDEXED BY idx_np_keyid_node\n    ON np.key_id = {2}\n"
          "   AND typeof({6}) = 'blob'\n   AND typeof(np.value) = 'blob'\n   AND {8}\n  {3}\n  {7}\n) s;\n",
          matches, from, key, label_join_, txtindex, prefix, k0, where, blob_key_equality_sql("np.value", k0));
    }
    // With several keys, each one joins its own node_property alias to the same candidate, so a
    // node has to match all of them. A candidate that lacks one of the properties drops out of the
    // inner join.
    std::string key_joins;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string np = fmt::format("np{}", i);
      key_joins += fmt::format("JOIN node_property {0}\n  ON {0}.node_id = base.node_id\n AND {0}.key_id  = {1}\n AND {2}\n",
                               np, keys[i].id, typed_key_equality_sql(np + ".value", "(" + keys[i].sql + ")"));
    }
    // DISTINCT leaves one row per key set and node before numbering. "__ord" then counts 1, 2, ...
    // by ascending node id, which makes the order of matches repeatable.
    return fmt::format(
        "INSERT INTO {0}(\"__rn_first\", \"__ord\", n__id)\nWITH {1}\nSELECT\n  s.\"__rn_first\",\n"
        "  ROW_NUMBER() OVER (PARTITION BY s.\"__rn_first\" ORDER BY s.n__id) AS \"__ord\",\n  s.n__id\nFROM (\n"
        "  SELECT DISTINCT\n    k.\"__rn_first\" AS \"__rn_first\",\n    base.node_id AS n__id\n  FROM {2}"
        "JOIN base\n  {3}{4}\n) s;\n",
        matches, base_, from, key_joins, where);
  }

  // The first row of its key set for every row of the MERGE. Without a
  // computed key, one set holds every row.
  std::string first_rows(const std::string& rows, const std::string& first) const {
    // Drops the names first, so that leftovers under the same names cannot make the CREATE fail.
    std::string sql = fmt::format(
        "DROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\n"
        "CREATE TEMP TABLE {1}(\n  \"__src_rn\" INTEGER PRIMARY KEY,\n  \"__rn_first\" INTEGER NOT NULL\n"
        ") WITHOUT ROWID;\n",
        rows, first);
    // Every key is a bound constant here, so the smallest row number stands for all: rows 2, 5 and
    // 9 each get 2. The early return also keeps the substr(2) below from being called on an empty
    // column list, where it would throw.
    if (!keys_.any_computed()) {
      return sql + fmt::format("INSERT INTO {0}(\"__src_rn\", \"__rn_first\")\nSELECT\n  b.\"__rn\",\n"
                               "  MIN(b.\"__rn\") OVER () AS \"__rn_first\"\nFROM {1} b\nWHERE b.{2} IS NULL;\n",
                               first, binds_table_, mvar_);
    }
    // The primary key puts the digests ahead of "__src_rn", so the subquery that picks the first
    // row can seek to the rows with equal digests and meets them in row order. For two computed
    // keys, ", k0, k1" loses its leading comma and the primary key reads (k0, k1, "__src_rn").
    return sql + fmt::format(
                     "CREATE TEMP TABLE {rows}(\n  {defs}\"__src_rn\" INTEGER NOT NULL,\n"
                     "  PRIMARY KEY({cols}\"__src_rn\")\n) WITHOUT ROWID;\n"
                     "INSERT INTO {rows}(\"__src_rn\"{digests})\nSELECT\n  b.\"__rn\"{select}\nFROM {binds} b\n"
                     "{joins}WHERE b.{mvar} IS NULL;\n"
                     "INSERT INTO {first}(\"__src_rn\", \"__rn_first\")\nSELECT\n  r.\"__src_rn\",\n  {pick}\n"
                     "FROM {rows} r\nJOIN {binds} b\n  ON b.\"__rn\" = r.\"__src_rn\"\n{joins};\n",
                     fmt::arg("rows", rows), fmt::arg("first", first), fmt::arg("defs", merge_digest_defs(keys_, ",\n  ")),
                     fmt::arg("cols", merge_digest_columns(keys_).substr(2) + ", "),
                     fmt::arg("digests", merge_digest_columns(keys_)), fmt::arg("select", merge_digest_select(keys_)),
                     fmt::arg("binds", binds_table_), fmt::arg("joins", keys_.joins_sql()), fmt::arg("mvar", mvar_),
                     fmt::arg("pick", merge_first_row_sql(keys_, rows, binds_table_, "")));
  }

  // The rows of the MERGE are named by the first row with their key set,
  // and so are the key sets' matches, new nodes and picks: a computed key's
  // value is read from the binds row that holds it, never copied.
  void keyed() {
    // The checks cover just the rows being merged and go in a batch of their own ahead of any
    // table or node. They may hold key SQL, so they take the blobs too.
    const std::string checks = merge_null_key_checks_sql(keys_, binds_table_, "b." + mvar_ + " IS NULL", "node");
    if (!checks.empty()) push_exec_sql(ops_, checks, keys_.blobs);
    const std::string rows = next_alias_name(counter_, "__merge_n_rows");
    const std::string first = next_alias_name(counter_, "__merge_n_first");
    const std::string matches = next_alias_name(counter_, "__merge_n_matches");
    const std::string newk = next_alias_name(counter_, "__merge_n_newk");
    pick_ = next_alias_name(counter_, "__merge_n_pick");
    // Key sets without a match, each given by its first row. The text is pasted into both the node
    // insert and the insert that maps new ids; `matches` does not change between the two, so both
    // see the same sets.
    const std::string fresh = fmt::format("  FROM {0} k\n  WHERE k.\"__src_rn\" = k.\"__rn_first\"\n"
                                          "    AND NOT EXISTS (\n      SELECT 1\n      FROM {1} m\n"
                                          "      WHERE m.\"__rn_first\" = k.\"__rn_first\"\n    )\n",
                                          first, matches);
    std::string sql = fmt::format(
        "DROP TABLE IF EXISTS {matches};\nDROP TABLE IF EXISTS {newk};\nDROP TABLE IF EXISTS {pick};\n{first_rows}"
        "CREATE TEMP TABLE {matches}(\n  \"__rn_first\" INTEGER NOT NULL,\n  \"__ord\" INTEGER NOT NULL,\n"
        "  n__id INTEGER NOT NULL,\n  PRIMARY KEY(\"__rn_first\", \"__ord\")\n) WITHOUT ROWID;\n",
        fmt::arg("matches", matches), fmt::arg("newk", newk), fmt::arg("pick", pick_),
        fmt::arg("first_rows", first_rows(rows, first)));
    // Matches are collected before any node is inserted, so the nodes created by this MERGE are
    // not among them.
    sql += match_sql(matches, first);
    // Nodes are inserted in order of "__rn_first", and their ids are worked out backwards from
    // last_insert_rowid(), which relies on consecutive ids. For first rows 2, 5 and 9 and a last
    // id of 42, n is 3 and the ids are 39 + 1, 39 + 2 and 39 + 3, so row 2 gets 40 and row 9 gets
    // 42. The mapping table must stay WITHOUT ROWID: inserts into such tables leave
    // last_insert_rowid() alone. A group has either matches or a new node, so the two inserts into
    // the pick table cannot collide on ("__src_rn", "__ord").
    sql += fmt::format(
        "CREATE TEMP TABLE {newk}(\n  \"__rn_first\" INTEGER PRIMARY KEY,\n  n__id INTEGER NOT NULL\n"
        ") WITHOUT ROWID;\n"
        "INSERT INTO node(label_group_id)\nWITH src AS (\n  SELECT\n    k.\"__rn_first\" AS \"__rn_first\"\n"
        "{fresh})\nSELECT {group}\nFROM src\nORDER BY src.\"__rn_first\";\n"
        "INSERT INTO {newk}(\"__rn_first\", n__id)\nWITH src AS (\n  SELECT\n"
        "    k.\"__rn_first\" AS \"__rn_first\",\n    ROW_NUMBER() OVER (ORDER BY k.\"__rn_first\") AS rn\n"
        "{fresh}),\n"
        "base AS (\n  SELECT last_insert_rowid() AS last, (SELECT COUNT(*) FROM src) AS n\n)\n"
        "SELECT\n  src.\"__rn_first\",\n  (base.last - base.n) + src.rn AS n__id\nFROM src, base;\n"
        "CREATE TEMP TABLE {pick}(\n  \"__src_rn\" INTEGER NOT NULL,\n  \"__ord\" INTEGER NOT NULL,\n"
        "  n__id INTEGER NOT NULL,\n  created INTEGER NOT NULL,\n  PRIMARY KEY(\"__src_rn\", \"__ord\")\n"
        ") WITHOUT ROWID;\n"
        "INSERT INTO {pick}(\"__src_rn\", \"__ord\", n__id, created)\nSELECT\n  r.\"__src_rn\",\n  m.\"__ord\",\n"
        "  m.n__id,\n  0\nFROM {first} r\nJOIN {matches} m\n  ON m.\"__rn_first\" = r.\"__rn_first\";\n"
        "INSERT INTO {pick}(\"__src_rn\", \"__ord\", n__id, created)\nSELECT\n  r.\"__src_rn\",\n  1,\n"
        "  nk.n__id,\n  CASE\n    WHEN r.\"__src_rn\" = nk.\"__rn_first\" THEN 1\n    ELSE 0\n  END AS created\n"
        "FROM {first} r\nJOIN {newk} nk\n  ON nk.\"__rn_first\" = r.\"__rn_first\";\n",
        fmt::arg("first", first), fmt::arg("matches", matches), fmt::arg("newk", newk), fmt::arg("pick", pick_),
        fmt::arg("fresh", fresh), fmt::arg("group", group_));
    push_exec_sql(ops_, std::move(sql), keys_.blobs);
  }

  // A pattern without keys matches every candidate node, so each row is paired with each match: 3
  // rows and 2 matches give 6 picks. When there is no match, one node is created for all rows
  // together, and none at all if no row has a NULL variable. No key SQL occurs here, so the batch
  // takes no blobs.
  void keyless() {
    const std::string rows = next_alias_name(counter_, "__merge_any_rows");
    const std::string matches = next_alias_name(counter_, "__merge_any_matches");
    const std::string one = next_alias_name(counter_, "__merge_any_one");
    pick_ = next_alias_name(counter_, "__merge_any_pick");
    // The insert into the carrier table must directly follow the insert into node, because
    // changes() reports on the latest one. If no node was inserted it is 0, and the carrier stays
    // empty instead of taking an older last_insert_rowid(). Only the row equal to "__rn_first" is
    // marked as created; the others share the node with 0.
    push_exec_sql(
        ops_,
        fmt::format(
            "DROP TABLE IF EXISTS {rows};\nDROP TABLE IF EXISTS {matches};\nDROP TABLE IF EXISTS {one};\n"
            "DROP TABLE IF EXISTS {pick};\n"
            "-- Candidate input rows are only those where the MERGE var is still NULL.\n"
            "CREATE TEMP TABLE {rows}(\n  \"__src_rn\" INTEGER PRIMARY KEY,\n  \"__rn_first\" INTEGER NOT NULL\n"
            ") WITHOUT ROWID;\n"
            "INSERT INTO {rows}(\"__src_rn\", \"__rn_first\")\nSELECT\n  b.\"__rn\",\n"
            "  MIN(b.\"__rn\") OVER () AS \"__rn_first\"\nFROM {binds} b\nWHERE b.{mvar} IS NULL;\n"
            "-- All existing matches in deterministic order.\n"
            "CREATE TEMP TABLE {matches}(\n  \"__ord\" INTEGER PRIMARY KEY,\n  n__id INTEGER NOT NULL\n"
            ") WITHOUT ROWID;\n"
            "INSERT INTO {matches}(\"__ord\", n__id)\nWITH {base}\nSELECT\n"
            "  ROW_NUMBER() OVER (ORDER BY base.node_id) AS \"__ord\",\n  base.node_id AS n__id\nFROM base;\n"
            "-- Creation carrier used only when there are no existing matches.\n"
            "CREATE TEMP TABLE {one}(\n  x INTEGER PRIMARY KEY,\n  n__id INTEGER NOT NULL,\n"
            "  created_key INTEGER NOT NULL\n) WITHOUT ROWID;\n"
            "INSERT INTO node(label_group_id)\nSELECT {group}\nWHERE NOT EXISTS (SELECT 1 FROM {matches})\n"
            "  AND EXISTS (SELECT 1 FROM {rows} LIMIT 1);\n"
            "INSERT INTO {one}(x, n__id, created_key)\nSELECT 0, last_insert_rowid(), 1\nWHERE changes() > 0;\n"
            "CREATE TEMP TABLE {pick}(\n  \"__src_rn\" INTEGER NOT NULL,\n  \"__ord\" INTEGER NOT NULL,\n"
            "  n__id INTEGER NOT NULL,\n  created INTEGER NOT NULL,\n  PRIMARY KEY(\"__src_rn\", \"__ord\")\n"
            ") WITHOUT ROWID;\n"
            "INSERT INTO {pick}(\"__src_rn\", \"__ord\", n__id, created)\nSELECT\n  r.\"__src_rn\",\n"
            "  m.\"__ord\",\n  m.n__id,\n  0\nFROM {rows} r\nCROSS JOIN {matches} m\n"
            "WHERE EXISTS (SELECT 1 FROM {matches} LIMIT 1);\n"
            "INSERT INTO {pick}(\"__src_rn\", \"__ord\", n__id, created)\nSELECT\n  r.\"__src_rn\",\n  1,\n"
            "  o.n__id,\n  CASE\n    WHEN o.created_key = 1 AND r.\"__src_rn\" = r.\"__rn_first\" THEN 1\n"
            "    ELSE 0\n  END AS created\nFROM {rows} r\nCROSS JOIN {one} o\n"
            "WHERE NOT EXISTS (SELECT 1 FROM {matches} LIMIT 1);\n",
            fmt::arg("rows", rows), fmt::arg("matches", matches), fmt::arg("one", one), fmt::arg("pick", pick_),
            fmt::arg("binds", binds_table_), fmt::arg("mvar", mvar_), fmt::arg("base", base_),
            fmt::arg("group", group_)));
  }

  // Counts property values per label, key, storage class and tag. `select` has to yield node_id,
  // key_id and value. A node with labels 3 and 8 adds one count under each, and a node without
  // labels counts under 0. `sign` is pasted before COUNT(*), so an empty one adds to the
  // statistics.
  std::string node_property_delta_sql(const std::string& select, std::string_view sign) const {
    return fmt::format(
        "INSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\nWITH __src AS (\n"
        "{0}\n)\nSELECT\n  COALESCE(lgm.type_id, 0) AS label_id,\n  s.key_id,\n  typeof(s.value) AS storage_class,\n"
        "  {1} AS tag,\n  {2}COUNT(*) AS delta\nFROM __src s\nJOIN node AS n ON n.id = s.node_id\n"
        "LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\nWHERE s.value IS NOT NULL\n"
        "GROUP BY\n  COALESCE(lgm.type_id, 0),\n  s.key_id,\n  typeof(s.value),\n  {1};\n",
        select, merge_value_tag_sql("s.value"), sign);
  }

  // The created nodes' scope delta and key properties.
  void created_properties() {
    // Each new node has exactly one pick row with created = 1, so the count is the number of
    // nodes. It is repeated for each label of the group: 4 new nodes with two labels give two rows
    // of 4. A group without members yields a single row under label 0.
    if (ctx_.graph_shape_enabled) {
      push_exec_sql(ops_, fmt::format("INSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\nWITH created AS (\n"
                                      "  SELECT COUNT(*) AS delta\n  FROM {0}\n  WHERE created = 1\n)\n"
                                      "SELECT COALESCE(lgm.type_id, 0) AS label_id, created.delta\nFROM created\n"
                                      "LEFT JOIN label_group_member AS lgm\n  ON lgm.group_id = {1}\n"
                                      "WHERE created.delta <> 0;\n",
                                      pick_, group_));
    }
    // Each key gets its own batch. The pick row with created = 1 points to the first row of the
    // group, so the stored value is read from the same binds row that was matched. All joins are
    // included, as a key's SQL may refer to their aliases.
    for (const MergeMatchKey& key : keys_.keys) {
      const std::string select = fmt::format(
          "SELECT\n  p.n__id AS node_id,\n  {0}   AS key_id,\n  ({1}) AS value\nFROM {2} p\nJOIN {3} b\n"
          "  ON b.\"__rn\" = p.\"__src_rn\"\n{4}WHERE p.created = 1",
          key.id, key.sql, pick_, binds_table_, keys_.joins_sql());
      // The key's value, in storage form already, is written first; the
      // statistics of a computed value are read back from where it is
      // stored, so that neither statement reads a long value more than a few
      // times, and a bound one's from its parameter, which costs no copy.
      std::string sql = upsert_properties_sql("node", select, true);
      // Has to come after the upsert in the same batch, as the delta of a key that is not bound
      // selects the rows just written.
      if (ctx_.graph_shape_enabled) {
        sql += node_property_delta_sql(
            key.bound ? select : fmt::format("SELECT\n  np.node_id AS node_id,\n  np.key_id AS key_id,\n  np.value AS value\nFROM {0} p\n"
                        "JOIN node_property np\n  ON np.node_id = p.n__id\n AND np.key_id = {1}\nWHERE p.created = 1",
                        pick_, key.id),
            "");
      }
      push_exec_sql(ops_, std::move(sql), keys_.blobs);
    }
  }

  const Stage4Context& ctx_;
  std::uint64_t& counter_;
  const WriteBinds& binds_;
  std::vector<Op>& ops_;
  const std::string binds_table_;
  std::string column_;
  std::string mvar_;
  MergeMatchKeys keys_;  // its blobs bound in every batch that holds a key's SQL
  std::string base_;
  std::string group_;
  std::string label_join_;
  // Name of the pick table, one row per input row and matched or created node. keyed or keyless
  // sets it, and everything after them reads it.
  std::string pick_;
};

}  // namespace

Status<QueryError> merge_node(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                              const MergeNodeWrite& write, std::vector<Op>& ops) {
  return NodeMerge(ctx, counter, binds, ops).run(write);
}

}  // namespace nuxo::core
