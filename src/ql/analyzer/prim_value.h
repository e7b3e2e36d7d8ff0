#pragma once
// Literal values of analysed expressions (`ValueE`), which the IR's constants
// carry unchanged: the scalar primitives, the homogeneous lists a query can
// write as constants and long literal lists of mixed scalars. Declaration
// order is the variant order.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/mixed_list_value.h"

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
  std::vector<bool> values;
  friend bool operator==(const BoolListV&, const BoolListV&) = default;
};
struct IntListV {
  std::vector<std::int64_t> values;
  friend bool operator==(const IntListV&, const IntListV&) = default;
};
struct FloatListV {
  std::vector<double> values;
  friend bool operator==(const FloatListV&, const FloatListV&) = default;
};
struct StringListV {
  std::vector<std::string> values;
  friend bool operator==(const StringListV&, const StringListV&) = default;
};

using PrimV =
    std::variant<NullV, BoolV, IntV, FloatV, StringV, BoolListV, IntListV, FloatListV, StringListV, MixedListV>;

}  // namespace nuxo::ql::analyzer
