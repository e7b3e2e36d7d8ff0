#include "core/backends/default/sql/runtime_tags.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string runtime_value_blob_sql(std::uint8_t tag, std::string_view payload_sql) {
  return fmt::format("CAST((X'{:02X}' || CAST(({}) AS BLOB)) AS BLOB)", tag, payload_sql);
}

}  // namespace nuxo::core
