#include "ql/analyzer/clause_analysis.h"

#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/analyzer/procedure_call.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// a.k1.k2 is PropertyAccess(PropertyAccess(a, 'k1'), 'k2'). The base is
// analysed (an undeclared variable records a warning).
AnalysisResult<ExprE> analyze_property_target(AnalysisContext& context, const syntax::PropertyExpression& target) {
  auto base = analyze_atom(context, *target.atom);
  if (!base) return Err(std::move(base).error());
  ExprE out = std::move(base->expr);
  for (const auto& key : target.keys) out = GeneralOpE{PropertyAccess{std::move(out), ValueE{StringV{key.text}}}};
  return out;
}

// v = e, v += e and v:L take v by name, without a scope lookup.
AnalysisResult<ExprE> analyze_set_item(AnalysisContext& context, const syntax::SetItem& item) {
  auto assigned = [&](const syntax::Expression& value, auto make) -> AnalysisResult<ExprE> {
    auto v = analyze_expression_to_tree(context, value);
    if (!v) return Err(std::move(v).error());
    return make(std::move(*v));
  };
  return std::visit(
      Overloaded{
          [&](const syntax::SetItem::Property& x) -> AnalysisResult<ExprE> {
            auto target = analyze_property_target(context, x.target);
            if (!target) return target;
            return assigned(*x.value, [&](ExprE v) -> ExprE {
              return GeneralOpE{Assign{std::move(*target), std::move(v)}};
            });
          },
          [&](const syntax::SetItem::Replace& x) {
            return assigned(*x.value, [&](ExprE v) -> ExprE {
              return GeneralOpE{Assign{VarE{x.variable.text}, std::move(v)}};
            });
          },
          [&](const syntax::SetItem::Merge& x) {
            return assigned(*x.value, [&](ExprE v) -> ExprE {
              return GeneralOpE{PlusAssign{VarE{x.variable.text}, std::move(v)}};
            });
          },
          [&](const syntax::SetItem::Labels& x) -> AnalysisResult<ExprE> {
            return ExprE(GeneralOpE{AddLabels{VarE{x.variable.text}, syntax::name_texts(x.labels)}});
          },
      },
      item.node);
}

AnalysisResult<ExprE> analyze_remove_item(AnalysisContext& context, const syntax::RemoveItem& item) {
  return std::visit(Overloaded{
                        [&](const syntax::RemoveItem::Labels& x) -> AnalysisResult<ExprE> {
                          return ExprE(GeneralOpE{RemoveLabels{VarE{x.variable.text}, syntax::name_texts(x.labels)}});
                        },
                        [&](const syntax::RemoveItem::Property& x) -> AnalysisResult<ExprE> {
                          auto target = analyze_property_target(context, x.target);
                          if (!target) return target;
                          return ExprE(GeneralOpE{Assign{std::move(*target), ValueE{NullV{}}}});
                        },
                    },
                    item.node);
}

template <class Item, class Analyze>
AnalysisResult<std::vector<ExprE>> analyze_items(const std::vector<Item>& items, Analyze analyze) {
  std::vector<ExprE> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    auto e = analyze(item);
    if (!e) return Err(std::move(e).error());
    out.push_back(std::move(*e));
  }
  return out;
}

AnalysisResult<std::vector<ExprE>> analyze_set_items(AnalysisContext& context,
                                                     const std::vector<syntax::SetItem>& items) {
  return analyze_items(items, [&](const syntax::SetItem& item) { return analyze_set_item(context, item); });
}

// A created relationship has one type: a second one is refused where it
// stands.
void check_created_relationship_types(AnalysisContext& context, const syntax::Pattern& pattern) {
  for (const auto& part : pattern.parts) {
    for (const auto& link : part.element.chain) {
      const auto& detail = link.relationship.detail;
      if (detail && detail->types.size() > 1) {
        context.errors.push_back({SemanticError::CreateRelationshipTypes{detail->types[1].span}});
      }
    }
  }
}

AnalysisResult<Clause> analyze_match(AnalysisContext& context, const syntax::ReadingClause::Match& match) {
  auto patterns = analyze_path_patterns(context, match.pattern);
  if (!patterns) return Err(std::move(patterns).error());
  Match out{std::move(*patterns), std::nullopt};
  if (match.where) {
    auto where = analyze_expression_to_tree(context, **match.where);
    if (!where) return Err(std::move(where).error());
    out.where_ = Where{std::move(*where)};
  }
  if (match.optional) return Clause{OptionalMatch{std::move(out)}};
  return Clause{std::move(out)};
}

AnalysisResult<Clause> analyze_merge(AnalysisContext& context, const syntax::UpdatingClause::Merge& merge) {
  auto pattern = analyze_path_pattern(context, merge.part);
  if (!pattern) return Err(std::move(pattern).error());
  Merge out{std::move(*pattern), {}, {}};
  for (const auto& action : merge.actions) {
    auto items = analyze_set_items(context, action.items);
    if (!items) return Err(std::move(items).error());
    auto& target = action.on == syntax::MergeActionOn::Create ? out.on_create_set : out.on_match_set;
    for (auto& item : *items) target.push_back(std::move(item));
  }
  return Clause{std::move(out)};
}

}  // namespace

AnalysisResult<Clause> analyze_reading_clause(AnalysisContext& context, const syntax::ReadingClause& clause) {
  return std::visit(
      Overloaded{
          [&](const syntax::ReadingClause::Match& x) { return analyze_match(context, x); },
          [&](const syntax::ReadingClause::Unwind& x) -> AnalysisResult<Clause> {
            // The alias is in scope for its own list: UNWIND [x] AS x reads x.
            if (context.bindings.contains(x.alias.text)) {
              context.errors.push_back({SemanticError::VariableAlreadyBound{x.alias.text, x.alias.span}});
            }
            declare_variable(context, x.alias.text, x.alias.span, InferredType::dyn());
            auto list = analyze_expression_to_tree(context, *x.expression);
            if (!list) return Err(std::move(list).error());
            return Clause{Unwind{std::move(*list), x.alias.text}};
          },
          [&](const syntax::ReadingClause::InQueryCall& x) {
            return analyze_procedure_call(context, x.invocation.name, x.invocation.arguments,
                                          x.yield ? &*x.yield : nullptr);
          },
      },
      clause.node);
}

AnalysisResult<Clause> analyze_updating_clause(AnalysisContext& context, const syntax::UpdatingClause& clause) {
  auto wrap = [](AnalysisResult<std::vector<ExprE>> items, auto make) -> AnalysisResult<Clause> {
    if (!items) return Err(std::move(items).error());
    return Clause{make(std::move(*items))};
  };
  return std::visit(
      Overloaded{
          [&](const syntax::UpdatingClause::Create& x) -> AnalysisResult<Clause> {
            check_created_relationship_types(context, x.pattern);
            auto patterns = analyze_path_patterns(context, x.pattern);
            if (!patterns) return Err(std::move(patterns).error());
            return Clause{Create{std::move(*patterns)}};
          },
          [&](const syntax::UpdatingClause::Merge& x) { return analyze_merge(context, x); },
          [&](const syntax::UpdatingClause::Delete& x) {
            auto exprs = analyze_expression_trees(context, x.expressions);
            if (x.detach) return wrap(std::move(exprs), [](std::vector<ExprE> e) { return DetachDelete{std::move(e)}; });
            return wrap(std::move(exprs), [](std::vector<ExprE> e) { return Delete{std::move(e)}; });
          },
          [&](const syntax::UpdatingClause::Set& x) {
            return wrap(analyze_set_items(context, x.items), [](std::vector<ExprE> e) { return Set{std::move(e)}; });
          },
          [&](const syntax::UpdatingClause::Remove& x) {
            auto items = analyze_items(
                x.items, [&](const syntax::RemoveItem& item) { return analyze_remove_item(context, item); });
            return wrap(std::move(items), [](std::vector<ExprE> e) { return Set{std::move(e)}; });
          },
      },
      clause.node);
}

}  // namespace nuxo::ql::analyzer
