/*
 * Turns a parsed SHOW command into a ShowGraphShape. The steps must keep their order: YIELD
 * declares its columns in the context, and WHERE and then RETURN are analysed against that scope.
 * The first AnalysisError from either ends the work, and the partly filled result is dropped.
 */
#include "ql/analyzer/graph_shape_analysis.h"

#include <utility>
#include <vector>

#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/projection_analysis.h"
#include "ql/support/overloaded.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::analyzer {

AnalysisResult<ShowGraphShape> analyze_show_graph_shape(AnalysisContext& context, const syntax::Show& command) {
  ShowGraphShape out;
  if (command.yield) {
    out.yield = std::visit(
        Overloaded{
            [&](const syntax::YieldStar&) -> ShowYield {
              for (std::string_view column : kGraphShapeColumns) {
                // These columns have no place of their own in the script, hence no span.
                declare_variable(context, column, std::nullopt, InferredType::dyn());
              }
              return YieldAll{};
            },
            [&](const std::vector<syntax::YieldItem>& items) -> ShowYield {
              std::vector<ShowYieldItem> out_items;
              for (const auto& item : items) {
                // For status AS s the span runs from status to s, and the same span serves the
                // declared variable and the yielded item.
                const TokenRange span = item.alias ? syntax::span_union(item.field.span, item.alias->span)
                                                   : item.field.span;
                // An alias replaces the column name in the scope: status AS s declares s, not
                // status.
                const syntax::Name& declared = item.alias ? *item.alias : item.field;
                declare_variable(context, declared.text, span, InferredType::dyn());
                out_items.push_back({item.field.text, item.alias ? std::optional(item.alias->text) : std::nullopt,
                                     span});
              }
              return out_items;
            },
        },
        command.yield->items);
    // A WHERE hangs on the YIELD, so without a YIELD there is none to analyse.
    if (command.yield->where) {
      auto where = analyze_expression_to_tree(context, **command.yield->where);
      if (!where) return Err(std::move(where).error());
      out.where_ = std::move(*where);
    }
  }
  if (command.return_body) {
    auto projection = analyze_projection(context, *command.return_body, ProjectionMode::Return);
    if (!projection) return Err(std::move(projection).error());
    out.return_ = as_return(std::move(*projection));
  }
  return out;
}

}  // namespace nuxo::ql::analyzer
