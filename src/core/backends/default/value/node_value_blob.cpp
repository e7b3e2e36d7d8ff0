/*
 * Assembles node value BLOBs by joining ready-made JSON fragments rather than building a JSON
 * tree. Both SQL functions end in node_blob, which writes the tag and the object in one exactly
 * sized buffer. node_value_blob passes its properties text straight through, while
 * keyed_node_value_blob first builds that text from key and value arguments. Fragments are not
 * parsed or escaped here, so callers must supply valid JSON.
 */
#include "core/backends/default/value/node_value_blob.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/value/conversion_functions.h"
#include "types/codec/runtime_format.h"
#include "types/json_writer.h"

namespace nuxo::core {

namespace {

// The view borrows the argument's bytes; a value that is neither text nor BLOB gives an empty
// view.
std::string_view bytes_of(const types::SqlValueRef& arg) {
  if (const auto* text = std::get_if<std::string_view>(&arg)) return *text;
  if (const auto* blob = std::get_if<std::span<const std::uint8_t>>(&arg)) {
    return std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size());
  }
  return {};
}

bool is_null(const types::SqlValueRef& arg) { return arg.storage_class() == types::SqlStorageClass::Null; }

// The tag, then {"elementId":"id","identity":id,"labels":..,"properties":..}.
types::SqlValue node_blob(std::int64_t id, std::string_view labels, std::string_view properties) {
  std::string number;
  types::write_json_integer(number, id);
  // The parts are views, two of them into number, so number must be filled before this and left
  // unchanged until the copy is done.
  const std::string_view parts[] = {"{\"elementId\":\"", number,  "\",\"identity\":", number, ",\"labels\":",
                                    labels,              ",\"properties\":", properties, "}"};
  std::size_t size = 1;
  for (const std::string_view part : parts) size += part.size();
  std::vector<std::uint8_t> out(size);
  out[0] = types::kNodeJsonBlobTag;
  std::size_t at = 1;
  for (const std::string_view part : parts) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!part.empty()) std::memcpy(out.data() + at, part.data(), part.size());
    at += part.size();
  }
  return types::SqlValue(std::move(out));
}

}  // namespace

FunctionResult node_value_blob(SqlArgs args, int) {
  const auto* id = std::get_if<std::int64_t>(&args[0]);
  if (id == nullptr || is_null(args[1]) || is_null(args[2])) return types::SqlValue();
  return node_blob(*id, bytes_of(args[1]), bytes_of(args[2]));
}

FunctionResult keyed_node_value_blob(SqlArgs args, int) {
  // The id and labels make two and each pair adds two, so a valid count is even; this also keeps
  // args[i + 1] in bounds below.
  if (args.size() < 2 || args.size() % 2 != 0) {
    return Err(function_error("a node value takes an id, labels and key-value pairs"));
  }
  const auto* id = std::get_if<std::int64_t>(&args[0]);
  if (id == nullptr || is_null(args[1])) return types::SqlValue();
  std::string properties = "{";
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (is_null(args[i + 1])) continue;
    auto value = stored_value_json_text(args[i + 1]);
    if (!value) return Err(std::move(value).error());
    // Looks at the text, not at i, because earlier pairs may have been skipped: with a NULL first
    // value and 5 under "b" second, the result is {"b":5} with no leading comma.
    if (properties.size() > 1) properties += ',';
    properties += bytes_of(args[i]);
    properties += ':';
    properties += *value;
  }
  properties += '}';
  return node_blob(*id, bytes_of(args[1]), properties);
}

}  // namespace nuxo::core
