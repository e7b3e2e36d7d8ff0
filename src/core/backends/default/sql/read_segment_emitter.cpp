#include "core/backends/default/sql/read_segment_emitter.h"

#include <atomic>

#include "core/backends/default/sql/bounded_path_read.h"
#include "core/backends/default/sql/count_form_sql.h"
#include "core/backends/default/sql/distinct_endpoint_read.h"
#include "core/backends/default/sql/edge_chain_read.h"
#include "core/backends/default/sql/general_read_sql.h"
#include "core/backends/default/sql/read_final_select.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/star_read_sql.h"

namespace nuxo::core {

namespace {

std::atomic<bool> special_forms_enabled{true};

// The special forms in their fixed order; each returns its complete SQL or
// declines with none. They answer the same rows as the general form, each for
// the shapes it takes; a filter left to the WHERE clause is the general
// form's alone.
Result<std::optional<std::string>, QueryError> special_form_sql(const EmitterContext& ctx, const ReadSegment& segment,
                                                                const PreparedSegment& prepared) {
  using Sql = std::optional<std::string>;
  if (prepared.placement.residual || !special_forms_enabled.load(std::memory_order_relaxed)) return Sql();
  auto endpoints = emit_distinct_endpoint_read(ctx, segment, prepared);
  if (!endpoints || *endpoints) return endpoints;
  auto chain = emit_edge_chain_read(ctx, segment, prepared);
  if (!chain || *chain) return chain;
  if (auto sql = count_form_sql(segment)) return sql;
  auto bounded = emit_bounded_path_read(ctx, segment, prepared);
  if (!bounded || *bounded) return bounded;
  return emit_star_read(ctx, segment, prepared);
}

}  // namespace

void set_special_read_forms_enabled(bool enabled) { special_forms_enabled.store(enabled, std::memory_order_relaxed); }

Result<std::string, QueryError> emit_read_segment(const EmitterContext& ctx, const ReadSegment& segment) {
  auto prepared = prepare_read_segment(segment);
  if (!prepared) return Err(std::move(prepared).error());
  auto special = special_form_sql(ctx, segment, *prepared);
  if (!special) return Err(std::move(special).error());
  if (*special) return std::move(**special);
  auto body = general_read_sql(ctx, segment, *prepared);
  if (!body) return body;
  if (prepared->topk) return emit_read_limited(*body, segment);
  if (prepared->final_assembly) return emit_read(*body, segment);
  auto paging = skip_limit_sql(segment.skip, segment.limit);
  if (!paging) return paging;
  return *body + *paging;
}

}  // namespace nuxo::core
