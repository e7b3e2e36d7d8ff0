#include "ql/analyzer/projection_analysis.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "ql/analyzer/column_name.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/grouping_check.h"

namespace nuxo::ql::analyzer {
namespace {

using Names = std::set<std::string, std::less<>>;

// One analysed item and what it projects.
struct Item {
  ExprE expr;
  std::optional<std::string> name;  // the output name: the alias, a bare variable's name or a derived name
  BindingKind kind = BindingKind::Unknown;
  TokenRange span;                  // the item's expression
  std::size_t first_read = 0;       // its variable reads in context.reads start here
};

AnalysisResult<Item> analyze_projection_item(AnalysisContext& context, const syntax::ProjectionItem& item,
                                             ProjectionMode mode, const Bindings& incoming) {
  Item out{ValueE{NullV{}}, std::nullopt, BindingKind::Unknown, syntax::expr_span(*item.expression),
           context.reads.size()};
  auto analysis = analyze_expression(context, *item.expression);
  if (!analysis) return Err(std::move(analysis).error());
  if (const auto* var = std::get_if<VarE>(&analysis->expr.node)) {
    auto it = incoming.find(var->name);
    if (it != incoming.end()) out.kind = it->second;
    out.name = var->name;
  } else {
    out.kind = binding_kind_of(analysis->kind);
  }
  if (item.alias) {
    declare_variable(context, item.alias->text, item.alias->span, std::move(analysis->kind));
    out.expr = AliasE{std::move(analysis->expr), item.alias->text};
    out.name = item.alias->text;
    out.span = item.alias->span;
    return out;
  }
  if (mode == ProjectionMode::Return) {
    // A derived name is an output name only; it is not declared.
    if (auto name = derived_column_name(*item.expression)) {
      out.expr = AliasE{std::move(analysis->expr), *name};
      out.name = std::move(*name);
      return out;
    }
  }
  out.expr = std::move(analysis->expr);
  return out;
}

const ExprE& unaliased(const ExprE& expr) {
  const auto* alias = std::get_if<AliasE>(&expr.node);
  return alias != nullptr ? *alias->expr : expr;
}

// Where `name` is first read from read `from` on; `fallback` when it is not.
std::optional<TokenRange> read_span(const AnalysisContext& context, std::size_t from, std::string_view name,
                                    std::optional<TokenRange> fallback) {
  for (std::size_t i = from; i < context.reads.size(); ++i) {
    if (context.reads[i].first == name) return context.reads[i].second;
  }
  return fallback;
}

// ORDER BY reads the names bound before the projection and those it
// projects; a name bound nowhere is refused there.
class OrderByNames {
 public:
  OrderByNames(AnalysisContext& context, const std::vector<Item>& items) : context_(context) {
    for (const Item& item : items) {
      if (item.name) context.bindings.insert_or_assign(*item.name, item.kind);
    }
    context.names_must_be_bound = true;
  }
  OrderByNames(const OrderByNames&) = delete;
  OrderByNames& operator=(const OrderByNames&) = delete;
  ~OrderByNames() { context_.names_must_be_bound = false; }

 private:
  AnalysisContext& context_;
};

// After DISTINCT or an aggregate only the projection is left: its names, the
// expressions of its items and, when it aggregates, aggregates. A variable
// projected under another name is read by that name only.
void check_grouped_order_by(AnalysisContext& context, const ExprE& expr, std::size_t first_read, TokenRange span,
                            bool aggregating, const std::vector<Item>& items) {
  if (!aggregating && contains_aggregate(expr)) {
    context.errors.push_back({SemanticError::AggregateInOrderBy{span}});
    return;
  }
  Names names;
  std::vector<const ExprE*> keys;
  for (const Item& item : items) {
    if (item.name) names.insert(*item.name);
    const ExprE& key = unaliased(item.expr);
    if (!std::holds_alternative<VarE>(key.node)) keys.push_back(&key);
  }
  auto name = first_ungrouped_variable(expr, keys, names);
  // A name bound nowhere is already refused.
  if (name && context.bindings.contains(*name)) {
    context.errors.push_back(
        {SemanticError::VariableNotProjected{*name, read_span(context, first_read, *name, span)}});
  }
}

// An item that aggregates may read other values only through grouping keys.
void check_aggregating_items(AnalysisContext& context, const std::vector<Item>& items) {
  std::vector<const ExprE*> keys;
  std::vector<const Item*> aggregating;
  for (const Item& item : items) {
    const ExprE& expr = unaliased(item.expr);
    if (contains_aggregate(expr)) {
      aggregating.push_back(&item);
    } else {
      keys.push_back(&expr);
    }
  }
  for (const Item* item : aggregating) {
    if (auto name = first_ungrouped_variable(unaliased(item->expr), keys, {})) {
      context.errors.push_back(
          {SemanticError::NotAGroupingKey{*name, read_span(context, item->first_read, *name, item->span)}});
    }
  }
}

// Whether a name the user wrote is bound: the engine's own names have the
// reserved prefix.
bool binds_user_variable(const Bindings& bindings) {
  return std::any_of(bindings.begin(), bindings.end(),
                     [](const auto& entry) { return !entry.first.starts_with(kReservedVariablePrefix); });
}

}  // namespace

AnalysisResult<Projection> analyze_projection(AnalysisContext& context, const syntax::ProjectionBody& body,
                                              ProjectionMode mode) {
  const Bindings incoming = context.bindings;
  Projection out;
  out.distinct = body.distinct;
  out.exprs.reserve(body.items.items.size() + (body.items.star ? 1 : 0));
  if (body.items.star) {
    out.exprs.push_back(VarE{"*"});
    if (!binds_user_variable(incoming)) {
      // The star is the first token after DISTINCT.
      const std::size_t star = body.span.start + (body.distinct ? 1 : 0);
      context.errors.push_back({SemanticError::NoVariablesInScope{
          mode == ProjectionMode::Return ? "RETURN" : "WITH", TokenRange{star, star + 1}}});
    }
  }
  std::vector<Item> items;
  items.reserve(body.items.items.size());
  Names names;
  for (const auto& parsed : body.items.items) {
    auto item = analyze_projection_item(context, parsed, mode, incoming);
    if (!item) return Err(std::move(item).error());
    if (item->name && !names.insert(*item->name).second) {
      context.errors.push_back({SemanticError::DuplicateColumnName{*item->name, item->span}});
    }
    out.exprs.push_back(item->expr);
    items.push_back(std::move(*item));
  }
  bool aggregating = false;
  for (const Item& item : items) aggregating = aggregating || contains_aggregate(unaliased(item.expr));
  if (aggregating) check_aggregating_items(context, items);

  context.bindings = incoming;
  {
    const OrderByNames visible(context, items);
    for (const auto& sort : body.order) {
      const std::size_t first_read = context.reads.size();
      auto e = analyze_expression_to_tree(context, sort.expression);
      if (!e) return Err(std::move(e).error());
      const TokenRange span = syntax::expr_span(sort.expression);
      if (aggregating || body.distinct) {
        check_grouped_order_by(context, *e, first_read, span, aggregating, items);
      } else if (contains_aggregate(*e)) {
        context.errors.push_back({SemanticError::AggregateInOrderBy{span}});
      }
      const SortOrder order = sort.direction == syntax::SortDirection::Descending ? SortOrder::Desc : SortOrder::Asc;
      out.order_by.push_back(OrderBy{std::move(*e), order});
    }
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
  // WITH keeps what it projects (all with *); what follows sees only that.
  if (mode == ProjectionMode::With && !body.items.star) {
    context.bindings.clear();
    for (const Item& item : items) {
      if (item.name) context.bindings.insert_or_assign(*item.name, item.kind);
    }
  }
  return out;
}

Return as_return(Projection projection) {
  return Return{std::move(projection.exprs), projection.distinct, std::move(projection.order_by),
                std::move(projection.skip), std::move(projection.limit)};
}

}  // namespace nuxo::ql::analyzer
