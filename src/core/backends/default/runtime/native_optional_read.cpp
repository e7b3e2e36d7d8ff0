#include "core/backends/default/runtime/native_optional_read.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/read_segment_emitter.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/ir/match_read_state.h"
#include "core/engine/ir/read_lowering/match_segment.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

using Names = std::set<std::string, std::less<>>;

constexpr std::string_view kBase = "__nuxo_base_0";
constexpr std::string_view kOptional = "__nuxo_optional_0";
constexpr std::string_view kOptionalRows = "__nuxo_optional_rows_0";


bool is_optional_entity_item(const ReturnItem& item) {
  return std::holds_alternative<ReturnItem::Node>(item.node) ||
         std::holds_alternative<ReturnItem::NodeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::NodeId>(item.node) ||
         std::holds_alternative<ReturnItem::Edge>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeId>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeType>(item.node);
}

// A lowered inner block the general emitter writes as one plain SELECT.
struct InnerRead {
  ReadSegment segment;
};

Result<std::optional<InnerRead>, QueryError> lower_inner(Database& db, const std::vector<Pattern>& patterns,
                                                         const std::optional<Where>& where,
                                                         std::vector<ExprE> items) {
  std::optional<ExprE> where_expr;
  if (where) where_expr = where->expr;
  Return ret;
  ret.exprs = std::move(items);
  const Clause match_clause{Match{patterns, where}};
  const Clause return_clause{ret};
  const Clause block[] = {match_clause, return_clause};
  if (block_has_list_comprehension(block)) return std::optional<InnerRead>();
  auto state = lower_match_patterns(db.function_registry(), patterns, where_expr, &return_clause);
  if (!state) return Err(std::move(state).error());
  ReadSegment segment = read_segment_of(std::move(*state));
  if (segment.distinct || segment.has_aggregates || !segment.varlen.empty() || !segment.paths.empty() ||
      needs_staged_pipeline(segment) || !node_components(segment).empty() ||
      !std::all_of(segment.items.begin(), segment.items.end(), is_optional_entity_item)) {
    return std::optional<InnerRead>();
  }
  return std::optional<InnerRead>(InnerRead{std::move(segment)});
}

// The variable an entity item reads: v, v.key, id(v) or type(r).
std::optional<std::string> item_variable(const ExprE& item) {
  const ExprE& e = unaliased(item);
  if (auto name = variable_name(e)) return std::string(*name);
  if (auto access = variable_property_access(e)) return std::string(access->first);
  if (auto var = id_call_variable(e)) return std::string(*var);
  if (auto var = named_call_variable(e, "type")) return std::string(*var);
  return std::nullopt;
}

ExprE aliased(const ExprE& expr, std::string name) { return ExprE(AliasE{Box<ExprE>(unaliased(expr)), std::move(name)}); }

ExprE id_of(const std::string& var) {
  FunctionE call;
  call.name = "id";
  call.args.emplace_back(VarE{var});
  return ExprE(std::move(call));
}

std::string corr_alias(std::size_t index) { return fmt::format("__corr_{}", index); }

bool reserved_output_name(std::string_view name) {
  return is_internal_projection_name(name) || name.starts_with("__corr_") || name.starts_with("__nuxo_");
}

// The free names of the optional side: inline property values, range
// bounds and the WHERE; nothing when one is not native.
std::optional<Names> optional_side_free_names(const Match& optional) {
  Names free_names;
  const Names bound;
  for (const Pattern& pattern : optional.pattern) {
    for (const PatternElement& element : pattern.pattern) {
      const std::vector<MapEntry>* properties = nullptr;
      if (const auto* node = std::get_if<NodePattern>(&element.node)) properties = &node->properties;
      if (const auto* rel = std::get_if<RelationPattern>(&element.node)) {
        properties = &rel->properties;
        if (rel->range) {
          for (const RangeBound* b : {&rel->range->start, &rel->range->end}) {
            const auto* e = std::get_if<Bound>(b);
            if (e != nullptr && !expr_native_supported(&*e->expr, free_names, bound)) return std::nullopt;
          }
        }
      }
      for (const MapEntry& entry : *properties) {
        if (!expr_native_supported(&entry.value, free_names, bound)) return std::nullopt;
      }
    }
  }
  const ExprE* where = optional.where_ ? &optional.where_->expr : nullptr;
  if (!expr_native_supported(where, free_names, bound)) return std::nullopt;
  return free_names;
}

std::string quoted_column(std::string_view table, std::string_view name) {
  return fmt::format("{}.{}", sql_quote_ident(table), sql_quote_ident(name));
}

std::optional<std::string> with_order_and_paging(std::string statement, const Return& ret,
                                                 const ColumnResolver& resolver) {
  if (!native_order_limit_sql(statement, ret.order_by, ret.skip, ret.limit, resolver, {})) return std::nullopt;
  return statement;
}

}  // namespace

NativePlan native_standalone_optional_read(Database& db, std::span<const Clause> clauses) {
  if (clauses.size() != 2) return no_native_plan();
  const auto* optional = std::get_if<OptionalMatch>(&clauses[0].node);
  const auto* ret = std::get_if<Return>(&clauses[1].node);
  // A RETURN DISTINCT compares values as Cypher does ([1] and [1.0] are
  // one), which SQLite's DISTINCT does not: the staged road's.
  if (optional == nullptr || ret == nullptr || ret->exprs.empty() || ret->distinct) return no_native_plan();
  auto inner = lower_inner(db, optional->match_.pattern, optional->match_.where_, ret->exprs);
  if (!inner) return Err(std::move(inner).error());
  if (!*inner) return no_native_plan();
  const std::vector<ReturnItem>& items = (*inner)->segment.items;
  std::vector<std::string> names;
  for (const ReturnItem& item : items) {
    const std::string& name = return_item_alias(item);
    if (std::find(names.begin(), names.end(), name) != names.end()) return no_native_plan();
    names.push_back(name);
  }
  if (names.empty()) return no_native_plan();
  const EmitterContext ctx{&db.connection(), &db.catalog()};
  auto inner_sql = emit_read_segment(ctx, (*inner)->segment);
  if (!inner_sql) return Err(std::move(inner_sql).error());
  std::string cols, nulls, outer;
  ColumnResolver resolver;
  for (const std::string& name : names) {
    const std::string sep = cols.empty() ? "" : ", ";
    cols += sep + fmt::format("{} AS {}", quoted_column(kOptional, name), sql_quote_ident(name));
    nulls += sep + fmt::format("NULL AS {}", sql_quote_ident(name));
    outer += sep + fmt::format("{} AS {}", quoted_column(kOptionalRows, name), sql_quote_ident(name));
    resolver.emplace(name, quoted_column(kOptionalRows, name));
  }
  const std::string o = sql_quote_ident(kOptional);
  const std::string r = sql_quote_ident(kOptionalRows);
  auto statement = with_order_and_paging(
      fmt::format("WITH {0} AS (\n{2}\n),\n{1} AS (\nSELECT {3}\nFROM {0}\nUNION ALL\nSELECT {4}\nWHERE NOT EXISTS "
                  "(SELECT 1 FROM {0})\n)\nSELECT {5}\nFROM {1}",
                  o, r, *inner_sql, cols, nulls, outer),
      *ret, resolver);
  if (!statement) return no_native_plan();
  return std::optional<StatementPlan>(yield_select_script(std::move(*statement), item_kind_codes(items)));
}

NativePlan native_correlated_optional_read(Database& db, std::span<const Clause> clauses) {
  if (clauses.size() != 3) return no_native_plan();
  const auto* base = std::get_if<Match>(&clauses[0].node);
  const auto* optional = std::get_if<OptionalMatch>(&clauses[1].node);
  const auto* ret = std::get_if<Return>(&clauses[2].node);
  if (base == nullptr || optional == nullptr || ret == nullptr || ret->exprs.empty() || ret->distinct) {
    return no_native_plan();
  }
  const Match& opt = optional->match_;
  const PatternVariables base_vars = pattern_variables(base->pattern);
  const PatternVariables opt_vars = pattern_variables(opt.pattern);
  for (const auto& rel : opt_vars.relationships) {
    if (base_vars.relationships.contains(rel)) return no_native_plan();
  }
  std::vector<std::string> shared;  // ascending byte order: the sets are ordered
  for (const auto& node : opt_vars.nodes) {
    if (base_vars.nodes.contains(node)) shared.push_back(node);
  }
  if (shared.empty()) return no_native_plan();
  // The optional side is lowered on its own: every name it reads must be one
  // of its own pattern variables (a base-only name has no value there).
  auto free_names = optional_side_free_names(opt);
  if (!free_names) return no_native_plan();
  for (const auto& name : *free_names) {
    if (!opt_vars.nodes.contains(name) && !opt_vars.relationships.contains(name)) return no_native_plan();
  }

  std::vector<Pattern> combined_patterns = base->pattern;
  combined_patterns.push_back(Pattern{});
  combined_patterns.insert(combined_patterns.end(), opt.pattern.begin(), opt.pattern.end());
  auto combined = lower_inner(db, combined_patterns, std::nullopt, ret->exprs);
  if (!combined) return Err(std::move(combined).error());
  if (!*combined || (*combined)->segment.items.size() != ret->exprs.size()) return no_native_plan();
  const std::vector<ReturnItem>& lowered = (*combined)->segment.items;

  struct Column {
    std::string name;
    bool optional_side;
  };
  std::vector<Column> columns;
  std::vector<ExprE> base_items, opt_items;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const std::string& name = return_item_alias(lowered[i]);
    if (reserved_output_name(name) ||
        std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; })) {
      return no_native_plan();
    }
    auto var = item_variable(ret->exprs[i]);
    if (!var) return no_native_plan();
    const bool in_base = base_vars.nodes.contains(*var) || base_vars.relationships.contains(*var);
    const bool in_opt = opt_vars.nodes.contains(*var) || opt_vars.relationships.contains(*var);
    if (!in_base && !in_opt) return no_native_plan();
    (in_base ? base_items : opt_items).push_back(aliased(ret->exprs[i], name));
    columns.push_back(Column{name, !in_base});
  }
  for (std::size_t i = 0; i < shared.size(); ++i) {
    base_items.push_back(aliased(id_of(shared[i]), corr_alias(i)));
    opt_items.push_back(aliased(id_of(shared[i]), corr_alias(i)));
  }
  auto base_read = lower_inner(db, base->pattern, base->where_, std::move(base_items));
  if (!base_read) return Err(std::move(base_read).error());
  auto opt_read = lower_inner(db, opt.pattern, opt.where_, std::move(opt_items));
  if (!opt_read) return Err(std::move(opt_read).error());
  if (!*base_read || !*opt_read) return no_native_plan();

  const EmitterContext ctx{&db.connection(), &db.catalog()};
  auto base_sql = emit_read_segment(ctx, (*base_read)->segment);
  if (!base_sql) return Err(std::move(base_sql).error());
  auto opt_sql = emit_read_segment(ctx, (*opt_read)->segment);
  if (!opt_sql) return Err(std::move(opt_sql).error());

  std::string items, conditions;
  ColumnResolver resolver;
  for (const Column& column : columns) {
    const std::string source = quoted_column(column.optional_side ? kOptional : kBase, column.name);
    if (!items.empty()) items += ", ";
    items += fmt::format("{} AS {}", source, sql_quote_ident(column.name));
    resolver.emplace(column.name, source);
  }
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (!conditions.empty()) conditions += " AND ";
    conditions += fmt::format("{} = {}", quoted_column(kBase, corr_alias(i)), quoted_column(kOptional, corr_alias(i)));
  }
  const std::string b = sql_quote_ident(kBase);
  const std::string o = sql_quote_ident(kOptional);
  auto statement = with_order_and_paging(
      fmt::format("WITH {0} AS (\n{2}\n),\n{1} AS (\n{3}\n)\nSELECT {4}\nFROM {0}\nLEFT JOIN {1} ON {5}", b, o,
                  *base_sql, *opt_sql, items, conditions),
      *ret, resolver);
  if (!statement) return no_native_plan();
  return std::optional<StatementPlan>(yield_select_script(std::move(*statement), item_kind_codes(lowered)));
}

}  // namespace nuxo::core
