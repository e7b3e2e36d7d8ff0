#include "core/backends/default/runtime/unwind_list_read.h"

#include <cmath>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/value/range_function.h"
#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/return_items.h"
#include "ql/analyzer/mixed_list_item.h"
#include "types/ascii.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

constexpr std::string_view kNoRows = "SELECT CAST(NULL AS INTEGER) AS ord, NULL AS value WHERE 0";

std::optional<std::string> scalar_literal(const PrimV& value) {
  switch (value.index()) {
    case 0: return std::string("NULL");
    case 1: return std::string(std::get<BoolV>(value).value ? "X'01'" : "X'00'");
    case 2: return int_sql_literal(std::get<IntV>(value).value);
    case 3: {
      const double d = std::get<FloatV>(value).value;
      if (!std::isfinite(d)) return std::nullopt;
      return float_sql_literal(d);
    }
    case 4: return sql_string_literal(std::get<StringV>(value).value);
    default: return std::nullopt;
  }
}

// The literals of a constant typed or mixed list.
std::optional<std::vector<std::string>> typed_list_literals(const PrimV& value) {
  std::vector<std::string> out;
  if (const auto* l = std::get_if<BoolListV>(&value)) {
    for (bool b : l->values) out.emplace_back(b ? "X'01'" : "X'00'");
  } else if (const auto* l = std::get_if<IntListV>(&value)) {
    for (std::int64_t i : l->values) out.push_back(int_sql_literal(i));
  } else if (const auto* l = std::get_if<FloatListV>(&value)) {
    for (double d : l->values) {
      if (!std::isfinite(d)) return std::nullopt;
      out.push_back(float_sql_literal(d));
    }
  } else if (const auto* l = std::get_if<StringListV>(&value)) {
    for (const auto& s : l->values) out.push_back(sql_string_literal(s));
  } else if (const auto* l = std::get_if<MixedListV>(&value)) {
    out.reserve(l->size());
    for (std::size_t i = 0; i < l->size(); ++i) {
      auto literal = scalar_literal(mixed_list_item(*l, i));
      if (!literal) return std::nullopt;
      out.push_back(std::move(*literal));
    }
  } else {
    return std::nullopt;
  }
  return out;
}

// The rows (ord, value) one UNWIND gives: a CTE body and, for a range, the
// recursion that makes it.
struct ListSource {
  std::string body;
  bool recursive = false;
  // A CTE "{name}(ord, value) AS (...)" the body reads, written before it.
  std::optional<std::string> walk{};
};

// range(start, end[, step]) over integer constants, at most
// kMaxRangeElements values, as a recursive CTE that yields its values one
// at a time: the read steps through a range of any length in flat memory.
std::optional<ListSource> range_source(const FunctionE& call, std::string_view name) {
  if (call.distinct || !types::ascii_iequals(call.name, "range")) return std::nullopt;
  if (call.args.size() != 2 && call.args.size() != 3) return std::nullopt;
  std::int64_t bounds[3] = {0, 0, 1};
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    auto folded = fold_const_arith(call.args[i]);
    const auto* value = folded ? std::get_if<IntV>(&*folded) : nullptr;
    if (value == nullptr) return std::nullopt;
    bounds[i] = value->value;
  }
  const auto [start, end, step] = bounds;
  if (step == 0) return std::nullopt;
  // The count of values from start toward end, inclusive.
  const __int128 span = step > 0 ? static_cast<__int128>(end) - start : static_cast<__int128>(start) - end;
  const __int128 count = span < 0 ? 0 : span / (step > 0 ? static_cast<__int128>(step) : -static_cast<__int128>(step)) + 1;
  if (count > kMaxRangeElements) return std::nullopt;
  if (count == 0) return ListSource{std::string(kNoRows), false};
  // The recursion stops at the count, so no value past the end (which could
  // overflow) is ever computed.
  return ListSource{fmt::format("SELECT 0, {0} UNION ALL SELECT ord + 1, value + {1} FROM {2} WHERE ord + 1 < {3}",
                                  int_sql_literal(start), int_sql_literal(step), name,
                                  int_sql_literal(static_cast<std::int64_t>(count))),
                      true};
}

std::optional<std::vector<std::string>> list_literals(const ExprE& expr) {
  if (const auto* list = std::get_if<ListE>(&expr.node)) {
    std::vector<std::string> out;
    out.reserve(list->items.size());
    for (const auto& item : list->items) {
      auto literal = unwind_literal_sql(item);
      if (!literal) return std::nullopt;
      out.push_back(std::move(*literal));
    }
    return out;
  }
  if (const auto* value = std::get_if<ValueE>(&expr.node)) return typed_list_literals(value->value);
  return std::nullopt;
}

// The UNWIND variables as the general writer reads them: each the element
// column of its source. Nothing else is in scope.
class UnwindNames final : public StagedNames {
 public:
  explicit UnwindNames(const ColumnResolver& columns) : columns_(columns) {}

  Result<std::string, QueryError> var(std::string_view name) const override {
    if (auto it = columns_.find(name); it != columns_.end()) return it->second;
    return Err(internal_error("unwind list read: no column for " + std::string(name)));
  }
  Result<std::string, QueryError> scalar_slot(VarSlot) const override {
    return Err(internal_error("unwind list read: variables are read by name"));
  }
  Result<std::string, QueryError> row_field(std::string_view, std::optional<std::string_view>) const override {
    return Err(internal_error("unwind list read: no row fields"));
  }

 private:
  const ColumnResolver& columns_;
};

// The SQL of each RETURN item written by the general expression writer, as
// a staged projection writes it, over the sources' element columns, with its
// output name; nothing when an item is not a scalar (aggregates) or the
// writer refuses it, so the staged road answers or reports it.
std::optional<std::vector<std::pair<std::string, std::string>>> general_items_sql(const FunctionRegistry& registry,
                                                                                  std::span<const ExprE> exprs,
                                                                                  const ColumnResolver& columns) {
  const NameMap no_slots;
  const NameSet no_names;
  const ReturnItemsScope scope{no_slots, no_slots, no_slots, no_names, {}};
  auto lowered = lower_return_items(registry, exprs, {}, scope);
  if (!lowered || lowered->has_aggregate) return std::nullopt;
  const UnwindNames names(columns);
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = &names;
  std::vector<std::pair<std::string, std::string>> out;
  for (const ReturnItem& item : lowered->items) {
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar == nullptr) return std::nullopt;
    auto sql = write_expr_sql(scalar->expr, ctx);
    if (!sql) return std::nullopt;
    out.emplace_back(std::move(*sql), scalar->alias);
  }
  return out;
}

// Those items as select-list entries "{sql} AS {quoted name}".
std::optional<std::vector<std::string>> general_projection_sql(const FunctionRegistry& registry,
                                                               std::span<const ExprE> exprs,
                                                               const ColumnResolver& columns) {
  auto items = general_items_sql(registry, exprs, columns);
  if (!items) return std::nullopt;
  std::vector<std::string> entries;
  for (const auto& [sql, alias] : *items) entries.push_back(sql + " AS " + sql_quote_ident(alias));
  return entries;
}

// The general writer's SQL of one expression over `columns`.
std::optional<std::string> general_scalar_sql(const FunctionRegistry& registry, const ExprE& expr,
                                              const ColumnResolver& columns) {
  auto items = general_items_sql(registry, std::span<const ExprE>(&expr, 1), columns);
  if (!items) return std::nullopt;
  return std::move(items->front().first);
}

// [x IN range(...) WHERE c | f] over a constant range: the range walked as a
// range UNWIND walks it, each kept value's element the mapping over the
// walk's value. The element goes through the JSON a built list holds it in
// and comes out as the list's UNWIND reads it back, so every value is the
// one the list would give; the rows come as the walk steps.
std::optional<ListSource> comprehension_source(const FunctionRegistry& registry, const ListComprehensionE& c,
                                               std::string_view walk_name) {
  const auto* call = std::get_if<FunctionE>(&c.iterator.expression->node);
  if (call == nullptr) return std::nullopt;
  auto walk = range_source(*call, walk_name);
  if (!walk) return std::nullopt;
  if (!walk->recursive) return walk;  // an empty range
  const ColumnResolver columns{{c.iterator.var, std::string(walk_name) + ".value"}};
  std::string element = std::string(walk_name) + ".value";
  if (c.transform) {
    auto mapped = general_scalar_sql(registry, **c.transform, columns);
    if (!mapped) return std::nullopt;
    element = fmt::format("(SELECT __elem.value FROM nuxo_list_each(json_array({})) AS __elem)",
                          element_json_sql(*mapped));
  }
  std::string where;
  if (c.condition) {
    auto condition = general_scalar_sql(registry, **c.condition, columns);
    if (!condition) return std::nullopt;
    where = fmt::format(" WHERE ({}) = 1", bool_value_truth_sql(*condition));
  }
  return ListSource{fmt::format("SELECT ord, {} FROM {}{}", element, walk_name, where), true,
                    fmt::format("{}(ord, value) AS ({})", walk_name, walk->body)};
}

std::optional<ListSource> unwind_source(const FunctionRegistry& registry, const ExprE& expr, std::string_view name,
                                        std::string_view walk_name) {
  if (const auto* call = std::get_if<FunctionE>(&expr.node)) return range_source(*call, name);
  if (const auto* c = std::get_if<ListComprehensionE>(&expr.node)) {
    return comprehension_source(registry, *c, walk_name);
  }
  auto values = list_literals(expr);
  if (!values) return std::nullopt;
  if (values->empty()) return ListSource{std::string(kNoRows), false};
  std::string body = "VALUES ";
  for (std::size_t k = 0; k < values->size(); ++k) {
    if (k > 0) body += ", ";
    body += "(" + std::to_string(k) + ", " + (*values)[k] + ")";
  }
  return ListSource{std::move(body), false};
}

}  // namespace

std::optional<std::string> unwind_literal_sql(const ExprE& element) {
  auto folded = fold_const_arith(element);
  if (!folded) return std::nullopt;
  return scalar_literal(*folded);
}

std::optional<std::vector<std::string>> native_projection_sql(std::span<const ExprE> items, ColumnResolver& resolver) {
  std::vector<std::string> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    std::string name;
    std::optional<std::string> sql;
    if (const auto* alias = std::get_if<AliasE>(&item.node)) {
      name = alias->name;
      sql = native_scalar_sql(*alias->expr, resolver);
    } else if (const auto* v = std::get_if<VarE>(&item.node)) {
      name = v->name;
      if (auto it = resolver.find(v->name); it != resolver.end()) sql = it->second;
    }
    if (!sql) return std::nullopt;
    entries.push_back(*sql + " AS " + sql_quote_ident(name));
    resolver[name] = std::move(*sql);
  }
  return entries;
}

std::optional<StatementPlan> unwind_list_read(const FunctionRegistry& registry, std::span<const Clause> clauses) {
  if (clauses.size() < 2) return std::nullopt;
  const auto* ret = std::get_if<Return>(&clauses.back().node);
  // DISTINCT compares values as Cypher does ([1] and [1.0] are one), which
  // SQLite's DISTINCT does not: the staged road's.
  if (ret == nullptr || ret->exprs.empty() || ret->distinct) return std::nullopt;

  ColumnResolver resolver;
  std::vector<std::string> ctes;
  std::vector<std::string> names;
  std::vector<std::string> default_order;
  std::set<std::string, std::less<>> vars;
  bool recursive = false;
  for (std::size_t i = 0; i + 1 < clauses.size(); ++i) {
    const auto* unwind = std::get_if<Unwind>(&clauses[i].node);
    if (unwind == nullptr || !vars.insert(unwind->as_var).second) return std::nullopt;
    const std::string name = sql_quote_ident("u_" + std::to_string(i));
    auto source = unwind_source(registry, unwind->expr, name, sql_quote_ident("u_" + std::to_string(i) + "_walk"));
    if (!source) return std::nullopt;
    recursive = recursive || source->recursive;
    if (source->walk) ctes.push_back(*source->walk);
    ctes.push_back(name + "(ord, value) AS (" + source->body + ")");
    resolver[unwind->as_var] = name + ".value";
    default_order.push_back(name + ".ord");
    names.push_back(name);
  }
  // A range yields its values in order and the sources join crosswise in the
  // order written, so the rows come in list order without a sort; sorting
  // them would read every row before the first.
  if (recursive) default_order.clear();

  // Items beyond the native forms are written by the general writer; an
  // ORDER BY over such values sorts as Cypher does only on the staged road.
  const ColumnResolver columns = resolver;
  auto items = native_projection_sql(ret->exprs, resolver);
  if (!items && ret->order_by.empty()) items = general_projection_sql(registry, ret->exprs, columns);
  if (!items) return std::nullopt;
  std::string sql = recursive ? "WITH RECURSIVE " : "WITH ";
  for (std::size_t i = 0; i < ctes.size(); ++i) sql += (i > 0 ? ",\n" : "") + ctes[i];
  sql += "\nSELECT ";
  for (std::size_t i = 0; i < items->size(); ++i) sql += (i > 0 ? ", " : "") + (*items)[i];
  sql += "\nFROM " + names[0];
  for (std::size_t i = 1; i < names.size(); ++i) sql += "\nCROSS JOIN " + names[i];
  if (!native_order_limit_sql(sql, ret->order_by, ret->skip, ret->limit, resolver, default_order)) return std::nullopt;
  return yield_select_script(std::move(sql), std::vector<std::uint8_t>(ret->exprs.size(), 0));
}

}  // namespace nuxo::core
