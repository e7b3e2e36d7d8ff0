#pragma once
// `n:L` in a filter: the label test compared with a boolean through Eq or
// Ne, or tested for presence. One truth table for the candidate filters and
// the global WHERE; each writes the test and words the refusals its own way.

#include <cstdint>

#include "core/engine/ir/filter.h"

namespace nuxo::core {

enum class LabelComparison : std::uint8_t {
  Holds,           // true when the node carries the label
  Lacks,           // true when it does not
  NullOperand,     // Eq or Ne against null: never true
  MissingOperand,  // Eq or Ne without a right operand
  NotBoolean,      // Eq or Ne against anything but a boolean or null constant
  Unsupported,     // an operator a label test does not take
};

LabelComparison label_comparison(const IRPredicateIdT& p);

}  // namespace nuxo::core
