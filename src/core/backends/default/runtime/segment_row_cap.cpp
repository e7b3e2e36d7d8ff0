/*
 * Works out a row cap for a block by refusing one at the first feature that could make its LIMIT
 * differ from the binds rows needed.
 */
#include "core/backends/default/runtime/segment_row_cap.h"

#include <variant>

namespace nuxo::core {

std::optional<std::int64_t> literal_nonneg_int(const IRExprT& expr) {
  const auto* c = std::get_if<IRExprT::Const>(&expr.node);
  if (c == nullptr) return std::nullopt;
  const auto* i = std::get_if<IntV>(&c->value);
  if (i == nullptr || i->value < 0) return std::nullopt;
  return i->value;
}

std::optional<std::uint64_t> segment_row_cap(const HybridSegment& segment) {
  if (!segment.projection) return std::nullopt;
  const StagedProjection& p = *segment.projection;
  // With SKIP 2 LIMIT 3, for example, a cap of 3 would leave one row instead of three.
  if (!p.is_with || p.has_aggregation || p.distinct || p.skip || !p.order_by.empty() || !p.limit) return std::nullopt;
  if (!std::holds_alternative<ProjectionFilter::None>(p.where_filter.node)) return std::nullopt;
  if (!segment.optional_parts.empty() || !segment.path_bindings.empty() || segment.deferred_filter ||
      segment.match.where || !segment.writes.empty()) {
    return std::nullopt;
  }
  auto limit = literal_nonneg_int(*p.limit);
  if (!limit) return std::nullopt;
  // LIMIT 0 yields a cap of 0, which differs from no cap; negatives were refused above, so the
  // cast keeps the value.
  return static_cast<std::uint64_t>(*limit);
}

}  // namespace nuxo::core
