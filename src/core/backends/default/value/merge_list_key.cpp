/*
 * Rewrites a stored list BLOB so that numbers of equal value share one spelling, which lets two
 * lists be compared by the bytes of their keys. merge_list_key checks the tag, decodes the payload
 * and passes the list to write_key, which walks nested lists recursively and appends to a single
 * JsonWriter. merge_list_key_function is the SQL entry: where no key comes out it answers with a
 * copy of its argument, so it never fails itself.
 */
#include "core/backends/default/value/merge_list_key.h"

#include <cmath>
#include <string>

#include "core/backends/default/value/owned_value.h"
#include "types/json_writer.h"
#include "types/list.h"

namespace nuxo::core {

namespace {

// Floats at or beyond 2^63 in magnitude equal no 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Returns false at the first element of an unsupported kind, however deep, leaving the text half
// written; the caller must then discard it.
bool write_key(types::JsonWriter& out, const types::PropertyValueRef& value) {
  switch (value.kind()) {
    case types::PropertyKind::Null: out.null(); return true;
    case types::PropertyKind::Bool: out.boolean(std::get<bool>(value)); return true;
    case types::PropertyKind::Integer: out.integer(std::get<std::int64_t>(value)); return true;
    case types::PropertyKind::Float: {
      const double d = std::get<double>(value);
      // The range test guards the cast, which is undefined outside int64. The lower bound is
      // inclusive because -2^63 fits, the upper exclusive because 2^63 does not. So 2.0 is written
      // as 2, while 2.5, NaN and the infinities go to number().
      if (d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) {
        out.integer(static_cast<std::int64_t>(d));
      } else {
        out.number(d);
      }
      return true;
    }
    case types::PropertyKind::String: out.string(std::get<std::string_view>(value)); return true;
    case types::PropertyKind::List: {
      out.begin_array();
      for (const types::PropertyValueRef element : types::list_elements(*std::get<const types::ListValue*>(value))) {
        if (!write_key(out, element)) return false;
      }
      out.end_array();
      return true;
    }
    default: return false;  // stored lists hold no other kind
  }
}

}  // namespace

std::optional<types::ByteString> merge_list_key(std::span<const std::uint8_t> blob) {
  if (blob.empty()) return std::nullopt;
  const std::uint8_t tag = blob[0];
  if (tag != types::kGenericListTag && tag != types::kInt64ListTag && tag != types::kFloat64ListTag) {
    return std::nullopt;
  }
  auto list = types::decode_list_payload(blob);
  if (!list) return std::nullopt;
  std::string text;
  types::JsonWriter out(text);
  // The list is passed as a borrowed pointer, so the decoded value must stay alive until write_key
  // returns.
  if (!write_key(out, types::PropertyValueRef(static_cast<const types::ListValue*>(&*list))) || !out.ok()) return std::nullopt;
  types::ByteString key;
  key.reserve(text.size() + 1);
  key.push_back(types::kGenericListTag);
  key.insert(key.end(), text.begin(), text.end());
  return key;
}

FunctionResult merge_list_key_function(SqlArgs args, int) {
  if (const auto* blob = std::get_if<std::span<const std::uint8_t>>(&args[0])) {
    if (auto key = merge_list_key(*blob)) return types::SqlValue(std::move(*key));
  }
  return owned_value(args[0]);
}

}  // namespace nuxo::core
