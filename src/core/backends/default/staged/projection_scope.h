#pragma once
// What the projection stage (Stage5) reads of a staged block: its binds table
// under the alias `b`, the block's segment, the statement's dictionary ids
// and the LEFT JOINs its graph reads add, and the pieces every projection
// shape shares: item values, hidden items, ordering and paging.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/projection_joins.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The expression writer reads the binds row through this scope: scalars
// and row fields as columns, graph accesses and whole entities through the
// statement's join context.
class BindsProjection final : public StagedNames {
 public:
  // REQUIRES: `schema`, `segment` and `context` outlive the scope.
  BindsProjection(std::string binds_table, const Stage3Schema& schema, const HybridSegment& segment,
                  const Stage5Context& context);
  BindsProjection(const BindsProjection&) = delete;
  BindsProjection& operator=(const BindsProjection&) = delete;

  const std::string& binds_table() const { return binds_table_; }
  const Stage3Schema& schema() const { return schema_; }
  const HybridSegment& segment() const { return segment_; }
  const Stage5Context& context() const { return context_; }
  // The joins grow while one statement is written; the scope serves one
  // statement, so they are state of the emission, not of the scope.
  ProjectionJoinContext& joins() const { return joins_; }
  // Whether `value` reads its nodes and relationships again on the way out
  // (fresh_entities_sql): after the statement's writes, and where the block
  // reads row values the binding stage computed (UNWIND elements, carried
  // values), whose nodes and relationships hold their identity only, and
  // the value may hold one.
  bool rereads_entities(const IRExprT& value) const {
    return context_.after_writes || (!segment_.scalar_vars.empty() && expr_may_hold_entity(value));
  }

  // The SQL of an expression over the binds row.
  [[nodiscard]] Result<std::string, QueryError> expr_sql(const IRExprT& expr) const;
  // The value of a projection item over the binds row, as a RETURN yields
  // it; `context` names the clause in refusals ("RETURN", "WITH").
  [[nodiscard]] Result<std::string, QueryError> item_value_sql(const ReturnItem& item, std::string_view context) const;

  // The carried scalar `name` passes through when it is held as a carried
  // value column "<name>__value".
  std::optional<std::string> passthrough_scalar(const IRExprT& expr) const;

  Result<std::string, QueryError> var(std::string_view name) const override;
  Result<std::string, QueryError> scalar_slot(VarSlot slot) const override;
  Result<std::string, QueryError> row_field(std::string_view alias,
                                            std::optional<std::string_view> field) const override;
  Result<std::string, QueryError> graph(const GraphRefT& access) const override;
  Result<std::string, QueryError> entity(StagedEntity kind, std::string_view var) const override;
  std::optional<Result<std::string, QueryError>> entity_element(const IRExprT& expr) const override;
  std::string comparison_operand(const IRExprT& expr, std::string sql, bool always) const override;
  Result<std::string, QueryError> correlated_id(VarKind kind, std::string_view alias) const override;

 private:
  std::string binds_table_;
  const Stage3Schema& schema_;
  const HybridSegment& segment_;
  const Stage5Context& context_;
  BindsValueMap values_;
  BindsRowNames names_;
  mutable ProjectionJoinContext joins_;
};

// An item the lowering added for ORDER BY or aggregation; it is computed but
// never becomes an output column.
bool is_hidden_projection_item(const ReturnItem& item);

// "LIMIT l OFFSET s", "LIMIT l", "LIMIT -1 OFFSET s" or empty. Each must be
// a non-negative integer constant; anything else fails as an invalid query.
[[nodiscard]] Result<std::string, QueryError> checked_skip_limit_sql(const std::optional<IRExprT>& skip,
                                                                     const std::optional<IRExprT>& limit);

// A GROUP BY entry; one that reads as a bare integer is written "(k + 0)",
// which SQLite never takes for a result-column position.
std::string group_by_key_sql(std::string_view key);

// "ASC" or "DESC".
std::string_view sort_direction(const ProjectionOrderKey& key);

}  // namespace nuxo::core
