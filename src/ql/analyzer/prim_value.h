#pragma once
// Literal values of analysed expressions (`ValueE`), which the IR's constants
// carry unchanged: the scalar primitives, the homogeneous lists a query can
// write as constants and long literal lists of mixed scalars. Declaration
// order is the variant order. A list's items are shared by its copies (the
// compiled statement, a run's copy, the IR).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/mixed_list_value.h"
#include "ql/support/shared_items.h"

namespace nuxo::ql::analyzer {

struct NullV {
  friend bool operator==(const NullV&, const NullV&) = default;
};
struct BoolV {
  bool value;
  friend bool operator==(const BoolV&, const BoolV&) = default;
};
struct IntV {
  std::int64_t value;
  friend bool operator==(const IntV&, const IntV&) = default;
};
struct FloatV {
  double value;
  friend bool operator==(const FloatV&, const FloatV&) = default;
};
struct StringV {
  std::string value;
  friend bool operator==(const StringV&, const StringV&) = default;
};
struct BoolListV {
  ql::SharedItems<bool> values;
  friend bool operator==(const BoolListV&, const BoolListV&) = default;
};
struct IntListV {
  ql::SharedItems<std::int64_t> values;
  friend bool operator==(const IntListV&, const IntListV&) = default;
};
struct FloatListV {
  ql::SharedItems<double> values;
  friend bool operator==(const FloatListV&, const FloatListV&) = default;
};
struct StringListV {
  ql::SharedItems<std::string> values;
  friend bool operator==(const StringListV&, const StringListV&) = default;
};

using PrimV =
    std::variant<NullV, BoolV, IntV, FloatV, StringV, BoolListV, IntListV, FloatListV, StringListV, MixedListV>;

}  // namespace nuxo::ql::analyzer
