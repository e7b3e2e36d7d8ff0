/*
 * Emits, for each key without a bound constant, a query that calls nuxo_cypher_merge_null_key when
 * a selected row computes that key as NULL.
 */
#include "core/backends/default/staged/merge_null_keys.h"

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string merge_null_key_checks_sql(const MergeMatchKeys& keys, std::string_view binds, std::string_view rows,
                                      std::string_view entity) {
  std::string sql;
  for (const MergeMatchKey& key : keys.keys) {
    if (key.bound) continue;
    // LIMIT 1 ends the scan at the first NULL row.
    sql += fmt::format(
        "SELECT nuxo_cypher_merge_null_key({0}, {1})\nFROM {2} b\n{3}WHERE {4}\n  AND ({5}) IS NULL\nLIMIT 1;\n",
        sql_string_literal(entity), sql_string_literal(key.name), binds, keys.joins_sql(), rows,
        key.sql);
  }
  return sql;
}

}  // namespace nuxo::core
