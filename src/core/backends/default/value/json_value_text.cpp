/*
 * Writes parsed JSON values out through a JsonWriter and packs JSON text into byte vectors that
 * start with a tag byte.
 */
#include "core/backends/default/value/json_value_text.h"

#include <string>

#include "types/codec/runtime_format.h"

namespace nuxo::core {

// Calls itself for each array element and object member, so stack use grows with the nesting
// depth.
void write_json_value(types::JsonWriter& writer, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: writer.null(); return;
    case Type::boolean: writer.boolean(value.get<bool>()); return;
    case Type::number_integer: writer.integer(value.get<std::int64_t>()); return;
    case Type::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The writer is given signed integers, and a cast above INT64_MAX would turn negative.
      // 9223372036854775808 is therefore written as its plain digits.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
        writer.integer(static_cast<std::int64_t>(u));
      } else {
        writer.raw(std::to_string(u));
      }
      return;
    }
    case Type::number_float: writer.number(value.get<double>()); return;
    case Type::string: writer.string(value.get_ref<const std::string&>()); return;
    case Type::array:
      writer.begin_array();
      for (const auto& element : value) write_json_value(writer, element);
      writer.end_array();
      return;
    case Type::object:
      writer.begin_object();
      // The default nlohmann object is a sorted map, so members come out in key order, not in the
      // order of the source text.
      for (const auto& [key, member] : value.items()) {
        writer.key(key);
        write_json_value(writer, member);
      }
      writer.end_object();
      return;
    default:  // binary and discarded values never come out of text parsing
      writer.null();
      return;
  }
}

// The tag takes one byte and the text follows without a terminator: [1] gives four bytes.
std::vector<std::uint8_t> runtime_tagged_blob(std::uint8_t tag, std::string_view json_text) {
  std::vector<std::uint8_t> blob;
  blob.reserve(json_text.size() + 1);
  blob.push_back(tag);
  blob.insert(blob.end(), json_text.begin(), json_text.end());
  return blob;
}

std::vector<std::uint8_t> runtime_json_blob(std::string_view json_text) {
  return runtime_tagged_blob(types::kJsonValueBlobTag, json_text);
}

}  // namespace nuxo::core
