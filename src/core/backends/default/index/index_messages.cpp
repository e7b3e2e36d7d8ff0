/*
 * Builds the message texts of the index commands, passing index, label and property names through
 * visible_text where a message quotes them, and wraps a runtime failure's text as a StorageError.
 */
#include "core/backends/default/index/index_messages.h"

#include <fmt/format.h>

#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

std::string key_id_unresolved(std::string_view property, std::string_view error) {
  return fmt::format("failed to resolve key_id for {}: {}", property, error);
}

std::string index_needs_file_database(std::string_view statement, std::string_view engine) {
  return fmt::format("{} requires a file-backed database; in-memory databases cannot keep a {} sidecar", statement,
                     engine);
}

std::string property_index_exists(const std::string* name, bool relationship, std::string_view label,
                                  std::string_view property) {
  // A non-null name decides the text alone: relationship, label and property are then not looked
  // at. With a null name and relationship false, the text begins "an index for label".
  if (name != nullptr) return fmt::format("index '{}' already exists", ql::visible_text(*name));
  return fmt::format("an index for {} '{}' on property '{}' already exists", relationship ? "relationship type" : "label",
                     ql::visible_text(label), ql::visible_text(property));
}

std::string index_not_found(std::string_view name) {
  return fmt::format("index '{}' does not exist", ql::visible_text(name));
}

StorageError index_failure(std::string message) {
  // SQLITE_ERROR: shown as its message alone.
  return StorageError::sqlite(1, 1, std::move(message));
}

}  // namespace nuxo::core::msg
