/*
 * Checks that a run-time value is a path and then either hands the path on or counts its
 * relationships. Both functions answer NULL first, then decode the argument with
 * decode_equality_operand and test for EqPath, so they accept the same values. A decoding failure
 * is passed on as it is, while a decoded value of another kind gets the shared TypeError.
 */
#include "core/backends/default/value/path_functions.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/value/owned_value.h"
#include "core/backends/default/value/pattern_entity_id.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/runtime_json.h"
#include "types/codec/runtime_format.h"

namespace nuxo::core {

namespace {

SqlFunctionError not_a_path_error(std::string_view place, const EqualityOperand& value) {
  return function_error(fmt::format("TypeError: InvalidArgumentType: {} expects a path or null, got {}", place,
                                    cypher_type_name(value)));
}

// The result borrows from the argument or the fallback, so it must be used while both are alive.
std::string_view place_of(const types::SqlValueRef& arg, std::string_view fallback) {
  const auto* text = std::get_if<std::string_view>(&arg);
  return text != nullptr ? *text : fallback;
}

}  // namespace

FunctionResult cypher_path_argument(SqlArgs args, int) {
  if (is_null_argument(args[0])) return types::SqlValue();
  auto value = decode_equality_operand(args[0]);
  if (!value) return Err(std::move(value).error());
  if (!std::holds_alternative<EqPath>(*value)) {
    return Err(not_a_path_error(place_of(args[1], "a path function"), *value));
  }
  // A path taken out of a list is its marker object: given back as the path.
  const auto* blob = std::get_if<std::span<const std::uint8_t>>(&args[0]);
  // The first byte is read only after the value has decoded as a path. A BLOB already tagged as a
  // path value skips the parsing and is copied as it stands.
  if (blob != nullptr && (*blob)[0] != types::kPathJsonBlobTag) {
    auto json = parse_runtime_json_payload(*blob);
    if (!json) return Err(std::move(json).error());
    // If the JSON yields no path BLOB, control falls through and the argument is returned in the
    // form it came in.
    if (auto path = json_path_marker_blob(*json)) return types::SqlValue(std::move(*path));
  }
  return owned_value(args[0]);
}

FunctionResult cypher_path_length(SqlArgs args, int) {
  if (is_null_argument(args[0])) return types::SqlValue();
  auto value = decode_equality_operand(args[0]);
  if (!value) return Err(std::move(value).error());
  const auto* path = std::get_if<EqPath>(&*value);
  if (path == nullptr) return Err(not_a_path_error("length()", *value));
  // Counts by kind instead of deriving the length from the element count: five elements of which
  // two are relationships give 2, and a path without relationships gives 0.
  const auto relationships = std::count_if(path->elements.begin(), path->elements.end(), [](const PathElement& e) {
    return e.kind == PathElement::Kind::Relationship;
  });
  return types::SqlValue(static_cast<std::int64_t>(relationships));
}

}  // namespace nuxo::core
