#pragma once
// Compact JSON text of parsed run-time JSON values in the engine's own
// number and string forms (types/json_writer.h), and the run-time list BLOB
// that carries such text.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_writer.h"

namespace nuxo::core {

// Appends `value` through `writer`. Object members come out in ascending key
// order (the parsed object keeps its keys sorted). REQUIRES: nesting bounded
// as parse_runtime_json bounds it.
void write_json_value(types::JsonWriter& writer, const nlohmann::json& value);

// The tag byte `tag` followed by `json_text`.
std::vector<std::uint8_t> runtime_tagged_blob(std::uint8_t tag, std::string_view json_text);
// The tag byte 0x03 followed by `json_text`.
std::vector<std::uint8_t> runtime_json_blob(std::string_view json_text);

}  // namespace nuxo::core
