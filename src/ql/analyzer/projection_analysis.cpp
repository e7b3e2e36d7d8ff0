#include "ql/analyzer/projection_analysis.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/clause_analysis.h"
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
  Binding binding;
  TokenRange span;                  // the item's expression
  std::size_t first_read = 0;       // its variable reads in context.reads start here
};

// What a WITH item passes on for a name bound as `binding`: the
// relationships of a walk become a list value, which a later
// variable-length relationship may walk (WITH * keeps the walk).
Binding carried(const Binding& binding) {
  if (binding.kind == BindingKind::Relationship && binding.certain == CertainKind::List) {
    return Binding{BindingKind::Value, CertainKind::List};
  }
  return binding;
}

AnalysisResult<Item> analyze_projection_item(AnalysisContext& context, const syntax::ProjectionItem& item,
                                             ProjectionMode mode, const Bindings& incoming) {
  Item out{ValueE{NullV{}}, std::nullopt, Binding{}, syntax::expr_span(*item.expression), context.reads.size()};
  const ContextFlag aggregates(context.aggregates_allowed, true);
  auto analysis = analyze_expression(context, *item.expression);
  if (!analysis) return Err(std::move(analysis).error());
  if (const auto* var = std::get_if<VarE>(&analysis->expr.node)) {
    auto it = incoming.find(var->name);
    if (it != incoming.end()) out.binding = mode == ProjectionMode::With ? carried(it->second) : it->second;
    out.name = var->name;
  } else {
    out.binding = Binding{binding_kind_of(analysis->kind), certain_kind(context, *analysis)};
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
  } else if (!out.name) {
    // Nothing could read the value under a name.
    context.errors.push_back({SemanticError::UnaliasedWithExpression{out.span}});
  }
  out.expr = std::move(analysis->expr);
  return out;
}

// The column an unaliased RETURN item without a derived name gets later:
// its source form names it, so two items spelled alike share a name.
std::optional<std::string> later_column_name(const syntax::ProjectionItem& item, const Item& analysed) {
  if (analysed.name || item.alias) return analysed.name;
  return print_parsed_expr(*item.expression);
}

// A grouping key an aggregating expression may read besides aggregates: a
// variable or a property of one. Other keys are matched only whole.
bool is_simple_key(const ExprE& expr) {
  const ExprE* at = &expr;
  while (const auto* op = std::get_if<GeneralOpE>(&at->node)) {
    const auto* access = std::get_if<PropertyAccess>(&op->op);
    if (access == nullptr) return false;
    at = &*access->object;
  }
  return std::holds_alternative<VarE>(at->node);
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
// projects.
void bind_projected_names(AnalysisContext& context, const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (item.name) set_binding(context, *item.name, item.binding);
  }
}

// After DISTINCT or an aggregate only the projection is left: its names, the
// expressions of its items and, when it aggregates, aggregates. A variable
// projected under another name is read by that name only. Next to an
// aggregate only the simple keys stand in for the values they read, and an
// aggregate that no item computes reads projected names only.
void check_grouped_order_by(AnalysisContext& context, const ExprE& expr, std::size_t first_read, TokenRange span,
                            bool aggregating, const std::vector<Item>& items) {
  const bool aggregates = contains_aggregate(expr);
  if (!aggregating && aggregates) {
    context.errors.push_back({SemanticError::AggregateInOrderBy{span}});
    return;
  }
  Names names;
  std::vector<const ExprE*> keys;
  for (const Item& item : items) {
    if (item.name) names.insert(*item.name);
    const ExprE& key = unaliased(item.expr);
    if (!std::holds_alternative<VarE>(key.node) && (!aggregates || is_simple_key(key))) keys.push_back(&key);
  }
  auto name = first_ungrouped_variable(expr, keys, names);
  for (const FunctionE* call : aggregate_calls(expr)) {
    if (name) break;
    const bool computed = std::ranges::any_of(items, [&](const Item& item) {
      const auto* projected = std::get_if<FunctionE>(&unaliased(item.expr).node);
      return projected != nullptr && *projected == *call;
    });
    if (computed) continue;
    for (const ExprE& arg : call->args) {
      if (!name) name = first_ungrouped_variable(arg, {}, names);
    }
  }
  // A name bound nowhere is already refused.
  if (name && context.bindings.contains(*name)) {
    context.errors.push_back(
        {SemanticError::VariableNotProjected{*name, read_span(context, first_read, *name, span)}});
  }
}

// After DISTINCT or an aggregate a WITH's WHERE reads the projected names
// only; an expression (not a bare variable) equal to an item's is rewritten
// to read that item, as in ORDER BY. The first read from `first_read` on of
// a name bound before the projection and still read is refused.
void check_projected_reads(AnalysisContext& context, std::size_t first_read, const Bindings& incoming,
                           const std::vector<Item>& items, ExprE& condition, TokenRange span) {
  std::vector<ProjectedColumn> columns;
  Names names;
  for (const Item& item : items) {
    if (!item.name) continue;
    names.insert(*item.name);
    const ExprE& key = unaliased(item.expr);
    if (!std::holds_alternative<VarE>(key.node)) columns.push_back(ProjectedColumn{&key, *item.name});
  }
  read_projected_columns(condition, columns);
  // Names bound only inside the condition are its own.
  while (auto name = first_ungrouped_variable(condition, {}, names)) {
    if (incoming.contains(*name)) {
      context.errors.push_back(
          {SemanticError::VariableNotProjected{*name, read_span(context, first_read, *name, span)}});
      return;
    }
    names.insert(std::move(*name));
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
    } else if (is_simple_key(expr)) {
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

// SKIP and LIMIT count rows before any is read: they read no variable, and
// a constant one is a non-negative integer (null and parameters are checked
// when the statement runs).
AnalysisResult<ExprE> analyze_row_count(AnalysisContext& context, const syntax::Expression& parsed,
                                        RowCountClause clause) {
  const std::size_t first_read = context.reads.size();
  auto analysis = analyze_expression(context, parsed);
  if (!analysis) return Err(std::move(analysis).error());
  // Reads of names bound inside the expression (a comprehension's) are its
  // own.
  for (std::size_t i = first_read; i < context.reads.size(); ++i) {
    const auto& [name, span] = context.reads[i];
    if (!context.bindings.contains(name)) continue;
    context.errors.push_back({SemanticError::RowCountReadsVariable{clause, name, span}});
    return std::move(analysis->expr);
  }
  bool valid = true;
  if (const auto* atomic = std::get_if<InferredType::Atomic>(&analysis->kind.kind)) {
    if (const auto* integer = std::get_if<AtomicKind::Integer>(&atomic->kind.kind)) {
      valid = !integer->value || *integer->value >= 0;
    } else {
      valid = std::holds_alternative<AtomicKind::Null>(atomic->kind.kind);
    }
  } else if (std::holds_alternative<InferredType::List>(analysis->kind.kind) ||
             std::holds_alternative<InferredType::Map>(analysis->kind.kind)) {
    valid = false;
  }
  if (!valid) {
    context.errors.push_back(
        {SemanticError::InvalidRowCount{clause, quoted_parsed_expr(parsed), syntax::expr_span(parsed)}});
  }
  return std::move(analysis->expr);
}

}  // namespace

AnalysisResult<Projection> analyze_projection(AnalysisContext& context, const syntax::ProjectionBody& body,
                                              ProjectionMode mode, const syntax::Expression* where) {
  const Bindings incoming = context.bindings;
  Projection out;
  out.distinct = body.distinct;
  out.exprs.reserve(body.items.items.size() + (body.items.star ? 1 : 0));
  if (body.items.star) {
    out.exprs.push_back(VarE{"*"});
    // WITH * with nothing named passes the rows on as they are.
    if (mode == ProjectionMode::Return && !binds_user_variable(incoming)) {
      // The star is the first token after DISTINCT.
      const std::size_t star = body.span.start + (body.distinct ? 1 : 0);
      context.errors.push_back({SemanticError::NoVariablesInScope{"RETURN", TokenRange{star, star + 1}}});
    }
  }
  std::vector<Item> items;
  items.reserve(body.items.items.size());
  Names names;
  for (const auto& parsed : body.items.items) {
    auto item = analyze_projection_item(context, parsed, mode, incoming);
    if (!item) return Err(std::move(item).error());
    const auto column = later_column_name(parsed, *item);
    if (column && !names.insert(*column).second) {
      context.errors.push_back({SemanticError::DuplicateColumnName{*column, item->span}});
    }
    items.push_back(std::move(*item));
  }
  bool aggregating = false;
  for (const Item& item : items) aggregating = aggregating || contains_aggregate(unaliased(item.expr));
  if (aggregating) check_aggregating_items(context, items);

  replace_bindings(context, incoming);
  bind_projected_names(context, items);
  {
    const ContextFlag aggregates(context.aggregates_allowed, true);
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
    auto e = analyze_row_count(context, **body.skip, RowCountClause::Skip);
    if (!e) return Err(std::move(e).error());
    out.skip = Skip{std::move(*e)};
  }
  if (body.limit) {
    auto e = analyze_row_count(context, **body.limit, RowCountClause::Limit);
    if (!e) return Err(std::move(e).error());
    out.limit = Limit{std::move(*e)};
  }
  if (where != nullptr) {
    const std::size_t first_read = context.reads.size();
    auto condition = analyze_where(context, *where);
    if (!condition) return Err(std::move(condition).error());
    if (aggregating || body.distinct) {
      check_projected_reads(context, first_read, incoming, items, *condition, syntax::expr_span(*where));
    }
    out.where_ = Where{std::move(*condition)};
  }
  // WITH keeps what it projects (all with *); what follows sees only that.
  if (mode == ProjectionMode::With && !body.items.star) {
    replace_bindings(context, {});
    for (const Item& item : items) {
      if (item.name) set_binding(context, *item.name, item.binding);
    }
  }
  // The checks above are done with the items: their expressions move out.
  for (Item& item : items) out.exprs.push_back(std::move(item.expr));
  return out;
}

Return as_return(Projection projection) {
  return Return{std::move(projection.exprs), projection.distinct, std::move(projection.order_by),
                std::move(projection.skip), std::move(projection.limit)};
}

}  // namespace nuxo::ql::analyzer
