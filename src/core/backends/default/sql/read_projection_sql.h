#pragma once
// The projection of a read segment's main SELECT, written alike by the
// general form and the special forms: the value of each item, the select
// list and the GROUP BY keys. Nodes, relationships and reaches are read
// under the names the calling form joins them as (the alias table,
// "e{i}", "r{k}").

#include <cstdint>
#include <string>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_expr_scope.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class ReadProjection {
 public:
  // REQUIRES: every argument outlives the projection.
  ReadProjection(const EmitterContext& ctx, const ReadSegment& segment, EntityValueMode mode,
                 const CarriedKeys& carried, NodeAliasTable& aliases);
  ReadProjection(const ReadProjection&) = delete;
  ReadProjection& operator=(const ReadProjection&) = delete;

  // An aggregate item reads `sql` in place of its call.
  void set_agg_sql(const std::string& alias, std::string sql) { agg_sql_.emplace(alias, std::move(sql)); }

  // "\nSELECT\n" (or "\nSELECT DISTINCT\n") and one line per item computed
  // with the rows; without items the one line of the id of `first_node`
  // under the first node name. Where raw values that differ can be equal in
  // Cypher, DISTINCT is left to group_by_sql.
  [[nodiscard]] Status<QueryError> select_sql(std::string& out, bool distinct, std::int64_t first_node);
  // "\nGROUP BY {keys}\n" of an aggregating projection, or of a DISTINCT one
  // that select_sql left to it; nothing otherwise.
  [[nodiscard]] Status<QueryError> group_by_sql(std::string& out);
  [[nodiscard]] Result<std::string, QueryError> item_value(const ReturnItem& item);

 private:
  bool projected_here(const ReturnItem& item) const;

  const EmitterContext& ctx_;
  const ReadSegment& s_;
  EntityValueMode mode_;
  const CarriedKeys& carried_;
  NodeAliasTable& aliases_;
  ReadExprScope scope_;
  OuterBindings agg_sql_;
  bool distinct_by_keys_ = false;
};

}  // namespace nuxo::core
