/*
 * Builds the outer SELECT over the CTEs cart_0, cart_1 and so on, for a MATCH made of unconnected
 * single nodes. The constructor maps each node to its component's id column, and item_value()
 * turns a returned item into SQL through that map. write() begins with select_list(), which writes
 * the aggregate calls into agg_sql_ and decides distinct_by_keys_; group_by() reads both later, so
 * it cannot run first. The text gathers in out_ clause by clause, in SQL order.
 */
#include "core/backends/default/sql/cartesian_read_sql.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/agg_call_sql.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/read_expr_scope.h"
#include "core/backends/default/sql/read_final_select.h"
#include "core/backends/default/sql/read_property_joins.h"
#include "core/backends/default/sql/read_segment_analysis.h"
#include "core/backends/default/sql/scalar_expr_sql.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using Text = Result<std::string, QueryError>;

// For one use in place: scope_.outer comes to point at this object's own agg_sql_, so a copy would
// still point into the first object.
class CartesianRead {
 public:
  CartesianRead(const EmitterContext& ctx, std::span<const CartesianComponent> components, const ReadSegment& segment)
      : ctx_(ctx), components_(components), s_(segment), scope_(read_scope_of(segment, aliases_)) {
    for (const auto& c : components_) {
      // Node 3 in component 0 is read as column n3_id of cart_0. Every later use of a node's id
      // goes through this entry.
      aliases_.endpoint_ids.emplace(c.node, fmt::format("cart_{}.{}", c.index, cartesian_node_id_column(c.node)));
      placement_.filtered_nodes.insert(c.node);
    }
  }

  Text write() {
    // A wrapped read leaves DISTINCT and paging out of this SELECT and passes the finished text to
    // emit_read_subquery().
    const bool wrapped = needs_final_assembly(s_);
    if (auto ok = select_list(wrapped); !ok) return Err(std::move(ok).error());
    out_ += "FROM cart_0";
    // Names are counted by position here, while the id columns use each component's `index`. The
    // indexes must therefore run from 0 without gaps, and at least one component must exist.
    for (std::size_t i = 1; i < components_.size(); ++i) out_ += fmt::format(" CROSS JOIN cart_{}", i);
    out_ += "\n";
    property_joins();
    agg_property_joins_sql(ctx_, out_, s_, aliases_);
    // The components applied their nodes' own filters; the WHERE keeps the
    // global filter alone.
    if (auto ok = deferred_filter_where_sql(ctx_, out_, s_, placement_, aliases_); !ok) return Err(std::move(ok).error());
    if (auto ok = group_by(); !ok) return Err(std::move(ok).error());
    if (wrapped) return emit_read_subquery(out_, s_);
    auto paging = skip_limit_sql(s_.skip, s_.limit);
    if (!paging) return paging;
    return out_ + *paging;
  }

 private:
  std::optional<std::size_t> component_of(std::int64_t node) const {
    const auto it = std::find_if(components_.begin(), components_.end(),
                                 [&](const CartesianComponent& c) { return c.node == node; });
    if (it == components_.end()) return std::nullopt;
    return it->index;
  }

  Text id_of(std::int64_t node) const {
    if (!component_of(node)) return Err(internal_error("var not found in any component"));
    return aliases_.endpoint_ids.at(node);
  }

  // The first items whose property rows are joined; the rest read sub-selects.
  bool joined(const ReturnItem& item) const {
    std::size_t before = 0;
    for (const auto& other : s_.items) {
      // Items are compared by address, so `item` must be an element of s_.items; for a copy the
      // result is false. Only node properties are counted, so other items in between do not use up
      // the limit.
      if (&other == &item) return before < kMaxJoinedItemProperties;
      if (std::holds_alternative<ReturnItem::NodeProperty>(other.node)) ++before;
    }
    return false;
  }

  void property_joins() {
    for (const auto& item : s_.items) {
      const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node);
      if (p == nullptr || !joined(item)) continue;
      // The key test stands in the ON clause, so a node without this property keeps its row with
      // nulls; in a WHERE it would drop the row. The join name must be built just as in
      // item_value().
      out_ += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1} AND {0}.key_id = {2}\n",
                          cartesian_join_name("np_", p->alias), aliases_.endpoint_ids.at(p->var),
                          key_id_const_sql(ctx_, p->key));
    }
  }

  Text item_value(const ReturnItem& item) {
    const auto no_relationships = [&]() -> Text {
      return Err(internal_error(fmt::format("cartesian read: item {} reads a relationship or path",
                                            return_item_alias(item))));
    };
    return std::visit(
        ql::Overloaded{
            [&](const ReturnItem::Node& n) -> Text {
              const auto i = component_of(n.var);
              if (!i) return Err(internal_error("var not found in any component"));
              return fmt::format("cart_{}.{}", *i, cartesian_node_column(n.var));
            },
            [&](const ReturnItem::NodeId& n) { return id_of(n.var); },
            [&](const ReturnItem::NodeProperty& p) -> Text {
              auto id = id_of(p.var);
              if (!id) return id;
              // Reads the row that property_joins() adds for this item. Both ask joined(), so an
              // item past the limit gets a sub-select and no join.
              if (joined(item)) return value_col_sql(cartesian_join_name("np_", p.alias));
              return node_prop_value_sql(*id, key_id_const_sql(ctx_, p.key));
            },
            [&](const ReturnItem::Scalar& sc) {
              // agg_sql_ has entries only once select_list() has written the aggregate calls, so
              // this test picks the form of expression that goes with them.
              return agg_sql_.empty() ? scalar_expr_sql(sc.expr, scope_) : scalar_expr_sql_inner(sc.expr, scope_);
            },
            [&](const ReturnItem::Agg& a) -> Text {
              if (auto it = agg_sql_.find(a.item.alias); it != agg_sql_.end()) return it->second;
              return agg_call_sql(a.item, scope_.without_outer());
            },
            [&](const auto&) { return no_relationships(); },
        },
        item.node);
  }

  // Post-aggregation items of an aggregating read are computed over "__proj".
  bool projected_here(const ReturnItem& item) const {
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    return !(s_.has_aggregates && scalar != nullptr && scalar->phase == ScalarPhase::PostAgg);
  }

  Status<QueryError> select_list(bool wrapped) {
    // All aggregate calls are written before any item, so that item_value() finds them by alias
    // wherever they stand in the list.
    if (s_.has_aggregates) {
      for (const auto& item : s_.items) {
        if (const auto* a = std::get_if<ReturnItem::Agg>(&item.node)) {
          auto call = agg_call_sql(a->item, scope_.without_outer());
          if (!call) return Err(std::move(call).error());
          agg_sql_.emplace(a->item.alias, std::move(*call));
        }
      }
      scope_.outer = &agg_sql_;
    }
    // Grouping by keys replaces DISTINCT only in a plain read. The flag both drops the DISTINCT
    // keyword here and makes group_by() write the keys, so a read never gets both.
    distinct_by_keys_ = s_.distinct && !wrapped && !s_.has_aggregates && distinct_needs_group_keys(s_.items);
    out_ += s_.distinct && !wrapped && !distinct_by_keys_ ? "SELECT DISTINCT\n" : "SELECT\n";
    auto lines = select_item_sql(
        s_.items, [&](const ReturnItem& item) { return projected_here(item); },
        [&](const ReturnItem& item) { return item_value(item); });
    if (!lines) return Err(std::move(lines).error());
    // A SELECT needs at least one column, and the list is empty when no item is projected at this
    // level.
    if (lines->empty()) lines->emplace_back("1 AS _");
    out_ += "  " + join_sql(*lines, ",\n  ") + "\n";
    return {};
  }

  // Every node, node id, node property and pre-aggregation item is a key.
  Status<QueryError> group_by() {
    if (distinct_by_keys_) {
      // DISTINCT as Cypher compares: by the items' keys.
      auto keys = distinct_item_keys(s_.items, [&](const ReturnItem& item) { return item_value(item); });
      if (!keys) return Err(std::move(keys).error());
      out_ += "GROUP BY " + join_sql(*keys, ", ") + "\n";
      return {};
    }
    if (!s_.has_aggregates) return {};
    std::vector<std::string> keys;
    for (const auto& item : s_.items) {
      // Hidden ORDER BY keys depend on the projected items.
      if (!is_visible_item_alias(return_item_alias(item))) continue;
      // Aggregates and post-aggregation scalars are not keys, since they have a value only after
      // grouping.
      const bool key = std::visit(ql::Overloaded{
                                      [](const ReturnItem::Node&) { return true; },
                                      [](const ReturnItem::NodeId&) { return true; },
                                      [](const ReturnItem::NodeProperty&) { return true; },
                                      [](const ReturnItem::Scalar& sc) { return sc.phase == ScalarPhase::PreAgg; },
                                      [](const auto&) { return false; },
                                  },
                                  item.node);
      if (!key) continue;
      // A node groups by its id, not by its value; a value groups as
      // Cypher compares it.
      const auto* node = std::get_if<ReturnItem::Node>(&item.node);
      if (node != nullptr || std::holds_alternative<ReturnItem::NodeId>(item.node)) {
        auto id = node != nullptr ? id_of(node->var) : item_value(item);
        if (!id) return Err(std::move(id).error());
        keys.push_back(group_key_sql(*id));
        continue;
      }
      auto value = item_value(item);
      if (!value) return Err(std::move(value).error());
      keys.push_back(group_key_value_sql(*value));
    }
    // Without keys the clause is left out and the whole input is one group, so a lone count still
    // returns a row, 0, when nothing matches.
    if (!keys.empty()) out_ += "GROUP BY " + join_sql(keys, ", ") + "\n";
    return {};
  }

  const EmitterContext& ctx_;
  std::span<const CartesianComponent> components_;
  const ReadSegment& s_;
  NodeAliasTable aliases_;
  ReadExprScope scope_;
  // Aggregate SQL by item alias. It is filled in select_list(), and scope_ then points to it.
  OuterBindings agg_sql_;
  SegmentFilterPlacement placement_;
  std::string out_;
  bool distinct_by_keys_ = false;  // DISTINCT written as the GROUP BY of the items' keys
};

}  // namespace

// The leading letter keeps the result a valid identifier start for an empty text or one beginning
// with a digit. Replacement goes byte by byte, so a two-byte UTF-8 letter becomes two underscores.
std::string alias_ident_fragment(std::string_view text) {
  std::string out = "a";
  out.reserve(text.size() + 1);
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// The hash is taken of the original text, in hexadecimal, because the sanitised one has lost the
// difference between "a.name" and "a_name". The prefix is not sanitised and must already fit an
// identifier.
std::string cartesian_join_name(std::string_view prefix, std::string_view text) {
  return fmt::format("{}{}_{:x}", prefix, alias_ident_fragment(text), siphash13(text));
}

std::string cartesian_node_column(std::int64_t node) { return sql_quote_ident(fmt::format("n{}", node)); }
std::string cartesian_node_id_column(std::int64_t node) { return sql_quote_ident(fmt::format("n{}_id", node)); }

// Only an item that returns the node itself counts; ids and properties are read through the id
// column.
bool cartesian_returns_node(const ReadSegment& segment, std::int64_t node) {
  return std::any_of(segment.items.begin(), segment.items.end(), [&](const ReturnItem& item) {
    const auto* n = std::get_if<ReturnItem::Node>(&item.node);
    return n != nullptr && n->var == node;
  });
}

Result<std::string, QueryError> cartesian_read_sql(const EmitterContext& ctx, std::span<const CartesianComponent> components,
                                                   const ReadSegment& segment) {
  CartesianRead read(ctx, components, segment);
  return read.write();
}

}  // namespace nuxo::core
