/*
 * Writes the LEFT JOINs that bring property rows into a read segment's main SELECT, and the WHERE
 * clause of the filters no CTE has taken over. For projected items, one function writes the joins
 * and another the value expressions; they must agree on which items are joined, so both use the
 * same test and the same limit. For deferred filters, the collect functions first walk the filter
 * trees and gather the distinct properties read, then deferred_filter_where_sql turns each into a
 * join or a sub-select and renders the conditions against that table. All text is appended to the
 * caller's string, joins before WHERE.
 */
#include "core/backends/default/sql/read_property_joins.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/existential_where_sql.h"
#include "core/backends/default/sql/generated_names.h"
#include "core/backends/default/sql/global_filter_context.h"
#include "core/backends/default/sql/global_pred_sql.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/backends/default/sql/node_filter_cte_sql.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/engine/ir/expr_children.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using OI = IROperandIdT;
using GI = GraphRef<VarSlot>;

// Records one property read after checking that its variable belongs to the segment. An unknown
// variable is an internal error, since a join on it would name a table the SELECT does not have.
// `graph` affects only the wording of that error.
Status<QueryError> add_prop(VarKind kind, VarSlot var, const std::string& key, const std::set<VarSlot>& nodes,
                            const std::set<VarSlot>& rels, GfPropRefs& refs, bool graph) {
  const bool node = kind == VarKind::Node;
  if (!(node ? nodes : rels).contains(var)) return Err(internal_error(msg::gf_ref_not_in_segment(graph, node, var, key)));
  refs.insert(GfPropRef{node ? 'n' : 'e', var, key});
  return {};
}

// The key test stands in the ON clause, not in WHERE: a node without the property keeps its row
// and reads NULL, where a WHERE test would drop the row.
std::string node_prop_join(std::string_view alias, std::string_view node_id, std::string_view key_sql) {
  return fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1} AND {0}.key_id = {2}\n", alias, node_id,
                     key_sql);
}

// Relationships are addressed directly as "e{rel}", so relationship 2 joins on e2.id; unlike nodes
// they need no alias table.
std::string edge_prop_join(std::string_view alias, std::int64_t rel, std::string_view key_sql) {
  return fmt::format("LEFT JOIN edge_property {0} ON {0}.edge_id = e{1}.id AND {0}.key_id = {2}\n", alias, rel,
                     key_sql);
}

// The deferred filters: the global filter, then the unplaced node and
// relationship filters.
std::vector<const IRFilterIdT*> deferred_filters(const ReadSegment& segment, const SegmentFilterPlacement& placement) {
  // The pointers lead into the segment, which must outlive the list. Their order is also the order
  // of the conditions in WHERE.
  std::vector<const IRFilterIdT*> out;
  if (segment.global_filter) out.push_back(&*segment.global_filter);
  for (const auto& node : segment.nodes) {
    if (node.filter && !placement.filtered_nodes.contains(node.number)) out.push_back(&*node.filter);
  }
  for (const auto& rel : segment.rels) {
    if (rel.filter && !placement.filtered_rels.contains(rel.number)) out.push_back(&*rel.filter);
  }
  return out;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

}  // namespace

// Walks the whole expression under the recursion guard, so deep nesting does not depend on the
// plain call stack alone. Of the graph references only property reads are recorded; ids and type
// names need no property row.
Status<QueryError> collect_gf_prop_refs_expr(const IRExprIdT& expr, const std::set<VarSlot>& nodes,
                                             const std::set<VarSlot>& rels, GfPropRefs& refs) {
  return ql::guarded_recursion([&]() -> Status<QueryError> {
    if (const auto* g = std::get_if<IRExprIdT::Graph>(&expr.node)) {
      if (const auto* p = std::get_if<GI::Prop>(&g->ref.node)) {
        if (auto ok = add_prop(p->kind, p->var, p->key, nodes, rels, refs, true); !ok) return ok;
      }
    } else if (const auto* f = std::get_if<IRExprIdT::RowField>(&expr.node)) {
      // A row field belongs to no graph variable, hence the fixed variable number 0.
      refs.insert(GfPropRef{'r', 0, f->field.value_or("")});
    }
    Status<QueryError> status;
    for_each_child(expr, [&](const IRExprIdT& child) {
      // The child visitor cannot be stopped, so after the first error the remaining children are
      // skipped by this test and that error is the one returned.
      if (status) status = collect_gf_prop_refs_expr(child, nodes, rels, refs);
    });
    return status;
  });
}

// Constants and bound columns read nothing from the graph and add no reference.
Status<QueryError> collect_gf_prop_refs(const IROperandIdT& operand, const std::set<VarSlot>& nodes,
                                        const std::set<VarSlot>& rels, GfPropRefs& refs) {
  return std::visit(
      ql::Overloaded{
          [&](const OI::Prop& p) { return add_prop(p.kind, p.var, p.key, nodes, rels, refs, false); },
          [&](const OI::RowField& f) -> Status<QueryError> {
            refs.insert(GfPropRef{'r', 0, f.field.value_or("")});
            return {};
          },
          [&](const OI::Label& l) -> Status<QueryError> {
            // Label tests refer to nodes only, so the variable is looked up among the nodes alone.
            if (!nodes.contains(l.var)) return Err(internal_error(msg::gf_label_not_in_segment(l.var, l.label)));
            refs.insert(GfPropRef{'l', l.var, l.label});
            return {};
          },
          [&](const OI::Expr& e) { return collect_gf_prop_refs_expr(e.expr, nodes, rels, refs); },
          [](const OI::Const&) -> Status<QueryError> { return {}; },
          [](const OI::BindCol&) -> Status<QueryError> { return {}; },
      },
      operand.node);
}

// Collects from both sides of every comparison under AND, OR and NOT. The two EXISTS forms add
// nothing, so properties read inside them get no join in the outer SELECT.
Status<QueryError> collect_gf_prop_refs_pred(const IRFilterIdT& filter, const std::set<VarSlot>& nodes,
                                             const std::set<VarSlot>& rels, GfPropRefs& refs) {
  return ql::guarded_recursion([&]() -> Status<QueryError> {
    const auto all = [&](const std::vector<IRFilterIdT>& children) -> Status<QueryError> {
      for (const auto& c : children) {
        if (auto ok = collect_gf_prop_refs_pred(c, nodes, rels, refs); !ok) return ok;
      }
      return {};
    };
    return std::visit(
        ql::Overloaded{
            [&](const IRFilterIdT::Pred& p) -> Status<QueryError> {
              if (auto ok = collect_gf_prop_refs(p.predicate.lhs, nodes, rels, refs); !ok) return ok;
              if (p.predicate.rhs) return collect_gf_prop_refs(*p.predicate.rhs, nodes, rels, refs);
              return {};
            },
            [&](const IRFilterIdT::And& a) { return all(a.children); },
            [&](const IRFilterIdT::Or& o) { return all(o.children); },
            [&](const IRFilterIdT::Not& n) { return collect_gf_prop_refs_pred(*n.child, nodes, rels, refs); },
            [](const IRFilterIdT::ExistsPattern&) -> Status<QueryError> { return {}; },
            [](const IRFilterIdT::ExistsSubquery&) -> Status<QueryError> { return {}; },
        },
        filter.node);
  });
}

// The alias depends only on the item's kind and its output alias. The join and the value
// expression can therefore derive it separately and still meet, and a repeated item names the same
// row.
std::string item_property_alias(const ReturnItem& item) {
  const std::string_view prefix = std::holds_alternative<ReturnItem::EdgeProperty>(item.node) ? "ep_" : "np_";
  return gf_alias(prefix, return_item_alias(item));
}

namespace {

// The candidate CTE carries the value of a single key. If it scans by "age", the item n.age is
// carried while n.name on the same node still needs its own row.
bool carried(const ReturnItem::NodeProperty& p, const CarriedKeys& keys) {
  const auto it = keys.find(p.var);
  return it != keys.end() && it->second.scan.key == p.key;
}

// A NodeProperty or EdgeProperty item whose row the SELECT joins.
bool joins_own_row(const ReturnItem& item, const CarriedKeys& keys) {
  if (const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node)) return !carried(*p, keys);
  return std::holds_alternative<ReturnItem::EdgeProperty>(item.node);
}

// Whether `item` is one of the first kMaxJoinedItemProperties items that
// join their row (items are told apart by alias; a repeated item, one alias,
// joins one row).
bool joined_item(const ReadSegment& segment, const ReturnItem& item, const CarriedKeys& keys) {
  // Counts the distinct joining aliases that come before the first occurrence of this one. With 33
  // different aliases the last finds 32 before it, and 32 < 32 fails, so it is read by a
  // sub-select. In a list a, b, a both occurrences of a find none before them.
  // item_property_joins_sql must admit exactly the same items, or a value would name a row that
  // was never joined.
  const std::string alias = return_item_alias(item);
  std::set<std::string> before;
  for (const auto& other : segment.items) {
    if (!joins_own_row(other, keys)) continue;
    if (return_item_alias(other) == alias) break;
    before.insert(return_item_alias(other));
  }
  return before.size() < kMaxJoinedItemProperties;
}

}  // namespace

// Expects a property item: for another kind it would return a column of an alias that nothing
// joins.
std::string item_property_value_sql(const EmitterContext& ctx, const ReadSegment& segment, const ReturnItem& item,
                                    const CarriedKeys& keys, NodeAliasTable& aliases) {
  if (const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node)) {
    // The value is a column of the node's own table in the FROM clause, so no property row is
    // touched.
    if (carried(*p, keys)) return value_col_sql(table_alias_for(aliases, p->var));
    if (!joined_item(segment, item, keys)) {
      return node_prop_value_sql(node_id_sql(aliases, p->var), key_id_const_sql(ctx, p->key));
    }
  } else if (const auto* e = std::get_if<ReturnItem::EdgeProperty>(&item.node)) {
    if (!joined_item(segment, item, keys)) {
      return edge_prop_value_sql(fmt::format("e{}.id", e->var), key_id_const_sql(ctx, e->key));
    }
  }
  return value_col_sql(item_property_alias(item));
}

// Appends one join per distinct alias until the limit is reached, in item order, which is the
// order joined_item counts in. Carried items take no place in the count.
void item_property_joins_sql(const EmitterContext& ctx, std::string& out, const ReadSegment& segment,
                             const CarriedKeys& carried_keys, NodeAliasTable& aliases) {
  std::set<std::string> joined;
  for (const auto& item : segment.items) {
    if (!joins_own_row(item, carried_keys) || joined.contains(return_item_alias(item))) continue;
    if (joined.size() >= kMaxJoinedItemProperties) continue;
    joined.insert(return_item_alias(item));
    if (const auto* p = std::get_if<ReturnItem::NodeProperty>(&item.node)) {
      out += node_prop_join(item_property_alias(item), node_id_sql(aliases, p->var), key_id_const_sql(ctx, p->key));
    } else if (const auto* e = std::get_if<ReturnItem::EdgeProperty>(&item.node)) {
      out += edge_prop_join(item_property_alias(item), e->var, key_id_const_sql(ctx, e->key));
    }
  }
  // Aggregate arguments are joined in addition and are not counted against the item limit.
  agg_property_joins_sql(ctx, out, segment, aliases);
}

// Joins a row for each aggregate whose argument is a node or relationship property; other
// arguments need none. The alias comes from the aggregate's own alias, so two aggregates over the
// same property join two separate rows.
void agg_property_joins_sql(const EmitterContext& ctx, std::string& out, const ReadSegment& segment,
                            NodeAliasTable& aliases) {
  for (const auto& item : segment.items) {
    const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
    if (agg == nullptr) continue;
    const auto* p = std::get_if<AggArg::NodeProp>(&agg->item.arg.node);
    const auto* e = std::get_if<AggArg::EdgeProp>(&agg->item.arg.node);
    if (p == nullptr && e == nullptr) continue;
    const std::string alias = gf_alias("agg_", agg->item.alias);
    // The key id is looked up while the SQL is being written and goes in as a number. " AND 0"
    // makes the join condition false for every row, so the LEFT JOIN keeps the outer rows and
    // supplies NULL.
    const auto key_test = [&](const std::string& key) {
      auto id = ctx.catalog->cached_key_id(*ctx.connection, key);
      // A key the dictionary does not know matches no row (as does a failed
      // lookup): the aggregate sees NULL.
      return id && *id ? fmt::format(" AND {}.key_id = {}", alias, **id) : std::string(" AND 0");
    };
    if (p != nullptr) {
      out += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1}{2}\n", alias, node_id_sql(aliases, p->var),
                         key_test(p->key));
    } else {
      out += fmt::format("LEFT JOIN edge_property {0} ON {0}.edge_id = e{1}.id{2}\n", alias, e->var, key_test(e->key));
    }
  }
}

// `out` must already hold the FROM clause and its joins, and nothing may be joined after this
// call, because the WHERE clause ends the join list. On an error the joins written so far remain
// in `out`.
Status<QueryError> deferred_filter_where_sql(const EmitterContext& ctx, std::string& out, const ReadSegment& segment,
                                             const SegmentFilterPlacement& placement, NodeAliasTable& aliases,
                                             std::span<const std::string> leading) {
  const auto filters = deferred_filters(segment, placement);
  std::vector<std::string> conds(leading.begin(), leading.end());
  // Without deferred filters only the caller's leading conditions can make a WHERE clause.
  if (filters.empty()) {
    if (!conds.empty()) out += "WHERE " + join_sql(conds, " AND ") + "\n";
    return {};
  }
  std::set<VarSlot> nodes;
  for (const auto& node : segment.nodes) nodes.insert(node.number);
  std::set<VarSlot> rels;
  for (const auto& rel : segment.rels) rels.insert(rel.number);
  GfPropRefs refs;
  // The references of all filters are gathered before the first join is written, so a property
  // read by several filters is joined once.
  for (const auto* filter : filters) {
    if (auto ok = collect_gf_prop_refs_pred(*filter, nodes, rels, refs); !ok) return ok;
  }
  GlobalFilterJoins joins;
  for (const auto& ref : refs) {
    // Label tests and row fields were collected, and labels checked, but they have no property row
    // to join.
    if (ref.kind != 'n' && ref.kind != 'e') continue;
    const std::string key = ref.kind == 'n' ? node_prop_join_key(ref.var, ref.name) : edge_prop_join_key(ref.var, ref.name);
    if (joins.contains(key)) continue;
    const std::string key_sql = key_id_const_sql(ctx, ref.name);
    // The table counts joined rows and sub-selects alike, so once the limit is reached each later
    // property becomes a sub-select. The set is ordered by kind and 'e' sorts before 'n', so
    // relationship properties take the joined places first.
    if (joins.size() >= kMaxJoinedFilterRows) {
      joins.emplace(key, ref.kind == 'n' ? node_prop_value_sql(node_id_sql(aliases, ref.var), key_sql)
                                         : edge_prop_value_sql(fmt::format("e{}.id", ref.var), key_sql));
      continue;
    }
    // Kind, variable and key together keep the names apart: property age of node 3 gives
    // "n_v3_age" before gf_alias adds its prefix.
    const std::string alias = gf_alias("gf_", fmt::format("{}_v{}_{}", ref.kind, ref.var, ref.name));
    out += ref.kind == 'n' ? node_prop_join(alias, node_id_sql(aliases, ref.var), key_sql)
                           : edge_prop_join(alias, ref.var, key_sql);
    joins.emplace(key, value_col_sql(alias));
  }
  // The context holds pointers to the local sets and to the join table, so it must not outlive
  // this call, and the table has to be complete before the first condition is rendered.
  const GlobalFilterContext global{&nodes, &rels, &joins, segment.paths, segment.varlen, &aliases};
  const CachedDictIds ids(ctx);
  for (const auto* filter : filters) {
    auto c = global_pred_sql(*filter, global, ids);
    if (!c) return Err(std::move(c).error());
    // A filter may render to blank text; joined in as it is, it would leave an AND without an
    // operand.
    if (!blank(*c)) conds.push_back(std::move(*c));
  }
  if (!conds.empty()) out += "WHERE " + join_sql(conds, " AND ") + "\n";
  return {};
}

}  // namespace nuxo::core
