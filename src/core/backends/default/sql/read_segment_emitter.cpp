#include "core/backends/default/sql/read_segment_emitter.h"

#include <atomic>

#include "core/backends/default/sql/bounded_path_read.h"
#include "core/backends/default/sql/edge_chain_read.h"
#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/read_final_select.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/backends/default/sql/select_clauses.h"

namespace nuxo::core {

namespace {

std::atomic<bool> special_forms_enabled{true};

using SpecialForm = Result<std::optional<std::string>, QueryError> (*)(const EmitterContext&, const ReadSegment&,
                                                                        const PreparedSegment&);

}  // namespace

void set_special_read_forms_enabled(bool enabled) { special_forms_enabled.store(enabled); }

Result<std::string, QueryError> emit_read_segment(const EmitterContext& ctx, const ReadSegment& segment) {
  auto prepared = prepare_read_segment(segment);
  if (!prepared) return Err(std::move(prepared).error());
  // The special forms answer the same rows as the general form, each for
  // the shapes it takes; a filter left to the WHERE clause is the general
  // form's alone. The distinct-endpoint, count and star forms decline until
  // they are built.
  if (!prepared->placement.residual && special_forms_enabled.load()) {
    for (SpecialForm form : {emit_edge_chain_read, emit_bounded_path_read}) {
      auto sql = form(ctx, segment, *prepared);
      if (!sql) return Err(std::move(sql).error());
      if (*sql) return std::move(**sql);
    }
  }
  auto body = general_read_sql(ctx, segment, *prepared);
  if (!body) return body;
  if (prepared->topk) return emit_read_limited(*body, segment);
  if (prepared->final_assembly) return emit_read(*body, segment);
  auto paging = skip_limit_sql(segment.skip, segment.limit);
  if (!paging) return paging;
  return *body + *paging;
}

}  // namespace nuxo::core
