#include "core/backends/default/sql/read_final_select.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/projection_expr_sql.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;
using EntryFn = Result<std::optional<std::string>, QueryError> (*)(const ReturnItem&);

// What a sort key sorts by: the column of "__proj" named by the key, or the
// expression of a post-aggregation item, which only the final SELECT
// computes (a hidden one is no column at all). A count is an integer and
// sorts as it is; anything else through the sort-key function.
Text sort_value_of(const ReadSegment& segment, const SortKey& key) {
  for (const auto& item : segment.items) {
    if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
        agg != nullptr && agg->item.kind == AggKind::Count && return_item_alias(item) == key.alias) {
      return sql_quote_ident(key.alias);
    }
  }
  for (const auto& item : segment.items) {
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar == nullptr || scalar->phase != ScalarPhase::PostAgg || return_item_alias(item) != key.alias) continue;
    auto value = outer_scalar_expr_sql(scalar->expr);
    if (!value) return value;
    return sort_key_sql("(" + *value + ")");
  }
  return sort_key_sql(sql_quote_ident(key.alias));
}

// ORDER BY and the paging line, starting on a line of its own.
Text tail_of(const ReadSegment& segment) {
  auto paging = skip_limit_sql(segment.skip, segment.limit);
  if (!paging) return paging;
  std::vector<std::string> values;
  for (const SortKey& key : segment.order_by) {
    auto value = sort_value_of(segment, key);
    if (!value) return value;
    values.push_back(std::move(*value));
  }
  std::string tail = order_by_values_sql(segment.order_by, values) + *paging;
  if (!tail.empty() && tail.front() != '\n') tail.insert(0, "\n");
  return tail;
}

Text columns_of(const ReadSegment& segment, EntryFn entry) {
  std::vector<std::string> columns;
  for (const auto& item : segment.items) {
    auto column = entry(item);
    if (!column) return Err(std::move(column).error());
    if (*column) columns.push_back(std::move(**column));
  }
  return columns.empty() ? std::string("1 AS _") : join_sql(columns, ", ");
}

struct SplitBody {
  std::string head;  // the CTE section, or empty
  std::string main;  // the main SELECT
};

Result<SplitBody, QueryError> split_body(std::string_view body) {
  const std::size_t at = body.find(kMainSelectMarker);
  if (at == std::string_view::npos) return Err(internal_error(std::string(msg::kMissingMainSelect)));
  std::string_view head = body.substr(0, at);
  while (!head.empty() && std::string_view(" \t\n\r\f\v").find(head.back()) != std::string_view::npos) {
    head.remove_suffix(1);
  }
  std::string_view main = body.substr(at);
  while (!main.empty() && main.front() == '\n') main.remove_prefix(1);
  return SplitBody{std::string(head), std::string(main)};
}

// The head's CTE section continued with "__proj", or a new one.
std::string proj_cte(const SplitBody& split) {
  return split.head.empty() ? fmt::format("WITH __proj AS (\n{}\n)", split.main)
                            : fmt::format("{},\n__proj AS (\n{}\n)", split.head, split.main);
}

// DISTINCT over "__proj": the keyword, or, where raw values that differ can
// be equal in Cypher, a GROUP BY of the rows' keys placed before the tail.
struct DistinctRows {
  std::string_view keyword;
  std::string group_by;
};

DistinctRows distinct_rows(const ReadSegment& segment) {
  if (!segment.distinct) return {};
  if (!distinct_needs_group_keys(segment.items)) return {"DISTINCT ", {}};
  return {{}, distinct_group_by_aliases_sql(segment.items)};
}

}  // namespace

Result<std::string, QueryError> emit_read(std::string_view body, const ReadSegment& segment) {
  auto tail = tail_of(segment);
  if (!tail) return tail;
  auto columns = columns_of(segment, &select_list_entry);
  if (!columns) return columns;
  auto split = split_body(body);
  if (!split) return Err(std::move(split).error());
  const DistinctRows distinct = distinct_rows(segment);
  return fmt::format("{}\nSELECT {}{}\nFROM __proj{}{}", proj_cte(*split), distinct.keyword, *columns,
                     distinct.group_by, *tail);
}

Result<std::string, QueryError> emit_read_subquery(std::string_view main, const ReadSegment& segment) {
  auto tail = tail_of(segment);
  if (!tail) return tail;
  auto columns = columns_of(segment, &select_list_entry);
  if (!columns) return columns;
  const DistinctRows distinct = distinct_rows(segment);
  return fmt::format("SELECT {}{}\nFROM (\n{}\n) AS __proj{}{}", distinct.keyword, *columns, main, distinct.group_by,
                     *tail);
}

Result<std::string, QueryError> emit_read_limited(std::string_view body, const ReadSegment& segment) {
  auto tail = tail_of(segment);
  if (!tail) return tail;
  auto columns = columns_of(segment, &limited_select_list_entry);
  if (!columns) return columns;
  auto split = split_body(body);
  if (!split) return Err(std::move(split).error());
  const DistinctRows distinct = distinct_rows(segment);
  return fmt::format("{},\n__limited AS (\n  SELECT {}* FROM __proj{}{})\nSELECT {}\nFROM __limited", proj_cte(*split),
                     distinct.keyword, distinct.group_by, *tail, *columns);
}

}  // namespace nuxo::core
