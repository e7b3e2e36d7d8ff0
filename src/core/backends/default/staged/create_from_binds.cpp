/*
 * Turns a CREATE clause into SQL ops that make its nodes and relationships for the rows of a binds
 * table. Clauses made only of plain literal nodes take a batch road with one insert for all;
 * others go declaration by declaration in pattern order. New ids are not returned by SQLite row by
 * row but computed from last_insert_rowid() and the row order, kept in temporary tables, and
 * written back to the binds row where a variable needs them. Properties and, when enabled,
 * statistics deltas then read those tables. The ops depend on each other and must run in the order
 * they are pushed.
 */
#include "core/backends/default/staged/create_from_binds.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/staged/write_batches.h"
#include "core/backends/default/staged/write_literals.h"
#include "types/json_writer.h"

namespace nuxo::core {
namespace {

// An id of 0 or below counts as missing just like an absent name; `missing` builds the error for
// the name at hand.
Result<std::int64_t, QueryError> dict_id(const OrderedNameIdMap& ids, std::string_view name, QueryError (*missing)(std::string_view)) {
  auto it = ids.find(name);
  if (it == ids.end() || it->second <= 0) return Err(missing(name));
  return it->second;
}

// Each line on a line of its own after what comes before; nothing for none.
std::string lines_after(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out.append("\n").append(line);
  return out;
}

// One property of a created entity: its key id and its value SQL.
struct LiteralRow {
  std::int64_t key_id;
  // May be a literal, a "?N" that refers to a blob of the same batch, or an expression over the
  // row's alias.
  std::string sql;
  bool stored = false;  // a value in its storage form already
};

// The statistics deltas of the properties of the nodes created in `table`
// (aliased m), `group` their label group's SQL, `key_filter` a condition on
// np.key_id or empty. Each value's shape is taken first and grouped after,
// so that the sort holds no value.
std::string created_node_shapes_sql(const std::string& table, const std::string& group, const std::string& key_filter) {
  // Reads the values back from node_property, so it has to run after their insert. A node with
  // labels 1 and 2 and an integer under key 7 counts once as (1, 7) and once as (2, 7); a group
  // without members counts under label 0. The tag is the first byte of a blob in hex and empty for
  // other storage classes. INDEXED BY makes the statement fail if that index cannot be used,
  // instead of choosing another plan.
  return fmt::format(
      "\nINSERT INTO __nuxo_gs_node_property_delta(label_id, key_id, storage_class, tag, delta)\nWITH shapes AS "
      "MATERIALIZED (\n  SELECT\n    COALESCE(lgm.type_id, 0) AS label_id,\n    np.key_id AS key_id,\n    "
      "typeof(np.value) AS storage_class,\n    CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) "
      "ELSE '' END AS tag\n  FROM {0} m\n  JOIN node_property AS np INDEXED BY sqlite_autoindex_node_property_1\n    "
      "ON np.node_id = m.id{2}\n  LEFT JOIN label_group_member AS lgm\n    ON lgm.group_id = {1}\n)\nSELECT\n  "
      "label_id,\n  key_id,\n  storage_class,\n  tag,\n  COUNT(*) AS delta\nFROM shapes\nGROUP BY\n  label_id,\n  "
      "key_id,\n  storage_class,\n  tag;\n",
      table, group, key_filter);
}

// Serves one clause: it borrows the context, the name counter, the binds and the op list, which
// must all outlive it. An error returned midway leaves the ops pushed so far in the list.
class CreateWriter {
 public:
  CreateWriter(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds, std::vector<Op>& ops)
      : ctx_(ctx), counter_(counter), binds_(binds), ops_(ops), binds_table_(sql_quote_ident(binds.table)) {}

  Status<QueryError> run(const CreateWrite& write) {
    if (literal_path(write)) return literal_nodes(write.nodes);
    // In pattern order: a value reads what the clause made before it.
    std::size_t next_rel = 0;
    // Runs one step past the last node so that the remaining relationships are written too. With
    // two nodes and relationships whose nodes_before are 1 and 2, the order is node 0, first
    // relationship, node 1, second relationship. The relationships must come sorted by
    // nodes_before, as the inner loop stops at the first one that has to wait.
    for (std::size_t n = 0; n <= write.nodes.size(); ++n) {
      for (; next_rel < write.rels.size() && (n == write.nodes.size() || write.rels[next_rel].nodes_before <= n);
           ++next_rel) {
        if (auto ok = general_rel(write.rels[next_rel]); !ok) return ok;
      }
      if (n == write.nodes.size()) break;
      if (auto ok = general_node(write.nodes[n]); !ok) return ok;
    }
    // These tables stay until the whole clause is written, because a later relationship may join
    // them for its endpoint ids.
    for (const std::string& table : anon_tables_) push_exec_sql(ops_, "DROP TABLE IF EXISTS " + table + ";");
    return {};
  }

 private:
  const Stage4Context& ctx_;
  std::uint64_t& counter_;
  const WriteBinds& binds_;
  std::vector<Op>& ops_;
  const std::string binds_table_;
  std::vector<std::string> anon_tables_;  // quoted, in creation order

  // A key given twice in one declaration's properties.
  template <class Decl>
  static Status<QueryError> check_keys(const Decl& decl, std::string (*message)(std::string_view)) {
    // One set covers both lists, so a key given once as a literal and once as a computed value is
    // refused as well.
    std::set<std::string, std::less<>> keys;
    for (const auto& [key, value] : decl.props) {
      if (!keys.insert(key).second) return Err(QueryError::invalid_query(message(key)));
    }
    for (const auto& [key, value] : decl.dyn_props) {
      if (!keys.insert(key).second) return Err(QueryError::invalid_query(message(key)));
    }
    return {};
  }

  // The key id and literal of every literal property that stores a value,
  // in declaration order.
  // A long list is bound: its bytes go to `blobs`.
  Result<std::vector<LiteralRow>, QueryError> literal_rows(const std::vector<std::pair<std::string, PrimV>>& props,
                                                           std::vector<BoundBlob>& blobs) const {
    std::vector<LiteralRow> rows;
    for (const auto& [key, value] : props) {
      auto key_id = key_id_for(ctx_.ids.property_keys, key);
      if (!key_id) return Err(std::move(key_id).error());
      // Bound lists are tried first. The number in "?N" goes on from what `blobs` already holds,
      // so calls that share one vector must end up in the same SQL batch: after two earlier blobs
      // the next list is "?3".
      if (auto bound = bound_constant_sql(value, blobs)) {
        rows.push_back(LiteralRow{*key_id, std::move(*bound), true});
        continue;
      }
      auto literal = prim_write_literal_with_null(value);
      if (!literal) return Err(std::move(literal).error());
      // A null literal creates no row, yet its key has already been looked up above, so a failed
      // lookup is reported for it too.
      if (!literal->is_null) rows.push_back(LiteralRow{*key_id, std::move(literal->sql)});
    }
    return rows;
  }

  // The key id and the row-aware SQL of a computed property; its joins go
  // to `joins`.
  Result<LiteralRow, QueryError> computed_row(const std::string& key, const IRExprIdT& value, std::string_view alias,
                                              RowPropertyJoins& joins) const {
    auto key_id = key_id_for(ctx_.ids.property_keys, key);
    if (!key_id) return Err(std::move(key_id).error());
    // `alias` is written into the SQL, so the caller's FROM has to give the binds columns under
    // that same alias. The joins collected here must be added to that FROM as well.
    auto sql = lower_write_expr_row_aware(ctx_.ids.property_keys, binds_.scope, binds_.schema, alias, joins, value);
    if (!sql) return Err(std::move(sql).error());
    // A column of bound constants is read as it is stored.
    const bool stored = std::any_of(binds_.schema.columns.begin(), binds_.schema.columns.end(), [&](const BindColumn& c) {
      return c.stored && *sql == std::string(alias) + "." + sql_quote_ident(c.name);
    });
    return LiteralRow{*key_id, std::move(*sql), stored};
  }

  // Only literal anonymous nodes, no relationship: one table and one insert
  // for every declaration and row. A repeated key fails the write at once.
  bool literal_path(const CreateWrite& write) const {
    if (write.nodes.empty() || !write.rels.empty()) return false;
    // One declaration that does not fit sends the whole clause down the general road. A variable
    // rules a node out because its id would have to be written back to the binds row, which
    // literal_nodes() does not do.
    return std::all_of(write.nodes.begin(), write.nodes.end(), [](const CreatedNode& node) {
      return std::holds_alternative<CreateNodeRef::Anonymous>(node.ref.node) && !node.var && node.dyn_props.empty();
    });
  }

  Status<QueryError> literal_nodes(const std::vector<CreatedNode>& nodes) {
    std::map<std::string, std::string> groups;  // label ids "1,2" -> group SQL
    std::vector<std::string> decl_rows;
    std::vector<std::string> prop_rows;
    // Shared by all declarations, since their properties end up in a single insert and its
    // parameters are numbered through.
    std::vector<BoundBlob> blobs;
    for (std::size_t ord = 0; ord < nodes.size(); ++ord) {
      const CreatedNode& node = nodes[ord];
      if (auto ok = check_keys(node, msg::duplicate_create_node_key); !ok) return ok;
      auto group = cached_label_group(node.labels, groups);
      if (!group) return Err(std::move(group).error());
      // The position in the clause identifies the declaration; the property rows below carry the
      // same number and are joined on it.
      decl_rows.push_back(fmt::format("({}, {})", ord, *group));
      auto literals = literal_rows(node.props, blobs);
      if (!literals) return Err(std::move(literals).error());
      for (const LiteralRow& row : *literals) prop_rows.push_back(fmt::format("({}, {}, {})", ord, row.key_id, row.sql));
    }
    const std::string table = sql_quote_ident(next_alias_name(counter_, "__new_literal_nodes"));
    // Makes one row per binds row and declaration, inserts the nodes in (__rn, ord) order, then
    // works the ids out backwards from the last one. Two binds rows and three declarations give
    // six nodes; if the last id is 106, the first is (106 - 6) + 1 = 101. This holds only while
    // the insert and ROW_NUMBER() use the same order, the ids are consecutive, and no other rowid
    // insert comes between the node insert and the update.
    push_exec_sql(ops_, fmt::format(
                        "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  __rn INTEGER NOT NULL,\n  ord INTEGER NOT "
                        "NULL,\n  id INTEGER,\n  label_group_id INTEGER NOT NULL,\n  PRIMARY KEY(__rn, ord)\n) WITHOUT "
                        "ROWID;\n\nWITH node_decl(ord, label_group_id) AS (\n  VALUES\n  {1}\n)\nINSERT INTO {0}(__rn, "
                        "ord, label_group_id)\nSELECT b.__rn, node_decl.ord, node_decl.label_group_id\nFROM {2} b\nCROSS "
                        "JOIN node_decl;\n\nINSERT INTO node(label_group_id)\nSELECT label_group_id\nFROM {0}\nORDER BY "
                        "__rn, ord;\n\nWITH\n  numbered AS (\n    SELECT\n      __rn,\n      ord,\n      ROW_NUMBER() "
                        "OVER (ORDER BY __rn, ord) AS rn\n    FROM {0}\n  ),\n  base AS (\n    SELECT last_insert_rowid() "
                        "AS last, COUNT(*) AS n\n    FROM {0}\n  )\nUPDATE {0}\nSET id = (\n  SELECT (base.last - base.n) "
                        "+ numbered.rn\n  FROM numbered, base\n  WHERE numbered.__rn = {0}.__rn\n    AND numbered.ord = "
                        "{0}.ord\n);\n",
                        table, join_sql(decl_rows, ",\n  "), binds_table_));
    if (!prop_rows.empty()) {
      // Each property row matches its declaration's node in every binds row, so a value is written
      // once in the SQL however many rows there are. The blobs move into this op because its text
      // holds their placeholders.
      push_exec_sql(ops_, fmt::format("\nWITH __props(ord, key_id, value) AS (\n  VALUES\n  {0}\n)\nINSERT INTO "
                                  "node_property(node_id, key_id, value)\nSELECT\n  m.id,\n  p.key_id,\n  p.value\nFROM "
                                  "{1} m\nJOIN __props p ON p.ord = m.ord\nWHERE p.value IS NOT NULL;\n",
                                  join_sql(prop_rows, ",\n  "), table),
                    std::move(blobs));
    }
    // The deltas are computed from the temporary table, so they must be pushed before it is
    // dropped.
    if (ctx_.graph_shape_enabled) {
      std::string props;
      if (!prop_rows.empty()) {
        // The group is a column here because the declarations in this table may have different
        // labels.
        props = created_node_shapes_sql(table, "m.label_group_id", "");
      }
      // A node is counted once under each of its labels; the LEFT JOIN keeps a node whose group
      // has no members and counts it under 0.
      push_exec_sql(ops_, fmt::format("\nINSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\nSELECT\n  "
                                  "COALESCE(lgm.type_id, 0) AS label_id,\n  COUNT(*) AS delta\nFROM {0} m\nLEFT JOIN "
                                  "label_group_member AS lgm\n  ON lgm.group_id = m.label_group_id\nGROUP BY "
                                  "COALESCE(lgm.type_id, 0);\n\n{1}\n",
                                  table, props));
    }
    push_exec_sql(ops_, "DROP TABLE IF EXISTS " + table + ";");
    return {};
  }

  Result<std::string, QueryError> cached_label_group(const std::vector<std::string>& labels,
                                                     std::map<std::string, std::string>& cache) {
    std::vector<std::int64_t> ids;
    for (const std::string& label : labels) {
      auto id = dict_id(ctx_.ids.labels, label, msg::missing_label_id);
      if (!id) return Err(std::move(id).error());
      ids.push_back(*id);
    }
    // Sorting and removing repeats makes the key independent of spelling: with ids A=1 and B=2,
    // both B:A and A:B:A give "1,2". The group's inserts are then pushed only for the first
    // declaration that uses it.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::string key = fmt::format("{}", fmt::join(ids, ","));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto group = label_group_sql(ctx_, ops_, labels);
    if (!group) return group;
    cache.emplace(key, *group);
    return group;
  }

  Status<QueryError> ensure_column(const std::string& column) const {
    // The id column is both filtered on and written by the SQL that follows, so its absence is
    // reported at planning.
    if (binds_.schema.find(column) == nullptr) return Err(msg::bind_column_missing(column));
    return {};
  }

  // The name depends on the index alone and not on the counter, which lets endpoint() find the
  // table again without a lookup.
  std::string anon_table(std::uint32_t k) const { return sql_quote_ident(fmt::format("__new_anonid_{}", k)); }

  Status<QueryError> general_node(const CreatedNode& node) {
    std::optional<std::string> column;
    std::string table;
    if (const auto* anon = std::get_if<CreateNodeRef::Anonymous>(&node.ref.node)) {
      table = anon_table(anon->index);
      // Keeps the final drop list free of repeats if an index is met more than once.
      if (std::find(anon_tables_.begin(), anon_tables_.end(), table) == anon_tables_.end()) anon_tables_.push_back(table);
      // A variable on an anonymous node still gets its id column filled, while relationships reach
      // the node through the table.
      if (node.var) column = *node.var + "__id";
    } else if (const auto* named = std::get_if<CreateNodeRef::Named>(&node.ref.node)) {
      column = named->name + "__id";
      table = sql_quote_ident(next_alias_name(counter_, "__new_" + named->name));
    } else {
      // A reference to an existing node has nothing to create and must not come here as a
      // declaration.
      return Err(internal_error(std::string(msg::kCreateExistingVar)));
    }
    if (column) {
      if (auto ok = ensure_column(*column); !ok) return ok;
    }
    if (auto ok = check_keys(node, msg::duplicate_create_node_key); !ok) return ok;
    // Rows that already hold an id for the variable are left alone and get no new node.
    const std::string filter = column ? fmt::format("WHERE b.{} IS NULL", sql_quote_ident(*column)) : std::string();
    auto group = label_group_sql(ctx_, ops_, node.labels);
    if (!group) return Err(std::move(group).error());

    // The filter and the order are the same in the node insert and in the numbering, so the n-th
    // node belongs to the n-th row. Binds rows 2, 5 and 9 with a last id of 40 get 38, 39 and 40.
    // The filtered column must still be NULL in the second statement, which is why the write-back
    // comes later. The temporary table is WITHOUT ROWID, so filling it does not change
    // last_insert_rowid().
    push_exec_sql(ops_, fmt::format(
                        "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, id INTEGER NOT "
                        "NULL) WITHOUT ROWID;\n\nINSERT INTO node(label_group_id)\nSELECT {1}\nFROM {2} b\n{3}\nORDER BY "
                        "b.__rn;\n\nINSERT INTO {0}(__rn, id)\nWITH src AS (\n  SELECT\n    b.__rn AS __rn,\n    "
                        "ROW_NUMBER() OVER (ORDER BY b.__rn) AS rn\n  FROM {2} b\n{3}\n),\nbase AS (\n  SELECT "
                        "last_insert_rowid() AS last, (SELECT COUNT(*) FROM src) AS n\n)\nSELECT\n  src.__rn,\n  "
                        "(base.last - base.n) + src.rn AS id\nFROM src, base;\n",
                        table, *group, binds_table_, filter));
    if (ctx_.graph_shape_enabled) {
      // All nodes of the declaration share one label group, so one count is enough and is repeated
      // for each label. With nothing created no delta row is written.
      push_exec_sql(ops_, fmt::format("\nINSERT INTO __nuxo_gs_node_scope_delta(label_id, delta)\nWITH created AS (\n  "
                                  "SELECT COUNT(*) AS delta\n  FROM {0}\n)\nSELECT COALESCE(lgm.type_id, 0) AS label_id, "
                                  "created.delta\nFROM created\nLEFT JOIN label_group_member AS lgm\n  ON lgm.group_id = "
                                  "{1}\nWHERE created.delta <> 0;\n",
                                  table, *group));
    }
    // Comes before the properties, so that a computed value reading the node's id from the binds
    // row finds it. The joined copy made below also takes the filled column.
    if (column) push_backfill(*column, table);

    std::string rows_table;
    // With two or more computed properties the join of new nodes to binds rows is done once and
    // stored; a single property joins directly.
    if (node.dyn_props.size() >= 2) {
      rows_table = sql_quote_ident(next_alias_name(counter_, "__new_node_rows"));
      push_exec_sql(ops_, fmt::format("\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\nSELECT\n  m.id AS node_id,\n  "
                                  "b.*\nFROM {1} m\nJOIN {2} b\n  ON b.__rn = m.__rn;\n",
                                  rows_table, table, binds_table_));
    }
    std::vector<std::string> rows;
    std::vector<std::string> key_ids;
    std::vector<BoundBlob> blobs;
    // One flag covers the whole union, so a single value that is not in storage form sends all of
    // them through the conversion.
    bool stored = true;  // every value in storage form: written as it is
    auto literals = literal_rows(node.props, blobs);
    if (!literals) return Err(std::move(literals).error());
    for (const LiteralRow& row : *literals) {
      stored = stored && row.stored;
      // A literal needs no binds row: each new node simply gets the same value.
      rows.push_back(fmt::format("\nSELECT\n  m.id AS node_id,\n  {0} AS key_id,\n  {1} AS value\nFROM {2} m\n",
                                 row.key_id, row.sql, table));
      key_ids.push_back(std::to_string(row.key_id));
    }
    for (const auto& [key, value] : node.dyn_props) {
      const bool many = !rows_table.empty();
      RowPropertyJoins joins;
      // The alias has to agree with the source chosen below: "r" is the stored join, "b" the binds
      // table itself.
      auto computed = computed_row(key, value, many ? "r" : "b", joins);
      if (!computed) return Err(std::move(computed).error());
      stored = stored && computed->stored;
      const std::string source = many ? fmt::format("FROM {} r", rows_table)
                                      : fmt::format("FROM {} m\nJOIN {} b ON b.__rn = m.__rn", table, binds_table_);
      const std::string joined = lines_after(joins.joins);
      // NULL values are left out by the insert over these rows; a WHERE here
      // would compute the value a second time.
      rows.push_back(fmt::format("\nSELECT\n  {0} AS node_id,\n  {1} AS key_id,\n  ({2}) AS value\n{3}{4}\n",
                                 many ? "r.node_id" : "m.id", computed->key_id, computed->sql, source, joined));
      key_ids.push_back(std::to_string(computed->key_id));
    }
    if (!rows.empty()) {
      const std::string src = join_sql(rows, "\nUNION ALL\n");
      if (ctx_.graph_shape_enabled) {
        // The insert and the count of shapes share one op, with the count second so that it sees
        // the stored values. It is limited to the key ids written here. The group goes in as SQL,
        // since this node table has no label group column.
        push_exec_sql(ops_, fmt::format(
                            "\nWITH __src AS (\n{0}\n)\nINSERT INTO node_property(node_id, key_id, value)\nSELECT\n  "
                            "s.node_id,\n  s.key_id,\n  {1}\nFROM __src s\nWHERE typeof(s.value) <> 'null';\n{2}",
                            src, stored ? std::string("s.value") : canonical_value_case_sql("s.value"),
                            created_node_shapes_sql(table, *group, "\n   AND np.key_id IN (" + join_sql(key_ids, ", ") + ")")),
                      std::move(blobs));
      } else {
        // Without statistics the rows go to the shared upsert, which takes the same three columns:
        // owner id, key id and value.
        push_exec_sql(ops_, upsert_properties_sql("node", src, stored), std::move(blobs));
      }
    }
    if (!rows_table.empty()) push_exec_sql(ops_, "DROP TABLE IF EXISTS " + rows_table + ";");
    return {};
  }

  void push_backfill(const std::string& column, const std::string& table) {
    // Fills only empty ids. A binds row without an entry in `table` gets NULL from the subquery
    // and so stays as it was.
    push_exec_sql(ops_, fmt::format("\nUPDATE {0}\nSET {1} = (SELECT id FROM {2} m WHERE m.__rn = {0}.__rn)\nWHERE {1} IS "
                                "NULL;\n",
                                binds_table_, sql_quote_ident(column), table));
  }

  struct Endpoint {
    // An expression that is valid where the binds table is aliased b and `join` has been added.
    std::string sql;
    std::string join;  // empty for a bound variable
  };

  Result<Endpoint, QueryError> endpoint(const CreateNodeRef& ref) const {
    if (const auto* anon = std::get_if<CreateNodeRef::Anonymous>(&ref.node)) {
      // The alias comes from the index, so an anonymous node used at both ends gives the same join
      // text twice, which general_rel() can then reduce to one.
      const std::string alias = fmt::format("an_{}", anon->index);
      return Endpoint{alias + ".id", fmt::format("JOIN {0} {1} ON {1}.__rn = b.__rn", anon_table(anon->index), alias)};
    }
    const auto* existing = std::get_if<CreateNodeRef::Existing>(&ref.node);
    const std::string& var = existing != nullptr ? existing->name : std::get<CreateNodeRef::Named>(ref.node).name;
    const std::string id = var + "__id";
    const bool has_id = binds_.schema.find(id) != nullptr;
    const bool has_value = binds_.schema.find(var) != nullptr;
    const std::string id_ref = "b." + sql_quote_ident(id);
    const std::string value_id = entity_id_from_value_sql("b." + sql_quote_ident(var));
    // The id column is preferred, and the id inside the variable's value is used for rows where
    // that column is NULL.
    if (has_id && has_value) {
      return Endpoint{fmt::format("COALESCE(\n                                {},\n                                {}\n  "
                                  "                          )",
                                  id_ref, value_id),
                      {}};
    }
    if (has_id) return Endpoint{id_ref, {}};
    if (has_value) return Endpoint{value_id, {}};
    return Err(msg::bind_column_missing(id));
  }

  Status<QueryError> general_rel(const CreatedRel& rel) {
    auto start = endpoint(rel.start);
    if (!start) return Err(std::move(start).error());
    auto end = endpoint(rel.end);
    if (!end) return Err(std::move(end).error());
    std::vector<std::string> join_list;
    for (const std::string& j : {start->join, end->join}) {
      if (!j.empty()) join_list.push_back(j);
    }
    // A relationship from an anonymous node to itself yields the same join for both ends; kept
    // twice, the alias would be defined twice and the statement would fail.
    std::sort(join_list.begin(), join_list.end());
    join_list.erase(std::unique(join_list.begin(), join_list.end()), join_list.end());
    const std::string joins = lines_after(join_list);

    std::optional<std::string> column;
    if (rel.var) {
      column = *rel.var + "__id";
      if (auto ok = ensure_column(*column); !ok) return ok;
    }
    // As for nodes, a binds row that already holds an id for the variable gets no new
    // relationship.
    const std::string filter = column ? fmt::format("WHERE b.{} IS NULL", sql_quote_ident(*column)) : std::string();
    auto type_id = dict_id(ctx_.ids.relationship_types, rel.rel_type, msg::missing_edge_type_id);
    if (!type_id) return Err(std::move(type_id).error());
    if (auto ok = check_keys(rel, msg::duplicate_create_rel_key); !ok) return ok;

    // With no variable, no properties and no statistics nothing needs the new ids, so the edges
    // are inserted straight from the binds rows without temporary tables.
    if (!rel.var && rel.props.empty() && rel.dyn_props.empty() && !ctx_.graph_shape_enabled) {
      // A NULL or dangling endpoint fails on the edge table's NOT NULL and
      // foreign-key constraints.
      push_exec_sql(ops_, fmt::format("\nINSERT INTO edge(from_node, to_node, type_id)\nSELECT\n  {0},\n  {1},\n  {2}\nFROM "
                                  "{3} b\n{4};\n",
                                  start->sql, end->sql, *type_id, binds_table_, joins));
      return {};
    }

    // Holds the resolved endpoints and their label groups for each binds row that gets an edge.
    // The endpoints are settled and checked here before the first edge is inserted, and the
    // statistics read the label groups from here without looking at the nodes again.
    const std::string src = sql_quote_ident(next_alias_name(counter_, "__new_rel_src"));
    // Repeats those rows with the new edge id, computed as for nodes: four edges with a last id of
    // 20 get 17 to 20. The edge insert and ROW_NUMBER() must both follow __rn, or ids and rows
    // would no longer match.
    const std::string table = sql_quote_ident(next_alias_name(counter_, "__new_rel"));
    // Endpoints are joined to node with LEFT JOINs so that a row whose
    // endpoint is NULL or names no node fails the statement instead of
    // dropping out.
    push_exec_sql(ops_, fmt::format(
                        "\nDROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\nCREATE TEMP TABLE {0}(\n  __rn INTEGER "
                        "PRIMARY KEY,\n  from_node INTEGER,\n  to_node INTEGER,\n  source_label_group_id INTEGER,\n  "
                        "target_label_group_id INTEGER\n) WITHOUT ROWID;\n\nINSERT INTO {0}(\n  __rn,\n  from_node,\n  to_node,\n  "
                        "source_label_group_id,\n  target_label_group_id\n)\nSELECT\n  endpoints.__rn,\n  "
                        "endpoints.from_node,\n  endpoints.to_node,\n  src.label_group_id,\n  dst.label_group_id\nFROM "
                        "(\n  SELECT\n    b.__rn AS __rn,\n    {2} AS from_node,\n    {3} AS to_node\n  FROM {4} b\n  "
                        "{5}\n  {6}\n) AS endpoints\nLEFT JOIN node AS src ON src.id = endpoints.from_node\nLEFT JOIN "
                        "node AS dst ON dst.id = endpoints.to_node\nORDER BY endpoints.__rn;\n\nSELECT "
                        "nuxo_cypher_create_missing_endpoint(__rn)\nFROM {0}\nWHERE source_label_group_id IS NULL OR "
                        "target_label_group_id IS NULL\nLIMIT 1;\n\nINSERT INTO "
                        "edge(from_node, to_node, type_id)\nSELECT from_node, to_node, {7}\nFROM {0}\nORDER BY "
                        "__rn;\n\nCREATE TEMP TABLE {1}(\n  __rn INTEGER PRIMARY KEY,\n  id INTEGER NOT NULL UNIQUE,\n  "
                        "from_node INTEGER NOT NULL,\n  to_node INTEGER NOT NULL,\n  source_label_group_id INTEGER NOT "
                        "NULL,\n  target_label_group_id INTEGER NOT NULL\n) WITHOUT ROWID;\n\nINSERT INTO {1}(\n  "
                        "__rn,\n  id,\n  from_node,\n  to_node,\n  source_label_group_id,\n  "
                        "target_label_group_id\n)\nWITH base AS (\n  SELECT last_insert_rowid() AS last, (SELECT "
                        "COUNT(*) FROM {0}) AS n\n)\nSELECT\n  src.__rn,\n  (base.last - base.n) + ROW_NUMBER() OVER "
                        "(ORDER BY src.__rn) AS id,\n  src.from_node,\n  src.to_node,\n  src.source_label_group_id,\n  "
                        "src.target_label_group_id\nFROM {0} src, base\nORDER BY src.__rn;\n",
                        src, table, start->sql, end->sql, binds_table_, joins, filter, *type_id));
    if (ctx_.graph_shape_enabled) {
      // Edges are counted per pair of label groups first, so the joins to the labels handle a few
      // groups instead of every edge. Ten edges from a node group with labels 1 and 2 to a group
      // with label 3 add 10 to (1, 3) and 10 to (2, 3). Different groups can share a label, hence
      // the second sum.
      push_exec_sql(ops_, fmt::format(
                          "\nINSERT INTO __nuxo_gs_edge_scope_delta(type_id, source_label_id, target_label_id, "
                          "delta)\nWITH grouped AS (\n  SELECT\n    source_label_group_id,\n    target_label_group_id,\n "
                          "   COUNT(*) AS delta\n  FROM {0}\n  GROUP BY source_label_group_id, "
                          "target_label_group_id\n)\nSELECT\n  {1},\n  COALESCE(src_lgm.type_id, 0) AS "
                          "source_label_id,\n  COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  SUM(grouped.delta) AS "
                          "delta\nFROM grouped\nLEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = "
                          "grouped.source_label_group_id\nLEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = "
                          "grouped.target_label_group_id\nGROUP BY\n  COALESCE(src_lgm.type_id, 0),\n  "
                          "COALESCE(dst_lgm.type_id, 0);\n",
                          src, *type_id));
    }
    // Has to wait until the id table is filled, because the filter on this column decides which
    // rows were taken above.
    if (column) push_backfill(*column, table);

    std::vector<std::string> rows;
    std::vector<BoundBlob> blobs;
    bool stored = true;  // every value in storage form: written as it is
    auto literals = literal_rows(rel.props, blobs);
    if (!literals) return Err(std::move(literals).error());
    for (const LiteralRow& row : *literals) {
      stored = stored && row.stored;
      // The literal applies to every new edge, so the id table alone is enough as a source.
      rows.push_back(fmt::format("\nSELECT\n  id AS edge_id,\n  {0} AS key_id,\n  ({1}) AS value\nFROM {2}\n",
                                 row.key_id, row.sql, table));
    }
    for (const auto& [key, value] : rel.dyn_props) {
      RowPropertyJoins joins;
      // Each computed property joins the binds table itself, so the alias is always "b" here.
      auto computed = computed_row(key, value, "b", joins);
      if (!computed) return Err(std::move(computed).error());
      stored = stored && computed->stored;
      const std::string joined = lines_after(joins.joins);
      rows.push_back(fmt::format("\nSELECT\n  m.id AS edge_id,\n  {0} AS key_id,\n  ({1}) AS value\nFROM {2} m\nJOIN {3} "
                                 "b ON b.__rn = m.__rn\n{4}\n",
                                 computed->key_id, computed->sql, table, binds_table_, joined));
    }
    if (!rows.empty()) {
      const std::string src_rows = join_sql(rows, "\nUNION ALL\n");
      if (ctx_.graph_shape_enabled) {
        // Values are converted once into this table, then read by both the property insert and the
        // statistics. Its value column has no declared type, so SQLite keeps each value's storage
        // class as it is.
        const std::string props = sql_quote_ident(next_alias_name(counter_, "__new_edge_props"));
        // The statistics group by label groups, key and shape before joining the labels, as the
        // edge counts do. NULL values are removed on the way into the temporary table, so neither
        // the insert nor the counts see them.
        push_exec_sql(ops_, fmt::format(
                            "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  edge_id INTEGER NOT NULL,\n  key_id "
                            "INTEGER NOT NULL,\n  value\n);\n\nWITH __src AS (\n{1}\n)\nINSERT INTO {0}(edge_id, key_id, "
                            "value)\nSELECT s.edge_id, s.key_id, {2}\nFROM __src s\nWHERE typeof(s.value) <> 'null';\n\nINSERT "
                            "INTO edge_property(edge_id, key_id, value)\nSELECT p.edge_id, p.key_id, p.value\nFROM {0} "
                            "p;\n\nINSERT INTO __nuxo_gs_edge_property_delta(\n  type_id, source_label_id, "
                            "target_label_id, key_id, storage_class, tag, delta\n)\nWITH grouped AS (\n  SELECT\n    "
                            "m.source_label_group_id,\n    m.target_label_group_id,\n    p.key_id,\n    typeof(p.value) AS "
                            "storage_class,\n    CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) ELSE "
                            "'' END AS tag,\n    COUNT(*) AS delta\n  FROM {0} p\n  JOIN {3} m ON m.id = p.edge_id\n  "
                            "GROUP BY\n    m.source_label_group_id,\n    m.target_label_group_id,\n    p.key_id,\n    "
                            "typeof(p.value),\n    CASE WHEN typeof(p.value) = 'blob' THEN hex(substr(p.value, 1, 1)) ELSE "
                            "'' END\n)\nSELECT\n  {4},\n  COALESCE(src_lgm.type_id, 0) AS source_label_id,\n  "
                            "COALESCE(dst_lgm.type_id, 0) AS target_label_id,\n  grouped.key_id,\n  "
                            "grouped.storage_class,\n  grouped.tag,\n  SUM(grouped.delta) AS delta\nFROM grouped\nLEFT JOIN "
                            "label_group_member AS src_lgm ON src_lgm.group_id = grouped.source_label_group_id\nLEFT JOIN "
                            "label_group_member AS dst_lgm ON dst_lgm.group_id = grouped.target_label_group_id\nGROUP "
                            "BY\n  COALESCE(src_lgm.type_id, 0),\n  COALESCE(dst_lgm.type_id, 0),\n  grouped.key_id,\n  "
                            "grouped.storage_class,\n  grouped.tag;\n\nDROP TABLE IF EXISTS {0};\n",
                            props, src_rows, stored ? std::string("s.value") : canonical_value_case_sql("s.value"),
                            table, *type_id),
                      std::move(blobs));
      } else {
        push_exec_sql(ops_, upsert_properties_sql("edge", src_rows, stored), std::move(blobs));
      }
    }
    // Both tables go last: the property rows and their statistics take edge ids and label groups
    // from the first one.
    push_exec_sql(ops_, fmt::format("\nDROP TABLE IF EXISTS {0};\nDROP TABLE IF EXISTS {1};\n", table, src));
    return {};
  }
};

}  // namespace

Result<std::string, QueryError> label_group_sql(const Stage4Context& ctx, std::vector<Op>& ops,
                                                const std::vector<std::string>& labels) {
  std::vector<std::pair<std::int64_t, std::string>> pairs;
  for (const std::string& label : labels) {
    auto id = dict_id(ctx.ids.labels, label, msg::missing_label_id);
    if (!id) return Err(std::move(id).error());
    pairs.emplace_back(*id, label);
  }
  // Ordering by id gives equal label sets the same signature. With ids A=3 and B=7, both A:B and
  // B:A become signature '3,7' with the names ["A","B"] in the same order.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              pairs.end());
  // No labels means group 1, and no op is pushed for it.
  if (pairs.empty()) return std::string("1");
  std::vector<std::string> ids;
  std::string json = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ids.push_back(std::to_string(pairs[i].first));
    if (i > 0) json += ",";
    // The names are stored as JSON text, so one that cannot be written as such fails the plan
    // here.
    if (auto ok = types::write_json_string(json, pairs[i].second); !ok) {
      return Err(internal_error(msg::failed_label_group_json("label name is not valid UTF-8")));
    }
  }
  json += "]";
  const std::string signature = sql_string_literal(join_sql(ids, ","));
  // OR IGNORE leaves a group that already exists as it is, so the same label set can be requested
  // again by any clause.
  std::string sql = fmt::format("INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES ({0}, {1});\n", signature,
                                sql_string_literal(json));
  // The ordinal is the label's place in id order, starting at 0. The group id is read through the
  // signature, because it is not known while planning.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    sql += fmt::format("INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal)\nSELECT id, {0}, {1}\nFROM "
                       "label_group\nWHERE signature = {2};\n",
                       pairs[i].first, i, signature);
  }
  push_exec_sql(ops, std::move(sql));
  // The result is a subquery and not a number, so it finds the group only in SQL that runs after
  // the op pushed above. Callers therefore push their own statements after this call.
  return fmt::format("(SELECT id FROM label_group WHERE signature = {})", signature);
}

Status<QueryError> create_from_binds(const Stage4Context& ctx, std::uint64_t& counter, const WriteBinds& binds,
                                     const CreateWrite& write, std::vector<Op>& ops) {
  // The new ops are added behind those `ops` already holds; the binds table must be filled by the
  // time they run, since every created row is derived from it.
  return CreateWriter(ctx, counter, binds, ops).run(write);
}

}  // namespace nuxo::core
