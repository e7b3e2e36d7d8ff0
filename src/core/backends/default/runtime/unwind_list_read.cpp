#include "core/backends/default/runtime/unwind_list_read.h"

#include <cmath>
#include <set>
#include <variant>

#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/arith_folding.h"
#include "ql/analyzer/mixed_list_item.h"
#include "types/ascii.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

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

// range(start, end[, step]) over integer constants, at most
// kMaxUnwindRangeValues values.
std::optional<std::vector<std::string>> range_literals(const FunctionE& call) {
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
  if (count > static_cast<__int128>(kMaxUnwindRangeValues)) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  std::int64_t value = start;
  for (__int128 k = 0; k < count; ++k) {
    out.push_back(int_sql_literal(value));
    // Stops before a value that would overflow: the count already ends there.
    if (k + 1 < count) value += step;
  }
  return out;
}

std::optional<std::vector<std::string>> unwind_values(const ExprE& expr) {
  if (const auto* call = std::get_if<FunctionE>(&expr.node)) return range_literals(*call);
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

std::optional<StatementPlan> unwind_list_read(std::span<const Clause> clauses) {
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
  for (std::size_t i = 0; i + 1 < clauses.size(); ++i) {
    const auto* unwind = std::get_if<Unwind>(&clauses[i].node);
    if (unwind == nullptr || !vars.insert(unwind->as_var).second) return std::nullopt;
    auto values = unwind_values(unwind->expr);
    if (!values) return std::nullopt;
    const std::string name = sql_quote_ident("u_" + std::to_string(i));
    std::string body;
    if (values->empty()) {
      body = "SELECT CAST(NULL AS INTEGER) AS ord, NULL AS value WHERE 0";
    } else {
      body = "VALUES ";
      for (std::size_t k = 0; k < values->size(); ++k) {
        if (k > 0) body += ", ";
        body += "(" + std::to_string(k) + ", " + (*values)[k] + ")";
      }
    }
    ctes.push_back(name + "(ord, value) AS (" + body + ")");
    resolver[unwind->as_var] = name + ".value";
    default_order.push_back(name + ".ord");
    names.push_back(name);
  }

  auto items = native_projection_sql(ret->exprs, resolver);
  if (!items) return std::nullopt;
  std::string sql = "WITH ";
  for (std::size_t i = 0; i < ctes.size(); ++i) sql += (i > 0 ? ",\n" : "") + ctes[i];
  sql += "\nSELECT ";
  for (std::size_t i = 0; i < items->size(); ++i) sql += (i > 0 ? ", " : "") + (*items)[i];
  sql += "\nFROM " + names[0];
  for (std::size_t i = 1; i < names.size(); ++i) sql += "\nCROSS JOIN " + names[i];
  if (!native_order_limit_sql(sql, ret->order_by, ret->skip, ret->limit, resolver, default_order)) return std::nullopt;
  return yield_select_script(std::move(sql), std::vector<std::uint8_t>(ret->exprs.size(), 0));
}

}  // namespace nuxo::core
