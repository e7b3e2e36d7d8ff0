#pragma once
// Arrow arrays handed over through the C data interface, imported for the
// bind tables. The schema is only read; the array's struct is taken over
// (copied, the host's release cleared) and released when the last view of it
// goes.

#include <string>

#include "core/arrow/arrow_array.h"
#include "core/arrow/arrow_c_data.h"
#include "types/result.h"

namespace nuxo::core {

// Nesting deeper than this is refused by the importers.
inline constexpr int kArrowMaxNestingDepth = 64;

// The type of `schema`, or why it cannot be read.
Result<ArrowType, std::string> import_arrow_c_schema(const ArrowSchema& schema);

// Takes over `array` (whatever the outcome, once its release is non-null)
// and checks its buffer and child counts against `type`, its lengths and
// offsets for being >= 0, and the slots it claims (offset + length) for
// fitting the address space.
Result<ArrowArrayView, std::string> import_arrow_c_array(ArrowType type, ArrowArray& array);

}  // namespace nuxo::core
