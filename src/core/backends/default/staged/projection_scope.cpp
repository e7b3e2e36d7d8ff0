#include "core/backends/default/staged/projection_scope.h"

#include <variant>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// The UNWIND aliases of the block, which "__unwind.<field>" reads.
std::vector<std::string> unwind_aliases(const HybridSegment& segment) {
  std::vector<std::string> out;
  for (const UnwindSource& source : segment.unwind_sources) {
    if (source.slot >= 0 && static_cast<std::size_t>(source.slot) < segment.scalar_vars.size()) {
      out.push_back(segment.scalar_vars[static_cast<std::size_t>(source.slot)]);
    }
  }
  return out;
}

}  // namespace

std::string bind_col_sql(std::string_view name) { return "b." + sql_quote_ident(name); }

BindsProjection::BindsProjection(std::string binds_table, const Stage3Schema& schema, const HybridSegment& segment)
    : binds_table_(std::move(binds_table)),
      schema_(schema),
      segment_(segment),
      values_(binds_columns_on("b", schema.column_names())),
      names_(values_, segment.scalar_vars, BindsRowReader::ProjectionStage) {}

Result<std::string, QueryError> BindsProjection::expr_sql(const IRExprT& expr) const {
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = &names_;
  return write_expr_sql(expr, ctx);
}

Result<std::string, QueryError> BindsProjection::item_value_sql(const ReturnItem& item,
                                                                std::string_view context) const {
  using R = Result<std::string, QueryError>;
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Scalar& s) -> R { return expr_sql(s.expr); },
          [&](const ReturnItem::NodeProperty& p) -> R {
            // A property of the row that an UNWIND or BIND alias holds.
            const bool unwind_anchor = p.var >= 0 && static_cast<std::size_t>(p.var) < segment_.node_vars.size() &&
                                       segment_.node_vars[static_cast<std::size_t>(p.var)] == "__unwind";
            if (!unwind_anchor) return Err(not_built_yet("MATCH in staged blocks"));
            const std::vector<std::string> aliases = unwind_aliases(segment_);
            if (aliases.size() != 1) {
              return Err(msg::stage5_shape(context == "WITH" ? msg::kWithUnwindField : msg::kReturnUnwindField));
            }
            return names_.row_field(aliases.front(), p.key);
          },
          [&](const ReturnItem::Agg&) -> R {
            if (context == "WITH") return Err(msg::stage5_shape("WITH aggregates not implemented yet"));
            return Err(msg::stage5_shape(msg::kReturnAggregates));
          },
          [](const auto&) -> R { return Err(not_built_yet("MATCH in staged blocks")); },
      },
      item.node);
}

std::optional<std::string> BindsProjection::passthrough_scalar(const IRExprT& expr) const {
  const std::string* name = nullptr;
  if (const auto* var = std::get_if<IRExprT::Var>(&expr.node)) name = &var->name;
  if (const auto* field = std::get_if<IRExprT::RowField>(&expr.node)) {
    const std::string_view f = field->field;
    if (f.empty() || f == "__self" || f == "__value" || f == "value") name = &field->alias;
  }
  if (name == nullptr || schema_.find(*name + "__value") == nullptr) return std::nullopt;
  return *name;
}

bool is_hidden_projection_item(const ReturnItem& item) {
  // The lowering refuses these names for user columns.
  return is_internal_projection_name(return_item_alias(item));
}

Result<std::string, QueryError> checked_skip_limit_sql(const std::optional<IRExprT>& skip,
                                                       const std::optional<IRExprT>& limit) {
  std::optional<std::int64_t> s;
  std::optional<std::int64_t> l;
  if (skip) {
    s = literal_nonneg_int(*skip);
    if (!s) return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("SKIP")));
  }
  if (limit) {
    l = literal_nonneg_int(*limit);
    if (!l) return Err(QueryError::invalid_query(msg::paging_not_nonneg_integer("LIMIT")));
  }
  if (l && s) return "LIMIT " + std::to_string(*l) + " OFFSET " + std::to_string(*s);
  if (l) return "LIMIT " + std::to_string(*l);
  // SQLite reads a negative LIMIT as no limit: the only way to write OFFSET alone.
  if (s) return "LIMIT -1 OFFSET " + std::to_string(*s);
  return std::string();
}

std::string_view sort_direction(const ProjectionOrderKey& key) {
  return key.order == ql::analyzer::SortOrder::Desc ? "DESC" : "ASC";
}

}  // namespace nuxo::core
