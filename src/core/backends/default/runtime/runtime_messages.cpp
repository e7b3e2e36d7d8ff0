/*
 * Formats the runtime messages that carry values into new strings, so the views passed in need to
 * live only for the call.
 */
#include "core/backends/default/runtime/runtime_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

std::string result_text_not_utf8(std::string_view what, std::string_view fault) {
  return fmt::format("{} is not valid UTF-8: {}", what, fault);
}

std::string invalid_json_cell(std::string_view parser_message) {
  return fmt::format("result JSON cell is invalid: {}", parser_message);
}

std::string invalid_json_text_column(std::string_view parser_message) {
  return fmt::format("result JSON text column is invalid: {}", parser_message);
}

std::string varlen_json_encoding_failed(std::string_view reader_message) {
  return fmt::format("native varlen JSON encoding failed: {}", reader_message);
}

// Only words the two counts; whether they form a path is the caller's decision.
std::string varlen_path_shape(std::size_t nodes, std::size_t rels) {
  return fmt::format("native varlen path has {} nodes and {} relationships", nodes, rels);
}

// The h belongs to the text: slot 2 reads "value h2 not found".
std::string varlen_hidden_order_missing(std::size_t slot) {
  return fmt::format("native varlen hidden order value h{} not found", slot);
}

// `kind` lands mid-sentence, so "vector" gives "failed to inspect vector catalog: " followed by
// the storage text.
std::string index_catalog_inspection_failed(std::string_view kind, std::string_view storage_text) {
  return fmt::format("failed to inspect {} catalog: {}", kind, storage_text);
}

}  // namespace nuxo::core::msg
