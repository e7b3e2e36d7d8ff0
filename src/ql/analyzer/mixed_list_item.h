#pragma once
// The items of a MixedListV as the scalar literals they were written as.

#include <cstddef>

#include "ql/analyzer/prim_value.h"

namespace nuxo::ql::analyzer {

// Item i of `list`: NullV, BoolV, IntV, FloatV or StringV.
PrimV mixed_list_item(const MixedListV& list, std::size_t i);

}  // namespace nuxo::ql::analyzer
