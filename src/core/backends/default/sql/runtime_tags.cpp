#include "core/backends/default/sql/runtime_tags.h"

namespace nuxo::core {

// Built in one buffer of the final size: the payload may be a long literal.
std::string runtime_value_blob_sql(std::uint8_t tag, std::string_view payload_sql) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kHead = "CAST((X'";
  static constexpr std::string_view kMiddle = "' || CAST((";
  static constexpr std::string_view kTail = ") AS BLOB)) AS BLOB)";
  std::string out;
  out.reserve(kHead.size() + 2 + kMiddle.size() + payload_sql.size() + kTail.size());
  out += kHead;
  out += kHex[tag >> 4];
  out += kHex[tag & 0x0F];
  out += kMiddle;
  out += payload_sql;
  out += kTail;
  return out;
}

}  // namespace nuxo::core
