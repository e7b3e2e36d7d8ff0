#pragma once
// The SQL of one connected read segment: the segment is analysed once, the
// special read forms are offered it in a fixed order (each returns its
// complete SQL or declines), and the general form writes what none takes,
// finished by the final assembly.

#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Test hook: with the special forms switched off every segment takes the
// general form, whose rows the special forms must reproduce. Process-wide.
void set_special_read_forms_enabled(bool enabled);

[[nodiscard]] Result<std::string, QueryError> emit_read_segment(const EmitterContext& ctx, const ReadSegment& segment);

}  // namespace nuxo::core
