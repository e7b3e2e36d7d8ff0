/*
 * Turns a RETURN that stands without MATCH into SQL text and then into a plan. Control enters at
 * lower_return_without_match, which fills a ReadSegment with paging, lowered items and sort keys
 * and has check_return_only_projection refuse what would need a row. return_only_plan then gets
 * the text from return_only_select_sql and attaches the constants bound while it was written. The
 * check has to come before the SQL writing, because the writers expect a projection without graph
 * values.
 */
#include "core/engine/ir/read_lowering/return_without_match.h"

#include <span>
#include <variant>

#include "core/backends/default/runtime/plan_reuse.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/agg_call_sql.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/return_only_sql.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/ir/functions.h"
#include "core/engine/ir/read_lowering/match_segment.h"
#include "core/engine/ir/return_items.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

bool is_percentile_kind(AggKind kind) { return kind == AggKind::PercentileDisc || kind == AggKind::PercentileCont; }

Status<QueryError> require_no_variables(const IRExprT& expr, std::string_view what) {
  // referenced_vars answers whether the expression needs no row.
  if (!referenced_vars(expr)) return Err(QueryError::invalid_query(msg::cannot_reference_variable(what)));
  return {};
}

// The tests run from the argument to the percentile, so a call with several mistakes reports the
// one in the argument first. For count(*) the argument is Star: expr is null, the variable test is
// skipped and the call passes. Argument forms that hold a slot, such as NodeId or EdgeProp, are
// refused because no pattern has filled a slot.
Status<QueryError> check_agg(const AggItem& agg) {
  const auto* expr = std::get_if<AggArg::Expr>(&agg.arg.node);
  if (expr == nullptr && !std::holds_alternative<AggArg::Star>(agg.arg.node)) {
    return Err(QueryError::invalid_query(std::string(msg::kReturnGraphAggregate)));
  }
  if (expr != nullptr) {
    if (auto ok = require_no_variables(expr->expr, "RETURN aggregate expression"); !ok) return ok;
  }
  if (!is_percentile_kind(agg.kind)) return {};
  if (agg.distinct) return Err(QueryError::invalid_query(std::string(msg::kPercentileDistinct)));
  if (!agg.percentile) return Err(QueryError::invalid_query(std::string(msg::kPercentileMissing)));
  return require_no_variables(*agg.percentile, "percentile argument");
}

// Constants are turned straight into literals, and any other form goes through the scalar writer.
// A property constant without a literal form is reported as an internal error that carries the
// reason.
Result<std::string, QueryError> percentile_sql(const IRExprT& p) {
  if (const auto* c = std::get_if<IRExprT::Const>(&p.node)) return return_only_const_sql(c->value);
  if (const auto* c = std::get_if<IRExprT::PropertyConst>(&p.node)) {
    auto literal = property_value_sql_literal(c->value);
    if (!literal) return Err(internal_error(std::string(msg::kCanonicalPropertyValue) + ": " + literal.error()));
    return std::move(*literal);
  }
  return return_only_scalar_sql(p);
}

Result<std::string, QueryError> agg_sql(const AggItem& agg) {
  std::string arg;
  if (const auto* expr = std::get_if<AggArg::Expr>(&agg.arg.node)) {
    auto a = return_only_scalar_sql(expr->expr);
    if (!a) return a;
    arg = std::move(*a);
  } else if (std::holds_alternative<AggArg::Star>(agg.arg.node)) {
    arg = "*";
  } else {
    return Err(QueryError::invalid_query(msg::return_only_agg_arg_unsupported(agg.alias)));
  }
  // A null third argument stands for no percentile; otherwise the text lives in the local `p`
  // while agg_call_text reads it through the pointer.
  if (!is_percentile_kind(agg.kind) || !agg.percentile) return agg_call_text(agg, arg, nullptr);
  auto p = percentile_sql(*agg.percentile);
  if (!p) return p;
  return agg_call_text(agg, arg, &*p);
}

// Failures of the SQL writing are invalid queries with their own message.
QueryError as_invalid(QueryError error) {
  // NotBuiltYet keeps its kind and message, so callers can still tell it from an invalid query.
  if (error.kind == QueryError::Kind::NotBuiltYet) return error;
  if (error.message.empty()) error.message = std::string(msg::kReturnOnlyFailed);
  error.kind = QueryError::Kind::InvalidQuery;
  return error;
}

// The item lowering refuses a DISTINCT percentile with the registry's text;
// without MATCH the RETURN check's own text comes first.
Status<QueryError> refuse_distinct_percentile_items(const FunctionRegistry& registry,
                                                    std::span<const ql::analyzer::ExprE> items) {
  // Only the outermost call of an item is examined, beneath one alias at most. Names that the
  // registry does not know as aggregates pass, and lower_return_items deals with them later.
  for (const auto& item : items) {
    const ql::analyzer::ExprE* expr = &item;
    if (const auto* alias = std::get_if<ql::analyzer::AliasE>(&expr->node)) expr = &*alias->expr;
    const auto* call = std::get_if<ql::analyzer::FunctionE>(&expr->node);
    if (call == nullptr || !call->distinct) continue;
    const AggregateFunction* fn = lookup_aggregate_function(registry, call->name);
    if (fn != nullptr && is_percentile_kind(fn->kind)) {
      return Err(QueryError::invalid_query(std::string(msg::kPercentileDistinct)));
    }
  }
  return {};
}

}  // namespace

// The visitor's last branch takes the graph alternatives by default, so a new kind of ReturnItem
// is refused here until it gets a branch of its own.
Status<QueryError> check_return_only_projection(const ReadSegment& projection) {
  for (const auto& item : projection.items) {
    Status<QueryError> ok = std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Scalar& s) { return require_no_variables(s.expr, "RETURN expression"); },
            [&](const ReturnItem::Agg& a) { return check_agg(a.item); },
            [](const auto&) -> Status<QueryError> {
              return Err(QueryError::invalid_query(std::string(msg::kReturnGraphValue)));
            },
        },
        item.node);
    if (!ok) return ok;
  }
  return {};
}

// For RETURN 1 AS a, count(*) AS c two select lines are written, and since the projection has
// aggregates, the first value also becomes the GROUP BY key. GROUP BY, ORDER BY and paging are
// then appended in the order that SQL requires.
Result<std::string, QueryError> return_only_select_sql(const ReadSegment& projection, BoundConstants* constants) {
  std::string sql = projection.distinct ? "SELECT DISTINCT\n" : "SELECT\n";
  std::vector<std::string> group_keys;
  for (std::size_t i = 0; i < projection.items.size(); ++i) {
    const ReturnItem& item = projection.items[i];
    Result<std::string, QueryError> value = std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Scalar& s) -> Result<std::string, QueryError> {
              auto x = return_only_scalar_sql(s.expr, {}, constants);
              // The key is built from the value just written, so the column and its grouping
              // cannot drift apart.
              if (x && projection.has_aggregates) group_keys.push_back(group_key_sql(*x));
              return x;
            },
            [](const ReturnItem::Agg& a) { return agg_sql(a.item); },
            [&](const auto&) -> Result<std::string, QueryError> {
              return Err(QueryError::invalid_query(msg::return_only_item_unsupported(return_item_alias(item))));
            },
        },
        item.node);
    if (!value) return Err(as_invalid(std::move(value).error()));
    sql += "  " + *value + " AS " + sql_quote_ident(return_item_alias(item));
    sql += i + 1 < projection.items.size() ? ",\n" : "\n";
  }
  // RETURN count(*) alone leaves the list empty, and the SELECT aggregates its single implied row
  // into one result row.
  if (!group_keys.empty()) {
    sql += "\nGROUP BY ";
    for (std::size_t i = 0; i < group_keys.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += group_keys[i];
    }
    sql += "\n";
  }
  sql += order_by_aliases_sql(projection.order_by);
  auto paging = skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(as_invalid(std::move(paging).error()));
  sql += *paging;
  return sql;
}

Result<StatementPlan, QueryError> return_only_plan(const ReadSegment& projection) {
  BoundConstants constants;
  auto sql = return_only_select_sql(projection, &constants);
  if (!sql) return Err(std::move(sql).error());
  if (auto ok = check_generated_sql(*sql); !ok) return Err(std::move(ok).error());
  StatementPlan plan = yield_select_script(std::move(*sql), item_kind_codes(projection.items));
  // The SQL refers to the lists that were bound while it was written, so they must travel with the
  // select that runs it.
  if (Op::YieldSelect* yield = lone_select(plan)) yield->constants = constants.take();
  return plan;
}

Result<StatementPlan, QueryError> lower_return_without_match(Database& db, const ql::analyzer::Return& clause) {
  ReadSegment projection;
  projection.projection_mode = kPlainReturnProjection;
  // Paging comes first, so a bad SKIP or LIMIT is reported ahead of a bad item.
  if (clause.skip) {
    auto skip = lower_skip_limit(clause.skip->expr);
    if (!skip) return Err(std::move(skip).error());
    projection.skip = std::move(*skip);
  }
  if (clause.limit) {
    auto limit = lower_skip_limit(clause.limit->expr);
    if (!limit) return Err(std::move(limit).error());
    projection.limit = std::move(*limit);
  }
  if (auto ok = check_paging(projection.skip, projection.limit); !ok) return Err(std::move(ok).error());
  // Nothing is in scope without MATCH.
  const NameMap no_slots;
  const NameSet no_names;
  // With empty maps a name matches no slot: RETURN x is lowered to a scalar that reads variable x,
  // and check_return_only_projection then refuses it.
  const ReturnItemsScope scope{no_slots, no_slots, no_slots, no_names, {}};
  if (auto ok = refuse_distinct_percentile_items(db.function_registry(), clause.exprs); !ok) {
    return Err(std::move(ok).error());
  }
  auto lowered = lower_return_items(db.function_registry(), clause.exprs, clause.order_by, scope);
  if (!lowered) return Err(std::move(lowered).error());
  projection.items = std::move(lowered->items);
  for (auto& key : lowered->order_keys) {
    projection.order_by.push_back(SortKey{std::move(key.name), key.order == ql::analyzer::SortOrder::Desc});
  }
  projection.distinct = clause.distinct;
  projection.has_aggregates = lowered->has_aggregate;
  if (auto ok = check_return_only_projection(projection); !ok) return Err(std::move(ok).error());
  return return_only_plan(projection);
}

}  // namespace nuxo::core
