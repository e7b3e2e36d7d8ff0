/*
 * Puts a one-byte tag in front of JSON text once the text has passed the JSON check; a fault
 * returns an internal error before the blob is built.
 */
#include "core/backends/default/value/tagged_json_blob.h"

#include "core/backends/default/runtime/runtime_messages.h"
#include "types/json_value_check.h"

namespace nuxo::core {

Result<std::string, QueryError> tagged_json_blob(std::uint8_t tag, std::string_view json_text) {
  if (auto fault = types::json_value_fault(json_text)) {
    return Err(internal_error(msg::varlen_json_encoding_failed(*fault)));
  }
  std::string blob;
  blob.reserve(json_text.size() + 1);
  blob.push_back(static_cast<char>(tag));
  blob.append(json_text);
  return blob;
}

}  // namespace nuxo::core
