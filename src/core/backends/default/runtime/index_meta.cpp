/*
 * Records which SQLite index serves a property key, looks that name up again, and uses it to write
 * the SQL that collects nodes by text equality. The registration and the candidate query are
 * returned as text for the caller to run; only the lookup touches the connection.
 */
#include "core/backends/default/runtime/index_meta.h"

#include <fmt/format.h>

#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
std::string register_index_meta_sql(std::string_view kind, std::int64_t key_id, std::string_view index_name) {
  return fmt::format("INSERT OR REPLACE INTO nuxo_index_meta(kind, key_id, index_name) VALUES ({}, {}, {});",
                     sql_string_literal(kind), key_id, sql_string_literal(index_name));
}

Result<std::optional<std::string>, StorageError> registered_index_name(const Connection& conn, std::string_view kind,
                                                                       std::int64_t key_id) {
  // Asked for every property test a read compiles: prepared once.
  auto cached = conn.prepare_cached("SELECT index_name FROM nuxo_index_meta WHERE kind = ?1 AND key_id = ?2");
  if (!cached) return Err(std::move(cached).error());
  Statement& stmt = **cached;
  if (auto st = stmt.bind_text(1, kind); !st) return Err(std::move(st).error());
  if (auto st = stmt.bind_int64(2, key_id); !st) return Err(std::move(st).error());
  auto row = stmt.step();
  std::optional<std::string> name;
  // The text is copied before the reset, because SQLite keeps a column's memory valid only until
  // the statement is stepped or reset. No row leaves `name` empty, which is not an error.
  if (row && *row) name = std::string(stmt.column_text(0));
  // Reset at once: a statement left on its row would hold the read open.
  stmt.reset();
  if (!row) return Err(std::move(row).error());
  return name;
}

Result<std::optional<std::string>, StorageError> text_eq_index_name(const Connection& conn, std::int64_t key_id) {
  return registered_index_name(conn, INDEX_KIND_NP_TXT_FULL_EQ, key_id);
}

Result<std::string, QueryError> text_equality_candidates_sql(std::string_view temp_table,
                                                             std::string_view values_table,
                                                             const NativeEndpointSpec& endpoint) {
  // The name is formatted into the script without quotes, so this test has to come before any SQL
  // is built.
  if (!is_plain_identifier(temp_table))
    return Err(internal_error(fmt::format("temporary table name {} is not a plain identifier",
                                          sql_quote_ident(temp_table))));
  const bool indexed = endpoint.text_eq_index.has_value();
  // SQLite refuses a statement whose INDEXED BY index is missing or unusable, so hint and test
  // must fit together. The fallback compares the first 12 characters for the index and then the
  // whole value: 'international A' and 'international B' share 'internationa' and only the second
  // test parts them.
  std::string hint = indexed ? "INDEXED BY " + sql_quote_ident(*endpoint.text_eq_index) : "INDEXED BY idx_np_key_txt12";
  std::string value_test = indexed ? "np.value = v.value"
                                   : "substr(np.value, 1, 12) = substr(v.value, 1, 12)\n  AND np.value = v.value";
  // CROSS JOIN makes SQLite keep the values as the outer loop and probe node_property for each. As
  // node_id is the primary key, a value listed twice would make the insert fail.
  return fmt::format(
      "CREATE TEMP TABLE {0}(node_id INTEGER PRIMARY KEY, label_group_id INTEGER NOT NULL, value TEXT NOT NULL);\n"
      "INSERT INTO {0}(node_id, label_group_id, value) SELECT np.node_id, n.label_group_id, np.value "
      "FROM {1} AS v CROSS JOIN node_property AS np {2} JOIN node AS n ON n.id = np.node_id{3} "
      "WHERE np.key_id = {4} AND typeof(np.value) = 'text' AND {5};",
      temp_table, sql_quote_ident(values_table), hint, label_group_filter_sql("n", endpoint), endpoint.key_id, value_test);
}

}  // namespace nuxo::core
