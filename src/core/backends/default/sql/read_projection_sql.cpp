/*
 * Writes the select list and the GROUP BY of a read segment's main SELECT as text appended to the
 * caller's string. item_value turns one item into SQL and serves both parts, so a grouped
 * expression and its projected column come from the same code. select_sql must run before
 * group_by_sql: it fills the table of aggregate calls, links that table into the expression scope,
 * and decides whether DISTINCT is written as a keyword or left to the grouping. Errors from
 * rendering an item are returned to the caller, and the output string may by then hold a partial
 * clause.
 */
#include "core/backends/default/sql/read_projection_sql.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/agg_call_sql.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/scalar_expr_sql.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/generated_names.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

using Text = Result<std::string, QueryError>;

ReadProjection::ReadProjection(const EmitterContext& ctx, const ReadSegment& segment, EntityValueMode mode,
                               const CarriedKeys& carried, NodeAliasTable& aliases)
    : ctx_(ctx), s_(segment), mode_(mode), carried_(carried), aliases_(aliases), scope_(read_scope_of(segment, aliases)) {}

// The entity mode decides how much of a node or relationship is built here: its bare id, a JSON
// value built from the id, or one read from the property-map CTEs.
Text ReadProjection::item_value(const ReturnItem& item) {
  const EntityValueMode m = mode_;
  // The last argument is true for IdsOnly as well as PerRow: only FromPropertyMaps lets path
  // values rely on the property maps.
  const PathSqlContext paths{s_.paths, s_.varlen, &aliases_, m != EntityValueMode::FromPropertyMaps};
  const auto id_of = [&](std::int64_t node) { return node_id_sql(aliases_, node); };
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Node& n) -> Text {
            const std::string id = id_of(n.var);
            // The id goes out untagged, because the entity value is built from it only after the
            // rows are sorted and cut.
            if (m == EntityValueMode::IdsOnly) return id;
            const std::string value = m == EntityValueMode::PerRow ? node_json_object_sql(id) : node_json_sql(n.var, id);
            return runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, value);
          },
          [&](const ReturnItem::NodeProperty&) -> Text { return item_property_value_sql(ctx_, s_, item, carried_, aliases_); },
          [&](const ReturnItem::NodeId& n) -> Text { return id_of(n.var); },
          [&](const ReturnItem::Edge& e) -> Text {
            const std::string id = fmt::format("e{}.id", e.var);
            if (m == EntityValueMode::IdsOnly) return id;
            return runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG,
                                           m == EntityValueMode::PerRow ? edge_json_by_id_sql(id) : edge_json_sql(e.var));
          },
          [&](const ReturnItem::EdgeProperty&) -> Text { return item_property_value_sql(ctx_, s_, item, carried_, aliases_); },
          [&](const ReturnItem::EdgeId& e) -> Text { return fmt::format("e{}.id", e.var); },
          [&](const ReturnItem::EdgeType& e) -> Text { return fmt::format("e{}t.type", e.var); },
          [&](const ReturnItem::Path& p) { return path_value_sql(p.var, paths); },
          [&](const ReturnItem::PathNodes& p) { return path_nodes_sql(p.var, paths); },
          [&](const ReturnItem::PathRels& p) { return path_relationships_sql(p.var, paths); },
          [&](const ReturnItem::PathLength& p) { return path_length_sql(p.var, s_.paths, s_.varlen); },
          [&](const ReturnItem::Scalar& sc) {
            // Once aggregate calls are known, a scalar may refer to them, so it is rendered in the
            // form that looks at the outer bindings. Calls given through set_agg_sql switch this
            // over too, even before select_sql has run.
            return agg_sql_.empty() ? scalar_expr_sql(sc.expr, scope_) : scalar_expr_sql_inner(sc.expr, scope_);
          },
          [&](const ReturnItem::Agg& a) -> Text {
            // The fallback renders the call without outer bindings, so the argument of an
            // aggregate is not itself replaced by an aggregate's result.
            if (auto it = agg_sql_.find(a.item.alias); it != agg_sql_.end()) return it->second;
            return agg_call_sql(a.item, scope_.without_outer());
          },
      },
      item.node);
}

// An expression over aggregates is left out of this SELECT only if the segment really aggregates;
// without aggregates the same phase is projected like a plain scalar.
bool ReadProjection::projected_here(const ReturnItem& item) const {
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  return !(s_.has_aggregates && scalar != nullptr && scalar->phase == ScalarPhase::PostAgg);
}

Status<QueryError> ReadProjection::select_sql(std::string& out, bool distinct, std::int64_t first_node) {
  // All calls are rendered before the first item value, since a scalar may stand in the list
  // before the aggregate it uses.
  if (s_.has_aggregates) {
    for (const auto& item : s_.items) {
      if (const auto* a = std::get_if<ReturnItem::Agg>(&item.node)) {
        // Keeps SQL set earlier by set_agg_sql, and renders a repeated alias once.
        if (agg_sql_.contains(a->item.alias)) continue;
        auto call = agg_call_sql(a->item, scope_.without_outer());
        if (!call) return Err(std::move(call).error());
        agg_sql_.emplace(a->item.alias, std::move(*call));
      }
    }
    // The scope now points into this object's own table, which is one reason the class must not be
    // copied.
    scope_.outer = &agg_sql_;
  }
  // A SELECT needs at least one column, so a read that projects nothing returns the id of one
  // node. The column takes the first non-empty node name, or "a" when all nodes are unnamed.
  if (s_.items.empty()) {
    const auto named =
        std::find_if(s_.node_names.begin(), s_.node_names.end(), [](const std::string& n) { return !n.empty(); });
    out += fmt::format("{} {} AS {}\n", distinct ? "\nSELECT DISTINCT" : "\nSELECT", node_id_sql(aliases_, first_node),
                       sql_quote_ident(named != s_.node_names.end() ? *named : std::string("a")));
    return {};
  }
  // Plain DISTINCT compares raw column values; when these items need comparing by key, the keyword
  // is dropped and the flag makes group_by_sql write the keys. An aggregating read is excluded
  // because its GROUP BY is already taken by the grouping keys.
  if (distinct && !s_.has_aggregates && distinct_needs_group_keys(s_.items)) {
    distinct = false;
    distinct_by_keys_ = true;
  }
  out += distinct ? "\nSELECT DISTINCT\n" : "\nSELECT\n";
  auto lines = select_item_sql(
      s_.items, [&](const ReturnItem& item) { return projected_here(item); },
      [&](const ReturnItem& item) { return item_value(item); });
  if (!lines) return Err(std::move(lines).error());
  if (!lines->empty()) out += "    " + join_sql(*lines, ",\n    ");
  out += "\n";
  return {};
}

Status<QueryError> ReadProjection::group_by_sql(std::string& out) {
  if (distinct_by_keys_) {
    // DISTINCT as Cypher compares: by the items' keys.
    auto keys = distinct_item_keys(s_.items, [&](const ReturnItem& item) { return item_value(item); });
    if (!keys) return Err(std::move(keys).error());
    out += "\nGROUP BY " + join_sql(*keys, ", ") + "\n";
    return {};
  }
  if (!s_.has_aggregates) return {};
  std::vector<std::string> keys;
  for (const auto& item : s_.items) {
    // A hidden ORDER BY key depends on the projected items: grouped by, it
    // would only lose the one row of an aggregate over no rows.
    if (!is_visible_item_alias(return_item_alias(item))) continue;
    // Three outcomes: a text is the key itself, an empty text asks for the item's projected value
    // as the key, and none means the item does not group. A node groups by its id alone, which is
    // shorter than its JSON value and tells the rows apart just as well.
    std::optional<std::string> key = std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Node& n) -> std::optional<std::string> { return node_id_sql(aliases_, n.var); },
            [&](const ReturnItem::NodeId& n) -> std::optional<std::string> { return node_id_sql(aliases_, n.var); },
            [&](const ReturnItem::NodeProperty&) -> std::optional<std::string> {
              return group_key_value_sql(item_property_value_sql(ctx_, s_, item, carried_, aliases_));
            },
            [&](const ReturnItem::EdgeProperty&) -> std::optional<std::string> {
              return group_key_value_sql(item_property_value_sql(ctx_, s_, item, carried_, aliases_));
            },
            [&](const ReturnItem::Edge& e) -> std::optional<std::string> { return fmt::format("e{}.id", e.var); },
            [&](const ReturnItem::EdgeId& e) -> std::optional<std::string> { return fmt::format("e{}.id", e.var); },
            [&](const ReturnItem::EdgeType& e) -> std::optional<std::string> { return fmt::format("e{}t.type", e.var); },
            [&](const ReturnItem::PathLength&) -> std::optional<std::string> { return std::string(); },
            [&](const ReturnItem::Scalar& sc) -> std::optional<std::string> {
              // Computed from the finished groups, so it cannot help to form them.
              if (sc.phase == ScalarPhase::PostAgg) return std::nullopt;
              return std::string();
            },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        item.node);
    if (!key) continue;
    if (key->empty()) {
      // Expression keys: the same SQL as the projected value; a value of any
      // kind groups as Cypher compares it.
      auto value = item_value(item);
      if (!value) return Err(std::move(value).error());
      // A scalar can hold a value of any kind and gets the comparison wrapper; a path length is
      // used as it stands.
      key = std::holds_alternative<ReturnItem::Scalar>(item.node) ? group_key_value_sql(*value) : std::move(*value);
    }
    keys.push_back(group_key_sql(*key));
  }
  // Without keys the clause is omitted and SQL treats all rows as one group, so an aggregate over
  // no rows still yields its one row.
  if (!keys.empty()) out += "\nGROUP BY " + join_sql(keys, ", ") + "\n";
  return {};
}

}  // namespace nuxo::core
