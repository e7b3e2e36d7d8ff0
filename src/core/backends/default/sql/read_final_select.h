#pragma once
// Finishing the body of a read (whose main SELECT begins at the line marker
// "\nSELECT\n") into the query that runs: ORDER BY, SKIP and LIMIT, and, when
// the projection has hidden columns, post-aggregation expressions or a sort,
// the body wrapped as "__proj" with the visible columns selected from it. The
// top-k form also wraps the sorted, limited rows as "__limited" and builds
// node and relationship values only for them.

#include <string>
#include <string_view>

#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

inline constexpr std::string_view kMainSelectMarker = "\nSELECT\n";

[[nodiscard]] Result<std::string, QueryError> emit_read(std::string_view body, const ReadSegment& segment);
// The same for a main SELECT that comes without a CTE section and must stay
// one: the visible columns selected from it as the subquery "__proj".
[[nodiscard]] Result<std::string, QueryError> emit_read_subquery(std::string_view main, const ReadSegment& segment);
[[nodiscard]] Result<std::string, QueryError> emit_read_limited(std::string_view body, const ReadSegment& segment);

}  // namespace nuxo::core
