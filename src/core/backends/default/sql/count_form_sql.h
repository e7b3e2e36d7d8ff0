#pragma once
// The count form of a read segment: count(*) over one undirected
// variable-length relationship of one or two hops between two unlabelled,
// unfiltered nodes, answered from the incidences and degrees of the edge
// table instead of enumerating the walks.

#include <optional>
#include <string>

#include "core/engine/ir/read_segment.h"

namespace nuxo::core {

// The complete SQL, or none when the segment is not of that shape.
std::optional<std::string> count_form_sql(const ReadSegment& segment);

}  // namespace nuxo::core
