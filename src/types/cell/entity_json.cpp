#include "types/cell/entity_json.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "types/codec/runtime_format.h"
#include "types/json_writer.h"

namespace nuxo::types {
namespace {

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

bool is_entity_of(const nlohmann::json& value, std::string_view type) {
  if (!value.is_object()) return false;
  const auto marker = value.find(kTypeMarkerKey);
  if (marker == value.end() || !marker->is_string()) return false;
  if (marker->get_ref<const std::string&>() != type) return false;
  return entity_identity(value).has_value();
}

// Writes `value` without marker members. False when it nests too deeply.
// nlohmann's objects iterate in ascending key order.
bool write_without_markers(JsonWriter& w, const nlohmann::json& value, std::size_t depth) {
  if (depth > kMaxJsonDepth) return false;
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (const auto& [key, member] : value.items()) {
        if (key == kTypeMarkerKey) continue;
        w.key(key);
        if (!write_without_markers(w, member, depth + 1)) return false;
      }
      w.end_object();
      return true;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& element : value) {
        if (!write_without_markers(w, element, depth + 1)) return false;
      }
      w.end_array();
      return true;
    case nlohmann::json::value_t::string: w.string(value.get_ref<const std::string&>()); return true;
    case nlohmann::json::value_t::boolean: w.boolean(value.get<bool>()); return true;
    case nlohmann::json::value_t::number_integer: w.integer(value.get<std::int64_t>()); return true;
    case nlohmann::json::value_t::number_unsigned: w.raw(std::to_string(value.get<std::uint64_t>())); return true;
    case nlohmann::json::value_t::number_float: w.number(value.get<double>()); return true;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      w.null();
      return true;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> entity_identity(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  if (auto identity = integer_member(value, "identity")) return identity;
  return integer_member(value, "id");
}

bool is_node_entity_json(const nlohmann::json& value) { return is_entity_of(value, "node"); }

bool is_relationship_entity_json(const nlohmann::json& value) { return is_entity_of(value, "relationship"); }

std::string_view trim_json_whitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = "\t\n\r ";
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return text.substr(text.size());
  const std::size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> strip_type_markers(std::string_view json_text) {
  const nlohmann::json parsed = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  std::string out;
  out.reserve(json_text.size());
  JsonWriter w(out);
  if (!write_without_markers(w, parsed, 0) || !w.ok()) return std::nullopt;
  return out;
}

}  // namespace nuxo::types
