#include "core/backends/default/staged/staged_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

QueryError stage3_shape(std::string_view what) {
  return QueryError::invalid_query(fmt::format("unsupported Stage3 shape: {}", what));
}

QueryError stage5_shape(std::string_view what) {
  return QueryError::invalid_query(fmt::format("unsupported Stage5 shape: {}", what));
}

std::string unwind_unknown_scalar(std::string_view name) {
  return fmt::format("dynamic UNWIND expression cannot reference scalar alias '{}' in this Stage3 path", name);
}

std::string unwind_unknown_row_field(std::string_view alias, std::string_view field) {
  return fmt::format("dynamic UNWIND expression cannot resolve row field '{}.{}' in this Stage3 path", alias, field);
}

std::string range_unknown_scalar(std::string_view name) {
  return fmt::format("dynamic UNWIND range cannot reference scalar alias '{}' in this Stage3 path", name);
}

std::string range_unknown_row_alias(std::string_view alias) {
  return fmt::format("dynamic UNWIND range cannot resolve row alias '{}' in this Stage3 path", alias);
}

std::string unknown_bind_reference(std::string_view name) { return fmt::format("unknown bind reference '{}'", name); }

std::string row_field_without_source(std::string_view alias, std::string_view field) {
  return fmt::format("RowField({}.{}) used with non-UNWIND/BIND/carried-scalar alias", alias, field);
}

std::string paging_not_nonneg_integer(std::string_view clause) {
  return fmt::format("{} must be a non-negative integer", clause);
}

std::string missing_key_id(std::string_view key) { return fmt::format("missing key_id for key '{}'", key); }

std::string var_slot_out_of_bounds(std::string_view context, bool node) {
  const std::string text = fmt::format("{} var out of bounds", node ? "node" : "edge");
  return context.empty() ? text : fmt::format("{}: {}", context, text);
}

std::string var_slot_empty(std::string_view context, bool node, std::int64_t slot) {
  const std::string text = fmt::format("{} var id {} is empty", node ? "node" : "edge", slot);
  return context.empty() ? text : fmt::format("{}: {}", context, text);
}

std::string block_without_driver(std::size_t group) {
  return fmt::format("block #{} has no driver (MATCH/UNWIND) and no writes/return", group);
}

}  // namespace nuxo::core::msg
