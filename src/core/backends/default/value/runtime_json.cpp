/*
 * Parses run-time JSON payloads and reads integers, identities and marker objects out of the
 * result. Text passes a UTF-8 check and a nesting guard before nlohmann::json sees it, and the
 * library's exceptions are turned into SqlFunctionError. The readers below report an unsuitable
 * value as an empty optional, not as an error.
 */
#include "core/backends/default/value/runtime_json.h"

#include <limits>
#include <string>

#include "core/backends/default/value/json_value_text.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/runtime_format.h"
#include "types/codec/temporal_marker.h"
#include "types/json_reader_message.h"

namespace nuxo::core {

namespace {

// Nesting depth of arrays and objects, brackets inside strings ignored. Only
// a guard: syntax is the parser's business.
bool nesting_within(std::string_view text, std::size_t limit) {
  // Counts open brackets without building anything. With a limit of 2, "[[1]]" passes and "[[["
  // fails at its third bracket.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and expose brackets in
        // it to the count.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<nlohmann::json, SqlFunctionError> parse_runtime_json(std::string_view text) {
  if (auto checked = checked_utf8(text); !checked) return Err(std::move(checked).error());
  // Must run before the parse, so that too deep a document is never built.
  if (!nesting_within(text, kMaxRuntimeJsonDepth)) {
    return Err(function_error("JSON nesting exceeds 1000 levels"));
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return Err(function_error(types::json_reader_message(e.what())));
  } catch (const std::bad_alloc&) {
    return Err(sqlite_function_error(7 /* SQLITE_NOMEM */, "out of memory"));
  }
}

Result<nlohmann::json, SqlFunctionError> parse_runtime_json_payload(std::span<const std::uint8_t> blob) {
  const auto payload = blob.subspan(1);
  return parse_runtime_json(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Checked before the cast, which would turn 9223372036854775808 into a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> json_identity(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  if (auto it = value.find("identity"); it != value.end()) {
    // An "identity" that is not a 64-bit integer does not end the search: {"identity":"x","id":3}
    // gives 3.
    if (auto id = json_int64(*it)) return id;
  }
  if (auto it = value.find("id"); it != value.end()) return json_int64(*it);
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> json_temporal_marker_blob(const nlohmann::json& value) {
  // Exactly two members are required, so a user's map with an extra key stays a map.
  if (!value.is_object() || value.size() != 2) return std::nullopt;
  const auto marker = value.find(types::kTypeMarkerKey);
  const auto text = value.find("value");
  if (marker == value.end() || text == value.end() || !marker->is_string() || !text->is_string()) return std::nullopt;
  return types::temporal_marker_blob(marker->get_ref<const std::string&>(), text->get_ref<const std::string&>());
}

std::optional<std::vector<std::uint8_t>> json_path_marker_blob(const nlohmann::json& value) {
  const nlohmann::json* elements = types::path_marker_elements(value);
  if (elements == nullptr) return std::nullopt;
  std::string text;
  types::JsonWriter writer(text);
  // Writes the bare elements without the marker object around them, as the path tag already says
  // what they are.
  write_json_value(writer, *elements);
  if (!writer.ok()) return std::nullopt;
  return runtime_tagged_blob(types::kPathJsonBlobTag, text);
}

}  // namespace nuxo::core
