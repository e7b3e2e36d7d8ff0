#include "core/backends/default/sql/read_segment_emitter.h"

#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/read_final_select.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/backends/default/sql/select_clauses.h"

namespace nuxo::core {

Result<std::string, QueryError> emit_read_segment(const EmitterContext& ctx, const ReadSegment& segment) {
  auto prepared = prepare_read_segment(segment);
  if (!prepared) return Err(std::move(prepared).error());
  // The special forms (distinct endpoints, edge chains, counts, bounded
  // paths, stars) answer the same rows as the general form; until they are
  // built every segment takes the general form.
  auto body = general_read_sql(ctx, segment, *prepared);
  if (!body) return body;
  if (prepared->topk) return emit_read_limited(*body, segment);
  if (prepared->final_assembly) return emit_read(*body, segment);
  auto paging = skip_limit_sql(segment.skip, segment.limit);
  if (!paging) return paging;
  return *body + *paging;
}

}  // namespace nuxo::core
