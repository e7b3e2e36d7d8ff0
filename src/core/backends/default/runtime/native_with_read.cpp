/*
 * Plans MATCH, WITH, RETURN as one SELECT over a common table expression. The MATCH and WITH are
 * lowered into a read segment, and a chain of checks declines the shapes this read does not take.
 * The segment's visible columns then feed the name maps used for the filter, the RETURN items and
 * the ordering. A filtered WITH adds a second table expression between the segment and the final
 * SELECT.
 */
#include "core/backends/default/runtime/native_with_read.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/backends/default/runtime/native_with_filter.h"
#include "core/backends/default/runtime/unwind_list_read.h"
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

// Name the final SELECT reads from, whether or not there is a filter.
constexpr std::string_view kWith = "__nuxo_with_0";
// Holds the unfiltered segment, and exists only when the WITH has a WHERE.
constexpr std::string_view kWithRaw = "__nuxo_with_raw_0";

// Under a WITH's WHERE every item is a value read before any aggregation.
bool nwith_filterable_item(const ReturnItem& item) {
  // Scalars of a later phase, and item kinds not listed here, turn a filtered read away.
  if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) return scalar->phase == ScalarPhase::PreAgg;
  return std::holds_alternative<ReturnItem::NodeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::NodeId>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeProperty>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeId>(item.node) ||
         std::holds_alternative<ReturnItem::EdgeType>(item.node) ||
         std::holds_alternative<ReturnItem::PathLength>(item.node);
}

}  // namespace

NativePlan native_with_read(Database& db, std::span<const Clause> clauses) {
  if (clauses.size() != 3) return no_native_plan();
  const auto* match = std::get_if<Match>(&clauses[0].node);
  const auto* with = std::get_if<With>(&clauses[1].node);
  const auto* ret = std::get_if<Return>(&clauses[2].node);
  // A RETURN DISTINCT compares values as Cypher does ([1] and [1.0] are
  // one), which SQLite's DISTINCT does not: the staged road's.
  if (match == nullptr || with == nullptr || ret == nullptr || ret->exprs.empty() || ret->distinct) {
    return no_native_plan();
  }
  const bool filtered = with->where_.has_value();
  // A filter is taken only on a WITH without ordering or paging, so the filtering step has no
  // order or limit to respect.
  if (filtered && (!with->order_by.empty() || with->skip || with->limit)) return no_native_plan();
  if (block_has_list_comprehension(clauses)) return no_native_plan();
  std::optional<ExprE> where;
  if (match->where_) where = match->where_->expr;
  // The WITH clause goes in together with the pattern, so the state covers the projection as well
  // as the match.
  auto state = lower_match_patterns(db.function_registry(), match->pattern, where, &clauses[1]);
  // A WHERE this read cannot lower is the staged road's to answer.
  if (!state && filtered) return no_native_plan();
  // Without a filter, a failed lowering is reported as the query's error and is not a decline.
  if (!state) return Err(std::move(state).error());
  // Declines when the two sides disagree: the WITH has a WHERE but the lowered projection has
  // none, or the lowered projection has one that the clause did not.
  if (std::holds_alternative<ProjectionFilter::None>(state->projection.where_filter.node) == filtered) {
    return no_native_plan();
  }
  const ReadSegment segment = read_segment_of(std::move(*state));
  // Variable-length steps, paths, staged work and separate node components are not handled by this
  // read.
  if (!segment.varlen.empty() || !segment.paths.empty() || needs_staged_pipeline(segment) ||
      !node_components(segment).empty()) {
    return no_native_plan();
  }
  // With a filter, DISTINCT declines too, and every item has to be a value read per row.
  if (filtered && (segment.distinct || !std::all_of(segment.items.begin(), segment.items.end(), nwith_filterable_item))) {
    return no_native_plan();
  }
  // For WITH DISTINCT a scalar under a visible name declines; scalars under internal names pass.
  if (segment.distinct) {
    for (const ReturnItem& item : segment.items) {
      if (std::holds_alternative<ReturnItem::Scalar>(item.node) && !is_internal_projection_name(return_item_alias(item))) {
        return no_native_plan();
      }
    }
  }
  // Bad paging values make this read decline; the error itself is dropped.
  if (auto ok = check_paging(segment.skip, segment.limit); !ok) return no_native_plan();

  const std::string w = sql_quote_ident(kWith);
  const std::string raw = sql_quote_ident(kWithRaw);
  // The two maps give the same name different tables: a column x is resolved in the final table
  // for the RETURN, and in the raw one for the filter, which runs while the final table is still
  // being built.
  ColumnResolver resolver;
  ColumnResolver raw_resolver;
  std::map<std::string, std::uint8_t, std::less<>> column_kinds;
  const std::vector<std::uint8_t> with_kinds = item_kind_codes(segment.items);
  for (std::size_t i = 0; i < segment.items.size(); ++i) {
    const std::string& name = return_item_alias(segment.items[i]);
    // Internal columns stay out of the maps, so neither the filter nor the RETURN can name them.
    // The index still counts them, because with_kinds has one entry per segment item.
    if (is_internal_projection_name(name)) continue;
    resolver.emplace(name, fmt::format("{}.{}", w, sql_quote_ident(name)));
    raw_resolver.emplace(name, fmt::format("{}.{}", raw, sql_quote_ident(name)));
    column_kinds.emplace(name, with_kinds[i]);
  }
  std::optional<std::string> cond;
  // The assignment happens only for a filtered read, so an empty cond below means that there is no
  // filter.
  if (filtered && !(cond = with_filter_sql(with->where_->expr, raw_resolver))) return no_native_plan();
  // Without an ORDER BY of its own the RETURN keeps the WITH's order, read
  // from the WITH's output columns; a hidden sort column is not among them.
  std::vector<std::string> default_order;
  if (ret->order_by.empty()) {
    for (const SortKey& key : segment.order_by) {
      auto it = resolver.find(key.alias);
      // Ordering by a column the WITH does not output cannot be carried over to the outer SELECT,
      // so the read declines instead of losing the order.
      if (it == resolver.end()) return no_native_plan();
      const std::string& column = it->second;
      default_order.push_back(sort_key_sql(column) + (key.descending ? " DESC" : " ASC"));
    }
  }
  // Bare variables keep the kind of the WITH column they name (a node stays
  // a node); every computed item is a plain value.
  std::vector<std::uint8_t> kinds;
  for (const ExprE& item : ret->exprs) {
    auto var = variable_name(item);
    // An item that is not a bare variable, or names no known column, ends up at end() and gets
    // kind 0.
    auto it = var ? column_kinds.find(*var) : column_kinds.end();
    kinds.push_back(it != column_kinds.end() ? it->second : 0);
  }
  // The projection works on a copy, so whatever it may change there stays out of the map that the
  // ORDER BY terms use below.
  ColumnResolver projection_resolver = resolver;
  auto items = native_projection_sql(ret->exprs, projection_resolver);
  if (!items) return no_native_plan();
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < items->size(); ++i) select += (i > 0 ? ", " : "") + (*items)[i];
  select += "\nFROM " + w;
  // Uses the RETURN's own ORDER BY when there is one, otherwise the terms collected above.
  if (!native_order_limit_sql(select, ret->order_by, ret->skip, ret->limit, resolver, default_order)) {
    return no_native_plan();
  }
  const EmitterContext ctx{&db.connection(), &db.catalog()};
  auto inner = emit_read_segment(ctx, segment);
  // The shape has been accepted by now, so a failure to emit the segment is an error, not a
  // decline.
  if (!inner) return Err(std::move(inner).error());
  // For WITH n.age AS a WHERE a > 3 the raw table holds every a, the second keeps the rows whose
  // test is X'01', and the SELECT reads that one. Without a filter the segment takes the final
  // name directly. The SELECT's text is the same in both cases.
  std::string statement = cond ? fmt::format("WITH {0} AS (\n{1}\n),\n{2} AS (\nSELECT * FROM {0}\nWHERE {3}\n)\n{4}",
                                             raw, *inner, w, with_filter_keeps_sql(*cond), select)
                               : fmt::format("WITH {} AS (\n{}\n)\n{}", w, *inner, select);
  return std::optional<StatementPlan>(yield_select_script(std::move(statement), std::move(kinds)));
}

}  // namespace nuxo::core
