/*
 * Reads single slots of an Arrow array from its raw buffers, using the view's type to choose the
 * bitmap and offset layout, and builds slotless views for a type tree.
 */
#include "core/arrow/arrow_array.h"

#include <cstring>

namespace nuxo::core {

bool arrow_kind_has_large_offsets(ArrowKind kind) {
  return kind == ArrowKind::LargeBinary || kind == ArrowKind::LargeUtf8 || kind == ArrowKind::LargeList;
}

bool ArrowArrayView::is_null(std::int64_t i) const {
  if (type->kind == ArrowKind::Null) return true;
  if (!type->has_validity || validity == nullptr) return false;
  // Validity bits are numbered from the lowest bit of each byte: physical slot 10 is bit 2 of byte
  // 1, and a 0 bit means null.
  const std::int64_t bit = offset + i;
  return ((validity[bit >> 3] >> (bit & 7)) & 1) == 0;
}

std::int64_t ArrowArrayView::offset_at(std::int64_t physical) const {
  if (arrow_kind_has_large_offsets(type->kind)) {
    std::int64_t v;
    // The copy avoids reading through a pointer that may not be aligned for the integer.
    std::memcpy(&v, offsets + physical * 8, 8);
    return v;
  }
  std::int32_t v;
  std::memcpy(&v, offsets + physical * 4, 4);
  return v;
}

ArrowArrayView empty_arrow_view(const ArrowType& type) {
  // Being static, the zero outlives every view, and it reads as offset 0 in either width.
  static const std::int64_t kArrowEmptyOffsets = 0;
  ArrowArrayView view;
  view.type = &type;
  view.offsets = reinterpret_cast<const std::uint8_t*>(&kArrowEmptyOffsets);
  view.values = view.offsets;
  for (const ArrowType& child : type.children) view.children.push_back(empty_arrow_view(child));
  return view;
}

}  // namespace nuxo::core
