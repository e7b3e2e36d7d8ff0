#include "core/backends/default/staged/property_upserts.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string canonical_value_case_sql(std::string_view x) {
  return fmt::format(
      "(CASE\n            WHEN (typeof(({0})) = 'blob'\n              AND substr(({0}), 1, 1) IN (X'03', X'30', X'32', "
      "X'33', X'34', X'35', X'80', X'81', X'82', X'83'))\n"
      "             OR (typeof(({0})) = 'real' AND abs(({0})) = 9e999)\n"
      "            THEN nuxo_cypher_canonical_property_value(({0}))\n            ELSE ({0})\n           END)",
      x);
}

std::string upsert_properties_sql(std::string_view owner, const std::string& rows, bool stored) {
  // typeof() reads no more of a stored value than its type; IS NOT NULL
  // would read all of a long one.
  return fmt::format("\nWITH __src AS (\n{0}\n)\nINSERT INTO {1}_property({1}_id, key_id, value)\nSELECT\n  "
                     "s.{1}_id,\n  s.key_id,\n  {2}\nFROM __src s\nWHERE typeof(s.value) <> 'null'\nON CONFLICT({1}_id, "
                     "key_id) DO UPDATE SET value = excluded.value;\n",
                     rows, owner, stored ? std::string("s.value") : canonical_value_case_sql("s.value"));
}

}  // namespace nuxo::core
