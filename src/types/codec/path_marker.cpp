/*
 * Wraps a path BLOB's element array in its marker object, and finds that array again in parsed
 * JSON.
 */
#include "types/codec/path_marker.h"

#include <nlohmann/json.hpp>

#include "types/codec/runtime_format.h"
#include "types/utf8.h"

namespace nuxo::types {

bool append_path_marker_json(std::string& out, std::span<const std::uint8_t> blob) {
  if (blob.empty() || blob[0] != kPathJsonBlobTag) return false;
  const std::string_view elements(reinterpret_cast<const char*>(blob.data() + 1), blob.size() - 1);
  // Checked before the first append, so a refusal leaves `out` untouched.
  if (!is_valid_utf8(elements)) return false;
  out += "{\"";
  out += kTypeMarkerKey;
  out += "\":\"";
  out += kPathMarkerName;
  out += "\",\"value\":";
  // The payload is inserted as it stands, without parsing; only its tag byte was dropped.
  out += elements;
  out += '}';
  return true;
}

const nlohmann::json* path_marker_elements(const nlohmann::json& value) {
  // Exactly two members: an object with an extra key is ordinary data, not a wrapper.
  if (!value.is_object() || value.size() != 2) return nullptr;
  const auto marker = value.find(kTypeMarkerKey);
  if (marker == value.end() || !marker->is_string() || marker->get_ref<const std::string&>() != kPathMarkerName) {
    return nullptr;
  }
  const auto elements = value.find("value");
  if (elements == value.end() || !elements->is_array()) return nullptr;
  return &*elements;
}

}  // namespace nuxo::types
