/*
 * Decides whether a constant list is long enough to be passed as a blob parameter, and encodes it
 * if so. A cheap size estimate comes first, so short lists are not encoded just to be measured;
 * past the threshold the list is encoded by its element type and appended to the caller's blobs.
 * No result means that nothing was appended and the caller has to write the value as a literal.
 */
#include "core/backends/default/staged/bound_constants.h"

#include <memory>
#include <utility>

#include "core/backends/default/sql/sql_literals.h"
#include "types/list.h"

namespace nuxo::core {

namespace {

// About the size of the storage form, without building it.
std::size_t bound_constant_estimate(const PrimV& value) {
  // Counts eight booleans to a byte.
  if (const auto* bools = std::get_if<BoolListV>(&value)) return bools->values.size() / 8;
  if (const auto* ints = std::get_if<IntListV>(&value)) return ints->values.size() * 8;
  if (const auto* floats = std::get_if<FloatListV>(&value)) return floats->values.size() * 8;
  if (const auto* texts = std::get_if<StringListV>(&value)) {
    std::size_t bytes = 0;
    for (const std::string& text : texts->values) bytes += text.size() + 3;
    return bytes;
  }
  if (const auto* mixed = std::get_if<MixedListV>(&value)) return mixed->size() * 4;
  // Scalars count as 0, which under a positive kMinBytes keeps them from the encoder below.
  return 0;
}

Result<types::ByteString, types::ValueError> bound_constant_bytes(const PrimV& value) {
  if (const auto* bools = std::get_if<BoolListV>(&value)) return types::encode_bool_list(bools->values);
  if (const auto* ints = std::get_if<IntListV>(&value)) return types::encode_int64_list(ints->values);
  if (const auto* floats = std::get_if<FloatListV>(&value)) return types::encode_float64_list(floats->values);
  if (const auto* texts = std::get_if<StringListV>(&value)) return types::encode_string_list(texts->values);
  // What is left must be a MixedListV, since std::get throws on any other alternative.
  auto stored = mixed_list_stored_value(std::get<MixedListV>(value));
  if (!stored) return Err(types::invalid_list(stored.error()));
  if (auto* bytes = std::get_if<types::ByteString>(&*stored)) return std::move(*bytes);
  return Err(types::invalid_list("a list value is stored as bytes"));
}

}  // namespace

std::optional<std::string> bound_constant_sql(const PrimV& value, std::vector<BoundBlob>& blobs) {
  if (bound_constant_estimate(value) < BoundConstants::kMinBytes) return std::nullopt;
  auto bytes = bound_constant_bytes(value);
  if (!bytes) return std::nullopt;  // the literal's road refuses it
  blobs.push_back(BoundBlob::of(std::move(*bytes)));
  // SQLite numbers parameters from 1, so the size after the append is this blob's own number;
  // `blobs` must therefore belong to the one batch that holds this text.
  return "?" + std::to_string(blobs.size());
}

}  // namespace nuxo::core
