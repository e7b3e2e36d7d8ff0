/*
 * Moves the binds rows into the next block's table through one INSERT built as a chain of CTEs:
 * `grp` groups, `proj` computes over the groups, then optional `filtered` and `ordered`, and
 * `paged` and `numbered`. group_entry sorts each projected item into a `grp` entry or a later
 * `proj` entry, and the emitter derives the columns, keys and select lists from those two lists.
 * Aliases link the stages, so every stage finds a value by the alias it got in `grp` or `proj`.
 * Expressions are compiled before the joins of their scope are turned into text, and the table is
 * created before the insert and the path re-keys.
 */
#include "core/backends/default/staged/with_aggregates.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/aggregate_items.h"
#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/projection_filter_sql.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// One value computed in `grp`.
struct GroupEntry {
  // The name of the value in `grp`, by which computed items, the WHERE, ORDER BY and the final
  // select find it.
  std::string alias;
  // SQL over a binds row `b`, or an aggregate over the rows of the group.
  std::string value;
  std::optional<std::string> column;  // none for a hidden alias
  std::optional<std::string> key;     // the GROUP BY entry; none for an aggregate
  BindColumnKind kind = BindColumnKind::Value;
};

// One value computed in `proj` from the grouped row.
struct PostEntry {
  // Borrowed from the projection's item, which must outlive the list of post entries.
  const IRExprT* expr;
  std::string alias;
  std::optional<std::string> column;
};

using EntryResult = Result<std::optional<GroupEntry>, QueryError>;

// Returns the `grp` entry of an item, or none when the item was put in `post` instead. For `WITH
// a, count(b) AS c` with a node `a`, the first entry has the column `a__id` and its id as key, and
// the second has the column `c` and no key.
EntryResult group_entry(const BindsProjection& scope, const ExprAliasMap& aggregates, const ReturnItem& item,
                        std::vector<PostEntry>& post) {
  const std::string& alias = return_item_alias(item);
  const bool hidden = is_hidden_projection_item(item);
  // A hidden item is still computed, so that ORDER BY can read it by alias, but the empty column
  // keeps it out of the next table.
  const auto column = [&](std::string name) { return hidden ? std::nullopt : std::optional<std::string>(std::move(name)); };
  const HybridSegment& segment = scope.segment();
  // The id is both the value and the key. A node projected as `n` goes to the column `n__id`,
  // while an id projected as `i` goes to `i` itself.
  const auto id_entry = [&](Result<std::string, QueryError> var, std::string name) -> EntryResult {
    if (!var) return Err(std::move(var).error());
    std::string id = bind_id_col_sql(*var);
    return GroupEntry{alias, id, column(std::move(name)), id, BindColumnKind::Id};
  };
  // A value computed per binds row and grouped by: by its value, or, for
  // the path functions, by the column it is selected as.
  const auto computed = [&](BindColumnKind kind, bool key_by_alias) -> EntryResult {
    auto value = scope.item_value_sql(item, "WITH");
    if (!value) return Err(std::move(value).error());
    // The key is built before the value is moved into the entry below; the other way round it
    // would be made from an emptied string.
    std::string key = key_by_alias ? sql_quote_ident(alias) : group_key_value_sql(*value);
    return GroupEntry{alias, std::move(*value), column(alias), std::move(key), kind};
  };
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Node& n) { return id_entry(node_var_name_at(segment, n.var, ""), alias + "__id"); },
          [&](const ReturnItem::Edge& e) { return id_entry(edge_var_name_at(segment, e.var, ""), alias + "__id"); },
          [&](const ReturnItem::NodeId& n) { return id_entry(node_var_name_at(segment, n.var, ""), alias); },
          [&](const ReturnItem::EdgeId& e) { return id_entry(edge_var_name_at(segment, e.var, ""), alias); },
          [&](const ReturnItem::NodeProperty&) { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::EdgeProperty&) { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::EdgeType&) { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::Path&) -> EntryResult {
            // A carried path is grouped by its value and makes no column.
            auto entry = computed(BindColumnKind::Value, true);
            if (entry && *entry) (*entry)->column.reset();
            return entry;
          },
          [&](const ReturnItem::PathNodes&) { return computed(BindColumnKind::Value, true); },
          [&](const ReturnItem::PathRels&) { return computed(BindColumnKind::Value, true); },
          [&](const ReturnItem::PathLength&) { return computed(BindColumnKind::Id, true); },
          [&](const ReturnItem::Scalar& s) -> EntryResult {
            // A value over aggregates is computed from the grouped row, never
            // grouped by.
            if (s.phase == ScalarPhase::PostAgg || expr_references_agg_alias(s.expr)) {
              // The caller adds nothing to `grp` for this item. For `count(x) + 1 AS d`, the count
              // would first be a value of the group, and `d` is then worked out in `proj` from it.
              post.push_back(PostEntry{&s.expr, alias, column(alias)});
              return std::optional<GroupEntry>();
            }
            // Tried before the general compile: a scalar carried from an earlier block already has
            // a `__value` column, which is read directly and passed on under the new alias, again
            // with the `__value` suffix.
            if (auto carried = scope.passthrough_scalar(s.expr)) {
              std::string value = bind_col_sql(*carried + "__value");
              return GroupEntry{alias, value, column(alias + "__value"), group_key_value_sql(value),
                                BindColumnKind::Value};
            }
            // An expression that stands for a node or relationship is grouped by its bare id and
            // travels as `<alias>__id`, like a plain node or edge item.
            if (auto entity = entity_id_expr_sql(segment, s.expr)) {
              return GroupEntry{alias, entity->id, column(alias + "__id"), entity->id, BindColumnKind::Id};
            }
            const AliasedNames names(scope, aggregates, AliasedNames::Rest::Binds);
            auto value = names.expr_sql(s.expr);
            if (!value) return Err(std::move(value).error());
            // A hidden ORDER BY key depends on the projected items: grouped
            // by, it would only lose the one row of an aggregate over no rows.
            std::optional<std::string> key;
            if (!hidden) key = group_key_value_sql(*value);
            return GroupEntry{alias, *value, column(alias), std::move(key), BindColumnKind::Value};
          },
          [&](const ReturnItem::Agg& a) -> EntryResult {
            // The aggregate's SQL was compiled before the items were visited, so this is a lookup
            // by alias. Having no key keeps it out of GROUP BY, where an aggregate is not allowed.
            const auto it = aggregates.find(a.item.alias);
            if (it == aggregates.end()) return Err(internal_error(std::string(msg::kWithAggMissingAlias)));
            // A count is an integer and gets the integer column kind; other aggregates may yield
            // other types and stay general values.
            const BindColumnKind kind = a.item.kind == AggKind::Count ? BindColumnKind::Id : BindColumnKind::Value;
            return GroupEntry{alias, it->second, column(alias), std::nullopt, kind};
          },
      },
      item.node);
}

}  // namespace

// Fails without returning any op if an item, the paging or the WHERE cannot be compiled. On
// success the ops are the table's creation, the insert and the path re-keys, in the order they
// must run.
Result<WithOutput, QueryError> emit_with_aggregates_insert(const BindsProjection& scope) {
  const StagedProjection& projection = *scope.segment().projection;
  auto aggregates = aggregate_sql_by_alias(scope, projection.items, AggregateClause::With);
  if (!aggregates) return Err(std::move(aggregates).error());
  if (aggregates->empty()) return Err(msg::stage5_shape(msg::kWithAggNone));

  // This entry must stay first, since the WHERE below takes the row number from groups.front(). A
  // group made of the old rows 3, 5 and 9 gets 3. If no item gives a key, SQL still makes one
  // group from no rows, and the minimum is then null.
  std::vector<GroupEntry> groups{GroupEntry{"__rn0", "MIN(b.__rn)", std::nullopt, std::nullopt, BindColumnKind::Id}};
  std::vector<PostEntry> post;
  for (const ReturnItem& item : projection.items) {
    // Also appends to `post` as a side effect, so both lists keep the order of the items.
    auto entry = group_entry(scope, *aggregates, item, post);
    if (!entry) return Err(std::move(entry).error());
    if (*entry) groups.push_back(std::move(**entry));
  }

  // The next table: grouped columns, then the values over them, each name once.
  WithOutput out;
  out.next.table = next_binds_table_name(scope.binds_table());
  const auto add_column = [&](const std::string& name, BindColumnKind kind) {
    // A repeated name keeps its first column and that column's kind. The final select also looks
    // for the first entry of a name, so type and value come from the same entry.
    const bool seen = std::any_of(out.next.columns.begin(), out.next.columns.end(),
                                  [&](const BindColumn& c) { return c.name == name; });
    if (!seen) out.next.columns.push_back(BindColumn{name, true, kind});
  };
  // Grouped columns go before computed ones, matching the search order of the final select when a
  // name occurs in both lists.
  for (const GroupEntry& g : groups) {
    if (g.column) add_column(*g.column, g.kind);
  }
  for (const PostEntry& p : post) {
    if (p.column) add_column(*p.column, BindColumnKind::Value);
  }
  // The paths carried: each group keeps the path of its first binds row.
  std::vector<VarSlot> paths;
  for (const ReturnItem& item : projection.items) {
    const auto* path = std::get_if<ReturnItem::Path>(&item.node);
    if (path == nullptr || is_hidden_projection_item(item)) continue;
    // One path projected under two aliases is carried once, because the side table is re-keyed per
    // path variable and not per alias.
    if (std::find(paths.begin(), paths.end(), path->var) == paths.end()) paths.push_back(path->var);
  }
  if (!paths.empty()) {
    add_column(std::string(kSourceRowColumn), BindColumnKind::Id);
    add_column(std::string(kPathRowColumn), BindColumnKind::Id);
  }
  out.ops.push_back(Op{Op::Exec{"\n" + create_binds_table_sql(out.next.table, out.next.columns)}});

  std::vector<std::string> grp_list;
  std::vector<std::string> keys;
  for (const GroupEntry& g : groups) {
    grp_list.push_back(g.value + " AS " + sql_quote_ident(g.alias));
    // Entries without a key are the aggregates and the hidden computed values. If no entry has
    // one, the GROUP BY clause is left out altogether.
    if (g.key) keys.push_back(group_by_key_sql(*g.key));
  }
  // The grouped row read by alias, as `grp` (later `b`) names its columns.
  ExprAliasMap grouped;
  std::vector<std::string> proj_list;
  std::vector<std::string> proj_columns;  // the columns of `proj`, as b reads them
  for (const GroupEntry& g : groups) {
    proj_list.push_back(sql_quote_ident(g.alias));
    proj_columns.push_back("b." + sql_quote_ident(g.alias));
    grouped.insert_or_assign(g.alias, sql_quote_ident(g.alias));
    // A node `n` is held in `grp` as "n" but in the next table as "n__id". Giving `proj` both
    // names lets the WHERE read this row as if it were a binds row, where the id is looked up as
    // `n__id`.
    if (g.column && g.column->ends_with("__id") && *g.column != g.alias) {
      proj_list.push_back(sql_quote_ident(g.alias) + " AS " + sql_quote_ident(*g.column));
      proj_columns.push_back("b." + sql_quote_ident(*g.column));
    }
  }
  // Only mapped aliases may be read here: `proj` selects from `grp`, where no binds row `b` is in
  // reach. The map holds the grouped entries alone, so one computed item cannot read another
  // through it.
  const AliasedNames after(scope, grouped, AliasedNames::Rest::MappedOnly);
  for (const PostEntry& p : post) {
    auto sql = after.expr_sql(*p.expr);
    if (!sql) return Err(std::move(sql).error());
    proj_list.push_back(*sql + " AS " + sql_quote_ident(p.alias));
    proj_columns.push_back("b." + sql_quote_ident(p.alias));
  }

  auto paging = checked_skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(std::move(paging).error());

  // The WHERE reads the grouped and computed row of `proj` (as `b`): its
  // aliases, and graph reads of the grouped nodes and relationships by id.
  // A group's path references read the side-table rows of its first binds
  // row, which b holds as its row number.
  std::string filtered;
  // The name of the last CTE built so far; each optional stage reads from it and then puts its own
  // name here.
  std::string source = "proj";
  bool after_paging = false;
  if (!std::holds_alternative<ProjectionFilter::None>(projection.where_filter.node)) {
    // A separate scope keeps the joins the WHERE needs apart from those of `grp`: they are written
    // in `filtered`, next to the grouped row, after the condition has been compiled.
    const BindsProjection proj_scope(scope.binds_table(), scope.schema(), scope.segment(), scope.context());
    ExprAliasMap filter_map;
    for (const GroupEntry& g : groups) filter_map.insert_or_assign(g.alias, bind_col_sql(g.alias));
    for (const PostEntry& p : post) filter_map.insert_or_assign(p.alias, bind_col_sql(p.alias));
    const AliasedNames names(proj_scope, filter_map, AliasedNames::Rest::Binds);
    auto cond = projection_filter_sql(names, nullptr, projection.where_filter);
    if (!cond) return Err(std::move(cond).error());
    // It filters what SKIP and LIMIT keep: with paging its result rides
    // along in a column and is applied after the paging.
    after_paging = !cond->empty() && !paging->empty();
    // The group's smallest old row number is given a second name, the usual row number column, so
    // that references made for a binds row work on this one.
    const std::string rows = "(SELECT proj.*, proj." + sql_quote_ident(groups.front().alias) + " AS " +
                             sql_quote_ident(kRowNumberColumn) + " FROM proj) b";
    // With `ORDER BY x LIMIT 3 WHERE x > 2` over groups having x from 1 to 5, paging keeps 1, 2
    // and 3 and the filter then leaves 3. Filtering first would wrongly leave 3, 4 and 5.
    if (after_paging) {
      filtered = ",\nfiltered AS (\n  SELECT " + join_sql(proj_columns, ", ") + ",\n    (" + *cond +
                 ") AS \"__keep\"\n  FROM " + rows + "\n  " + proj_scope.joins().sql() + "\n)";
      source = "filtered";
    } else if (!cond->empty()) {
      filtered = ",\nfiltered AS (\n  SELECT " + join_sql(proj_columns, ", ") + "\n  FROM " + rows + "\n  " +
                 proj_scope.joins().sql() + "\n  WHERE " + *cond + "\n\n)";
      source = "filtered";
    }
  }

  std::string ordered;
  std::vector<std::string> terms;
  if (!projection.order_by.empty()) {
    std::vector<std::string> sort_keys;
    for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
      const std::string column = sql_quote_ident("__ord_key_" + std::to_string(i));
      // Sort keys become columns of their own, so that paging and numbering can both name them
      // without repeating the expression. ORDER BY items are read by alias from `source`, which is
      // why hidden ones must pass through `proj`.
      sort_keys.push_back(sort_key_sql(sql_quote_ident(projection.order_by[i].name)) + " AS " + column);
      terms.push_back(column + " " + std::string(sort_direction(projection.order_by[i])));
    }
    ordered = ",\nordered AS (\n  SELECT\n    " + source + ".*,\n    " + join_sql(sort_keys, ",\n    ") +
              "\n  FROM " + source + "\n)";
    source = "ordered";
  }
  // The last term settles ties by the group's first old row; without ORDER BY it is the whole
  // order.
  terms.emplace_back("\"__rn0\"");
  // The same text orders `paged` and the ROW_NUMBER window, so the numbers follow the order in
  // which rows were paged.
  const std::string order_by = "ORDER BY " + join_sql(terms, ", ");

  // Each column is filled from the first entry that names it, by alias.
  std::vector<std::string> cols{sql_quote_ident(kRowNumberColumn)};
  // Runs parallel to `cols`: whatever is added to one needs its partner at the same position in
  // the other.
  std::vector<std::string> select{sql_quote_ident(kRowNumberColumn)};
  for (const BindColumn& c : out.next.columns) {
    cols.push_back(sql_quote_ident(c.name));
    if (c.name == kSourceRowColumn || c.name == kPathRowColumn) {
      // The source row is the old number of the group's first row and the path row is the new
      // number, which together map old path rows to new ones.
      select.push_back(sql_quote_ident(c.name == kSourceRowColumn ? "__rn0" : kRowNumberColumn));
      continue;
    }
    // A hidden entry has no column and so cannot match a name here.
    const auto g = std::find_if(groups.begin(), groups.end(), [&](const GroupEntry& e) { return e.column == c.name; });
    if (g != groups.end()) {
      select.push_back(sql_quote_ident(g->alias));
      continue;
    }
    // No check for a miss: a column that is neither a path column nor grouped was added from
    // `post` above, so the search finds it.
    const auto p = std::find_if(post.begin(), post.end(), [&](const PostEntry& e) { return e.column == c.name; });
    select.push_back(sql_quote_ident(p->alias));
  }

  // In `numbered` the WHERE on the kept flag runs before the window function, so the surviving
  // rows are numbered from 1 without gaps. `paged` selects every column, which carries the flag
  // and the sort keys that far.
  out.ops.push_back(Op{Op::Exec{fill_template(
      "\nINSERT INTO {t}({cols})\nWITH\ngrp AS (\n  SELECT\n    {grp}\n  FROM {binds} b\n  {joins}\n"
      "  {group_by}\n),\nproj AS (\n  SELECT\n    {proj}\n  FROM grp\n){filtered}{ordered},\npaged AS (\n"
      "  SELECT *\n  FROM {source}\n  {order_by}\n  {paging}\n),\nnumbered AS (\n  SELECT\n"
      "    ROW_NUMBER() OVER ({order_by}) AS \"__rn\",\n    *\n  FROM paged\n{keep})\nSELECT\n  {select}\nFROM numbered\n;\n",
      {{"t", sql_quote_ident(out.next.table)},
       {"cols", join_sql(cols, ", ")},
       {"grp", join_sql(grp_list, ",\n    ")},
       {"binds", sql_quote_ident(scope.binds_table())},
       {"joins", scope.joins().sql()},
       {"group_by", keys.empty() ? std::string() : "GROUP BY " + join_sql(keys, ", ") + "\n"},
       {"proj", join_sql(proj_list, ",\n    ")},
       {"filtered", filtered},
       {"ordered", ordered},
       {"source", source},
       {"order_by", order_by},
       {"paging", paging->empty() ? std::string() : *paging + "\n"},
       {"keep", after_paging ? "  WHERE \"__keep\"\n" : ""},
       {"select", join_sql(select, ", ")}})}});
  // The re-keys work against the new table and so must follow the insert that fills it.
  append_carried_path_rekeys(paths, out.next.table, out.ops);
  return out;
}

}  // namespace nuxo::core
