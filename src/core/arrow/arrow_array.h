#pragma once
// Arrow arrays as the bind tables read them: a type tree and, per array, the
// raw buffers in Arrow's columnar layout. The bytes belong to an owner (an
// imported C-data array, or the aligned copy of an IPC file) that every view
// of the tree keeps alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nuxo::core {

// The types the bind tables convert; every other Arrow type is Unsupported
// and read only for its null slots.
enum class ArrowKind : std::uint8_t {
  Null,
  Bool,
  Int,  // signed, `bit_width` 8..64
  UInt,
  Float32,
  Float64,
  Binary,
  LargeBinary,
  Utf8,
  LargeUtf8,
  List,
  LargeList,
  Struct,
  Map,
  Unsupported,
};

struct ArrowType {
  ArrowKind kind = ArrowKind::Null;
  int bit_width = 0;
  // Whether slot validity lives in buffer 0 (false for Null, unions and
  // run-end encoding, which have no validity bitmap).
  bool has_validity = true;
  // Buffers of one array of the type, validity included (-1: variadic, at
  // least two).
  int buffer_count = 2;
  // Shown in messages ("Int32", "Timestamp", "Dictionary<Int32, Utf8>").
  std::string name;
  // Child fields: the list item, the struct fields, the map entries struct.
  std::vector<std::string> child_names;
  std::vector<ArrowType> children;
};

// One array. `validity` may be null (every slot present); `offsets` holds
// 32-bit or 64-bit offsets by kind; `values` the fixed-width values or the
// variable-width bytes. Slot i of the array is physical slot offset + i.
struct ArrowArrayView {
  const ArrowType* type = nullptr;
  std::int64_t length = 0;
  std::int64_t offset = 0;
  const std::uint8_t* validity = nullptr;
  const std::uint8_t* offsets = nullptr;
  const std::uint8_t* values = nullptr;
  std::vector<ArrowArrayView> children;
  // Keeps the bytes and the type tree alive (set on the root; children share it).
  std::shared_ptr<const void> owner;

  bool is_null(std::int64_t i) const;
  // Start and end of variable-width slot i (strings, binaries, lists).
  std::int64_t offset_at(std::int64_t physical) const;
};

// An array of `type` with no slots, its children empty too. No owner is set.
// REQUIRES: `type` outlives the view.
ArrowArrayView empty_arrow_view(const ArrowType& type);

bool arrow_kind_has_large_offsets(ArrowKind kind);

}  // namespace nuxo::core
