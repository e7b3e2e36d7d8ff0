#pragma once
// What the projection stage (Stage5) reads of a staged block: its binds table
// under the alias `b`, the block's segment, and the pieces every projection
// shape shares: item values, hidden items, ordering and paging.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// "b.<quoted name>".
std::string bind_col_sql(std::string_view name);

class BindsProjection {
 public:
  // REQUIRES: `schema` and `segment` outlive the scope.
  BindsProjection(std::string binds_table, const Stage3Schema& schema, const HybridSegment& segment);
  BindsProjection(const BindsProjection&) = delete;
  BindsProjection& operator=(const BindsProjection&) = delete;

  const std::string& binds_table() const { return binds_table_; }
  const Stage3Schema& schema() const { return schema_; }
  const HybridSegment& segment() const { return segment_; }
  const StagedNames& names() const { return names_; }

  // The SQL of an expression over the binds row.
  [[nodiscard]] Result<std::string, QueryError> expr_sql(const IRExprT& expr) const;
  // The value of a projection item over the binds row; `context` names the
  // clause in refusals ("RETURN", "WITH").
  [[nodiscard]] Result<std::string, QueryError> item_value_sql(const ReturnItem& item, std::string_view context) const;

  // The carried scalar `name` passes through when it is held as a carried
  // value column "<name>__value".
  std::optional<std::string> passthrough_scalar(const IRExprT& expr) const;

 private:
  std::string binds_table_;
  const Stage3Schema& schema_;
  const HybridSegment& segment_;
  BindsValueMap values_;
  BindsRowNames names_;
};

// An item the lowering added for ORDER BY or aggregation; it is computed but
// never becomes an output column.
bool is_hidden_projection_item(const ReturnItem& item);

// "LIMIT l OFFSET s", "LIMIT l", "LIMIT -1 OFFSET s" or empty. Each must be
// a non-negative integer constant; anything else fails as an invalid query.
[[nodiscard]] Result<std::string, QueryError> checked_skip_limit_sql(const std::optional<IRExprT>& skip,
                                                                     const std::optional<IRExprT>& limit);

// "ASC" or "DESC".
std::string_view sort_direction(const ProjectionOrderKey& key);

}  // namespace nuxo::core
