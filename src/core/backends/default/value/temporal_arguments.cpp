/*
 * Turns raw SQL arguments into the typed inputs of the temporal functions: kinds, optional strings
 * and integers, property values and field lists. A reader hands back either the value or a
 * finished SqlFunctionError, so a caller only has to pass the error on. The kind and field readers
 * are built on the string and value readers and turn an absent name into an error, while the
 * string and integer readers return null as an empty optional and leave its meaning to the caller.
 */
#include "core/backends/default/value/temporal_arguments.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/value/argument_readers.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"

namespace nuxo::core {

namespace {

using types::PropertyValue;
using types::SqlValueRef;

SqlFunctionError must_be(std::string_view label, std::string_view what) {
  return function_error(fmt::format("TypeError: {} must be {}", label, what));
}

}  // namespace

ArgumentResult<PropertyValue> read_temporal_value(const SqlValueRef& arg) {
  if (const auto* text = std::get_if<std::string_view>(&arg)) {
    // Strings inside property values are UTF-8 everywhere else; keep it so.
    if (auto checked = checked_utf8(*text); !checked) return Err(std::move(checked).error());
  }
  auto decoded = types::decode_property_value(arg);
  if (!decoded) return Err(function_error(decoded.error()));
  return std::move(decoded).value();
}

ArgumentResult<std::optional<std::string>> read_temporal_string(const SqlValueRef& arg, std::string_view label) {
  return read_string_argument(arg, label);
}

ArgumentResult<std::optional<std::int64_t>> read_temporal_integer(const SqlValueRef& arg, std::string_view label) {
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return std::optional<std::int64_t>();
    case types::SqlStorageClass::Integer: return std::optional<std::int64_t>(std::get<std::int64_t>(arg));
    // A stored value arrives as a BLOB and has to be decoded before its kind is known. A stored
    // kind other than null or integer leaves the switch and gets the same labelled error as REAL
    // and TEXT.
    case types::SqlStorageClass::Blob: {
      auto value = types::decode_property_value(arg);
      if (!value) return Err(function_error(value.error()));
      if (value->kind() == types::PropertyKind::Null) return std::optional<std::int64_t>();
      if (const auto* i = std::get_if<std::int64_t>(&*value)) return std::optional<std::int64_t>(*i);
      break;
    }
    case types::SqlStorageClass::Real:
    case types::SqlStorageClass::Text: break;
  }
  return Err(must_be(label, "an integer"));
}

ArgumentResult<types::TemporalKind> read_temporal_kind(const SqlValueRef& arg) {
  auto name = read_temporal_string(arg, "temporal constructor kind");
  if (!name) return Err(std::move(name).error());
  if (!*name) return Err(function_error("TypeError: temporal constructor kind cannot be null"));
  const auto kind = types::temporal_kind_from_name(**name);
  if (!kind) return Err(function_error(fmt::format("unknown temporal constructor kind '{}'", **name)));
  return *kind;
}

ArgumentResult<std::vector<types::TemporalField>> read_temporal_fields(SqlArgs pairs, std::string_view name_label,
                                                                       std::string_view null_name_message) {
  std::vector<types::TemporalField> fields;
  fields.reserve(pairs.size() / 2);
  // Steps over whole pairs: five arguments would give the pairs 0-1 and 2-3 and leave index 4
  // unread. Callers that must refuse an odd count check it before calling.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    auto name = read_temporal_string(pairs[i], name_label);
    if (!name) return Err(std::move(name).error());
    if (!*name) return Err(function_error(std::string(null_name_message)));
    auto value = read_temporal_value(pairs[i + 1]);
    if (!value) return Err(std::move(value).error());
    // Repeated names are not merged here; each pair becomes its own field, in call order.
    fields.push_back(types::TemporalField{std::move(**name), types::field_value_from_property(*value)});
  }
  return fields;
}

}  // namespace nuxo::core
