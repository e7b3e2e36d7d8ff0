#pragma once
// Stored form of list property values, and iteration over list elements.
//
// Typed lists (bool 0x36, int64 0x37, float64 0x38), little-endian:
//   tag u8 | count n u32 | null count k u32 | validity bitmap ceil(n/8) bytes,
//   only when k != 0 (bit j set = element j present) | values: a bitmap of
//   ceil(n/8) bytes for bools, n x 8 bytes for int64 and float64.
// Bit j is bit (j mod 8) of byte (j div 8). A null occupies its slot as 0.
// String list 0x31 and generic list 0x30: the tag, then compact JSON text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "types/codec_error.h"
#include "types/indexed_range.h"
#include "types/property_value.h"
#include "types/result.h"
#include "types/value_error.h"

namespace nuxo::types {

// Storage tags. Stored in database files: do not change.
inline constexpr std::uint8_t kGenericListTag = 0x30;
inline constexpr std::uint8_t kStringListTag = 0x31;
inline constexpr std::uint8_t kBoolListTag = 0x36;
inline constexpr std::uint8_t kInt64ListTag = 0x37;
inline constexpr std::uint8_t kFloat64ListTag = 0x38;

// Lists nest at most this deep (the outermost list is level 1). Deeper JSON
// is refused by the encoder and the decoder alike, so that nesting never
// exhausts the stack and everything stored can be read back.
inline constexpr std::size_t kMaxListDepth = 1000;

// The tagged BLOB of a list; the shape picks the tag.
Result<ByteString, ValueError> encode_list_payload(const ListValue& list);

// The tagged BLOB of a list without nulls, from its elements: the bytes
// encode_list_payload gives for the same list, built without it.
Result<ByteString, ValueError> encode_bool_list(const std::vector<bool>& items);
Result<ByteString, ValueError> encode_int64_list(std::span<const std::int64_t> items);
Result<ByteString, ValueError> encode_float64_list(std::span<const double> items);
Result<ByteString, ValueError> encode_string_list(std::span<const std::string> items);

// Reads a tagged list BLOB. Counts in the header are checked against the
// input length before anything is reserved.
Result<ListValue, CodecError> decode_list_payload(std::span<const std::uint8_t> bytes);

// Element `index` as a view: the element itself for a generic list; String,
// Bool, Integer or Float (or Null for an absent element) for typed shapes.
// REQUIRES: index < list.size(); the list outlives the view.
PropertyValueRef list_element(const ListValue& list, std::size_t index);

// Range over the elements of a list in order, each as `list_element` gives it.
inline std::size_t list_len(const ListValue& list) { return list.size(); }
using ListElements = IndexedRange<ListValue, list_element, list_len>;

// REQUIRES: the list outlives the range.
inline ListElements list_elements(const ListValue& list) { return ListElements(list); }

}  // namespace nuxo::types
