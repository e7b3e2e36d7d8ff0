/*
 * Turns one SQL argument into a C++ string or count, or into an error that names the argument.
 * Each reader switches on the SQLite storage class first and decodes a BLOB as a stored property
 * value, so a value gives the same result whether it arrives as plain SQL or in stored form. Wrong
 * kinds end in a labelled type error, while failures of the UTF-8 check and of the decoder are
 * passed on.
 */
#include "core/backends/default/value/argument_readers.h"

#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/value/utf8_text.h"
#include "types/codec/property_codec.h"
#include "types/property_value.h"

namespace nuxo::core {

namespace {

// Joins the two parts with one space: "count" and "must be an integer" give "TypeError: count must
// be an integer".
SqlFunctionError labelled_error(std::string_view label, std::string_view what) {
  return function_error(fmt::format("TypeError: {} {}", label, what));
}

}  // namespace

Result<std::optional<std::string>, SqlFunctionError> read_string_argument(const types::SqlValueRef& arg,
                                                                          std::string_view label) {
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return std::optional<std::string>();
    case types::SqlStorageClass::Text: {
      auto text = checked_utf8(std::get<std::string_view>(arg));
      if (!text) return Err(std::move(text).error());
      // The view borrows the argument's memory, so the text is copied to let the result outlive
      // the call.
      return std::optional<std::string>(std::string(*text));
    }
    case types::SqlStorageClass::Blob: {
      auto decoded = types::decode_property_value(arg);
      if (!decoded) return Err(function_error(decoded.error()));
      // A stored null is a value inside a BLOB, not SQL NULL, so it is seen only after decoding.
      if (decoded->kind() == types::PropertyKind::Null) return std::optional<std::string>();
      if (auto* s = std::get_if<std::string>(&*decoded)) return std::optional<std::string>(std::move(*s));
      // A stored value of another kind leaves the switch and meets the same type error as INTEGER
      // and REAL.
      break;
    }
    case types::SqlStorageClass::Integer:
    case types::SqlStorageClass::Real: break;
  }
  return Err(labelled_error(label, "must be a string"));
}

Result<std::int64_t, SqlFunctionError> read_non_negative_integer(const types::SqlValueRef& arg,
                                                                 std::string_view label) {
  std::int64_t value = 0;
  switch (arg.storage_class()) {
    case types::SqlStorageClass::Null: return Err(labelled_error(label, "cannot be null"));
    case types::SqlStorageClass::Integer: value = std::get<std::int64_t>(arg); break;
    case types::SqlStorageClass::Blob: {
      auto decoded = types::decode_property_value(arg);
      if (!decoded) return Err(function_error(decoded.error()));
      // There is no conversion from floats: a stored 2.0 is refused here just as the REAL 2.0 is
      // below.
      const auto* i = std::get_if<std::int64_t>(&*decoded);
      if (i == nullptr) return Err(labelled_error(label, "must be an integer"));
      value = *i;
      break;
    }
    case types::SqlStorageClass::Real:
    case types::SqlStorageClass::Text: return Err(labelled_error(label, "must be an integer"));
  }
  // Both integer sources meet here, so the range rule holds for plain and stored values alike; 0
  // passes.
  if (value < 0) return Err(labelled_error(label, "must be non-negative"));
  return value;
}

}  // namespace nuxo::core
