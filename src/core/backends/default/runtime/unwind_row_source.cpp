/*
 * Turns an UNWIND over a literal list of maps into an in-memory RowBatch with one row per map and
 * a column for each distinct key. The first pass gathers the columns, as rows can be sized only
 * when all keys are known; the second fills the cells. A source that is not such a list, or a map
 * value that is not a scalar constant, gives nothing.
 */
#include "core/backends/default/runtime/unwind_row_source.h"

#include <algorithm>
#include <memory>
#include <variant>

#include "core/query_params.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;

// A scalar constant as a row cell; nothing for lists and expressions.
std::optional<QueryParamValue> urs_cell_of(const qa::ExprE& expr) {
  const auto* value = std::get_if<qa::ValueE>(&expr.node);
  if (value == nullptr) return std::nullopt;
  return std::visit(
      ql::Overloaded{
          [](const qa::NullV&) -> std::optional<QueryParamValue> { return QueryParamValue::null(); },
          [](const qa::BoolV& v) -> std::optional<QueryParamValue> { return QueryParamValue::boolean(v.value); },
          [](const qa::IntV& v) -> std::optional<QueryParamValue> { return QueryParamValue::integer(v.value); },
          [](const qa::FloatV& v) -> std::optional<QueryParamValue> { return QueryParamValue::floating(v.value); },
          [](const qa::StringV& v) -> std::optional<QueryParamValue> { return QueryParamValue::string(v.value); },
          [](const auto&) -> std::optional<QueryParamValue> { return std::nullopt; },
      },
      value->value);
}

}  // namespace

std::optional<BoundRowPrefix> unwind_row_source(const qa::Unwind& unwind) {
  const auto* list = std::get_if<qa::ListE>(&unwind.expr.node);
  if (list == nullptr) return std::nullopt;
  auto batch = std::make_shared<RowBatch>();
  for (const qa::ExprE& item : list->items) {
    const auto* map = std::get_if<qa::MapE>(&item.node);
    if (map == nullptr) return std::nullopt;
    for (const qa::MapEntry& entry : map->entries) push_unique_name(batch->columns, entry.key);
  }
  // An empty list still succeeds, with no columns and no rows.
  batch->rows.reserve(list->items.size());
  for (const qa::ExprE& item : list->items) {
    // Cells start unset, so a missing key differs from an explicit null: [{a: 1}, {b: null}] gives
    // the rows (1, unset) and (unset, null).
    std::vector<std::optional<QueryParamValue>> row(batch->columns.size());
    for (const qa::MapEntry& entry : std::get<qa::MapE>(item.node).entries) {
      auto cell = urs_cell_of(entry.value);
      if (!cell) return std::nullopt;
      // The search relies on the first pass having added every key. A key repeated within one map
      // overwrites the earlier cell.
      const auto at = std::find(batch->columns.begin(), batch->columns.end(), entry.key) - batch->columns.begin();
      row[static_cast<std::size_t>(at)] = std::move(*cell);
    }
    batch->rows.push_back(std::move(row));
  }
  BoundRowPrefix prefix;
  prefix.rows = std::move(batch);
  prefix.alias = unwind.as_var;
  prefix.next = 1;
  return prefix;
}

}  // namespace nuxo::core
