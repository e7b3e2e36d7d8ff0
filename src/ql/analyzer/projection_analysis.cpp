#include "ql/analyzer/projection_analysis.h"

#include <utility>

#include "ql/analyzer/column_name.h"
#include "ql/analyzer/expression_analysis.h"

namespace nuxo::ql::analyzer {
namespace {

AnalysisResult<ExprE> analyze_projection_item(AnalysisContext& context, const syntax::ProjectionItem& item,
                                              ProjectionMode mode) {
  auto analysis = analyze_expression(context, *item.expression);
  if (!analysis) return Err(std::move(analysis).error());
  if (item.alias) {
    declare_variable(context, item.alias->text, item.alias->span, std::move(analysis->kind));
    return ExprE(AliasE{std::move(analysis->expr), item.alias->text});
  }
  if (mode == ProjectionMode::Return) {
    // A derived name is an output name only; it is not declared.
    if (auto name = derived_column_name(*item.expression)) {
      return ExprE(AliasE{std::move(analysis->expr), std::move(*name)});
    }
  }
  return std::move(analysis->expr);
}

}  // namespace

AnalysisResult<Projection> analyze_projection(AnalysisContext& context, const syntax::ProjectionBody& body,
                                              ProjectionMode mode) {
  Projection out;
  out.distinct = body.distinct;
  out.exprs.reserve(body.items.items.size() + (body.items.star ? 1 : 0));
  if (body.items.star) out.exprs.push_back(VarE{"*"});
  for (const auto& item : body.items.items) {
    auto e = analyze_projection_item(context, item, mode);
    if (!e) return Err(std::move(e).error());
    out.exprs.push_back(std::move(*e));
  }
  for (const auto& sort : body.order) {
    auto e = analyze_expression_to_tree(context, sort.expression);
    if (!e) return Err(std::move(e).error());
    const SortOrder order = sort.direction == syntax::SortDirection::Descending ? SortOrder::Desc : SortOrder::Asc;
    out.order_by.push_back(OrderBy{std::move(*e), order});
  }
  if (body.skip) {
    auto e = analyze_expression_to_tree(context, **body.skip);
    if (!e) return Err(std::move(e).error());
    out.skip = Skip{std::move(*e)};
  }
  if (body.limit) {
    auto e = analyze_expression_to_tree(context, **body.limit);
    if (!e) return Err(std::move(e).error());
    out.limit = Limit{std::move(*e)};
  }
  return out;
}

Return as_return(Projection projection) {
  return Return{std::move(projection.exprs), projection.distinct, std::move(projection.order_by),
                std::move(projection.skip), std::move(projection.limit)};
}

}  // namespace nuxo::ql::analyzer
