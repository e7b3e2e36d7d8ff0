/*
 * Builds the English error texts for dictionary ids that cannot be resolved and for a failed load
 * of index metadata; the given name or SQLite text goes in unchanged, even when empty.
 */
#include "core/backends/default/catalog/catalog_messages.h"

#include <fmt/format.h>

namespace nuxo::core {

std::string msg_unresolved_label_id(std::string_view label) {
  return fmt::format("failed to resolve label id for '{}'", label);
}

std::string msg_unresolved_property_key_id(std::string_view key) {
  return fmt::format("failed to resolve property key id for '{}'", key);
}

std::string msg_unresolved_endpoint_filter_key(std::string_view key) {
  return fmt::format("failed to resolve endpoint filter key id for '{}'", key);
}

std::string msg_index_meta_load_failed(std::string_view sqlite_text) {
  return fmt::format("failed to load nuxo_index_meta: {}", sqlite_text);
}

}  // namespace nuxo::core
