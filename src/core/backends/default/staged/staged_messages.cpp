/*
 * Builds the texts that carry a run-time part, such as a name, a slot or a clause. The functions
 * that return a QueryError also settle its kind: a refused shape is an invalid query, while a
 * missing column or id is an internal error. Those that return a string leave that choice to the
 * caller.
 */
#include "core/backends/default/staged/staged_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

// Prefix and fragment are joined with nothing between them, as the prefix already ends in a colon
// and a space. With kRangeOutsideRowDriver this reads "not supported in the reading clauses before
// a write: range() in an UNWIND that follows a MATCH".
QueryError stage3_shape(std::string_view what) {
  return QueryError::invalid_query(fmt::format("{}{}", kStage3Refusal, what));
}

QueryError stage5_shape(std::string_view what) {
  return QueryError::invalid_query(fmt::format("{}{}", kStage5Refusal, what));
}

QueryError stage4_shape(std::string_view what) {
  return QueryError::invalid_query(fmt::format("{}{}", kStage4Refusal, what));
}

std::string tagged_literal_unencodable(std::string_view codec_message) {
  return fmt::format("failed to encode tagged property literal: {}", codec_message);
}

// An internal error, because the column list comes from an earlier stage and not from the user's
// text.
QueryError bind_column_missing(std::string_view column) {
  return internal_error(
      fmt::format("bind column '{}' missing from Stage3 schema (did Stage2 include it in bind_vars?)", column));
}
QueryError missing_key_id(std::string_view key) {
  return internal_error(fmt::format("missing key_id for key '{}'", key));
}
QueryError missing_label_id(std::string_view name) {
  return internal_error(fmt::format("missing label_id for '{}'", name));
}
QueryError missing_edge_type_id(std::string_view name) {
  return internal_error(fmt::format("missing edge_type_id for '{}'", name));
}
std::string failed_label_group_json(std::string_view why) {
  return fmt::format("failed to encode label group json: {}", why);
}
std::string duplicate_create_node_key(std::string_view key) {
  return fmt::format("duplicate key '{}' in CREATE node property map", key);
}
std::string duplicate_create_rel_key(std::string_view key) {
  return fmt::format("duplicate key '{}' in CREATE relationship property map", key);
}
// The index is printed as it is: 7 gives "variable #7".
std::string write_var_unresolved(std::int64_t index) {
  return fmt::format("a write reads variable #{} that no earlier clause binds", index);
}
// The name is used three times through numbered arguments. Index 3 and name n give "Var(3)
// resolved to 'n'", then name both 'n' and 'n__value' as the columns that were looked for.
std::string write_var_without_column(std::int64_t index, std::string_view name) {
  return fmt::format("Var({0}) resolved to '{1}', but Stage3 binds schema has no column '{1}' (or '{1}__value')", index,
                     name);
}

std::string unwind_unknown_scalar(std::string_view name) {
  return fmt::format("an UNWIND expression before a write cannot read '{}' here", name);
}

std::string unwind_unknown_row_field(std::string_view alias, std::string_view field) {
  return fmt::format("an UNWIND expression before a write cannot read '{}.{}' here", alias, field);
}

std::string range_unknown_scalar(std::string_view name) {
  return fmt::format("range() in an UNWIND before a write cannot read '{}' here", name);
}

// Same wording as range_unknown_scalar, so the user sees one message whether the name is a scalar
// or a row alias.
std::string range_unknown_row_alias(std::string_view alias) {
  return fmt::format("range() in an UNWIND before a write cannot read '{}' here", alias);
}

std::string unknown_bind_reference(std::string_view name) { return fmt::format("unknown bind reference '{}'", name); }

std::string row_field_without_source(std::string_view alias, std::string_view field) {
  return fmt::format("RowField({}.{}) used with non-UNWIND/BIND/carried-scalar alias", alias, field);
}

// The clause name opens the sentence, so "LIMIT" gives "LIMIT must be a non-negative integer".
std::string paging_not_nonneg_integer(std::string_view clause) {
  return fmt::format("{} must be a non-negative integer", clause);
}

// The context and its colon are left out together, so an empty context leaves no stray ": " in
// front. Context "x" with node false gives "x: edge var out of bounds".
std::string var_slot_out_of_bounds(std::string_view context, bool node) {
  const std::string text = fmt::format("{} var out of bounds", node ? "node" : "edge");
  return context.empty() ? text : fmt::format("{}: {}", context, text);
}

// Separate from the out of bounds text: here the slot exists but has no name. Slot 4 of a node
// without context gives "node var id 4 is empty".
std::string var_slot_empty(std::string_view context, bool node, std::int64_t slot) {
  const std::string text = fmt::format("{} var id {} is empty", node ? "node" : "edge", slot);
  return context.empty() ? text : fmt::format("{}: {}", context, text);
}

std::string percentile_missing(std::string_view function) {
  return fmt::format("{} missing percentile argument", function);
}

std::string read_after_aggregation(std::string_view what) {
  return fmt::format("an expression after aggregation reads {}, which is neither a grouping key nor an aggregate",
                     what);
}

std::string where_unsupported_boolean_op(std::string_view op) {
  return fmt::format("WHERE: unsupported boolean op {}", op);
}

// The group number is printed without adding one, so group 0 appears as "block #0".
std::string block_without_driver(std::size_t group) {
  return fmt::format("block #{} has no driver (MATCH/UNWIND) and no writes/return", group);
}

}  // namespace nuxo::core::msg
