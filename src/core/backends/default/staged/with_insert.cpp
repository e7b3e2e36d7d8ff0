/*
 * Projects each binds row into the next block's table, one op creating that table and one filling
 * it. Items become either stored columns or hidden values that live only in the `proj` CTE, and
 * the WHERE is compiled against whichever row can answer it. A plain WITH copies its rows in input
 * order; one with DISTINCT, ORDER BY, paging or a carried path goes through further CTEs that
 * deduplicate, sort, page and renumber. The items and the WHERE must be compiled before the joins
 * are written into `proj`, since both work on the same scope.
 */
#include "core/backends/default/staged/with_insert.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_fill.h"
#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/graph_values.h"
#include "core/backends/default/staged/projection_filter_sql.h"
#include "core/backends/default/staged/runtime_refs.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

// One projected item that is stored. The alias names the value inside the CTEs and the column
// names it in the next table; the two differ for a node `n`, which is "n" in `proj` and "n__id" in
// the table.
struct WithColumn {
  std::string alias;
  // SQL over the binds row `b`, evaluated once per row in `proj`.
  std::string value;
  std::string column;
  // The type the column is declared with. It also decides whether a WHERE over projected aliases
  // treats the alias as numeric.
  BindColumnKind kind;
  bool may_hold_ref = false;  // a run-time reference to materialise before storing
  bool stored = false;        // a bound constant, in storage form
  // The kind of a node or relationship the column carries by id.
  std::optional<VarKind> entity = std::nullopt;
};

// The alias of the projected row a filter over projected aliases reads, and
// the column that keeps a filter's result for after SKIP and LIMIT.
constexpr std::string_view kProjectedRow = "__nuxo_projected_filter";
constexpr std::string_view kKeepColumn = "__keep";

// A value computed in `proj` for the WHERE, DISTINCT or ORDER BY and then dropped, such as a
// hidden sort key or a carried path.
struct HiddenProjection {
  std::string alias;
  std::string value;
};

// The declared type of a computed value where it is known.
BindColumnKind scalar_column_kind(const Stage3Schema& schema, const IRExprT& expr) {
  // Whatever cannot be typed from the expression alone falls back to a general value, which sets
  // no numeric type.
  return std::visit(
      [&](const auto& node) -> BindColumnKind {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, IRExprT::Const>) {
          // The constant 3 gives an integer column and 2.5 a float column; a string, a boolean or
          // a null gives a general one.
          if (std::holds_alternative<IntV>(node.value)) return BindColumnKind::Id;
          if (std::holds_alternative<FloatV>(node.value)) return BindColumnKind::Score;
          return BindColumnKind::Value;
        } else if constexpr (std::is_same_v<T, IRExprT::Var>) {
          // A variable takes over the kind of the binds column of that name, so a typed column
          // stays typed from block to block.
          const BindColumn* column = schema.find(node.name);
          return column != nullptr ? column->kind : BindColumnKind::Value;
        } else if constexpr (std::is_same_v<T, IRExprT::ToInteger>) {
          return BindColumnKind::Id;
        } else if constexpr (std::is_same_v<T, IRExprT::ToFloat> || std::is_same_v<T, IRExprT::Round> ||
                             std::is_same_v<T, IRExprT::VectorSimilarityCosine>) {
          return BindColumnKind::Score;
        } else if constexpr (std::is_same_v<T, IRExprT::Ceil> || std::is_same_v<T, IRExprT::Abs> ||
                             std::is_same_v<T, IRExprT::Sqrt>) {
          // The result is known to be a float column only if the operand is known to be numeric.
          // `sqrt(toInteger(x))` gives Score, while `sqrt(x)` with `x` in a Value column stays
          // Value.
          const BindColumnKind arg = scalar_column_kind(schema, *node.operand);
          return arg == BindColumnKind::EdgePath || arg == BindColumnKind::Value ? BindColumnKind::Value
                                                                                 : BindColumnKind::Score;
        } else {
          return BindColumnKind::Value;
        }
      },
      expr.node);
}

// The column an item fills in the next table. Nodes and relationships travel
// as their ids ("<alias>__id"), so that the next block reads them as graph
// variables; a hidden item keeps only its alias and value. A long constant
// list is bound, its bytes going to `blobs`.
Result<WithColumn, QueryError> with_column(const BindsProjection& scope, const ReturnItem& item,
                                           std::vector<BoundBlob>& blobs) {
  using R = Result<WithColumn, QueryError>;
  const std::string& alias = return_item_alias(item);
  // `entity` is set only when the item is the node or relationship itself. For an item that is
  // just an id it is none, so the WHERE compares the plain number.
  const auto id_column = [&](Result<std::string, QueryError> var, std::string column,
                             std::optional<VarKind> entity) -> R {
    if (!var) return Err(std::move(var).error());
    return WithColumn{alias, bind_id_col_sql(*var), std::move(column), BindColumnKind::Id, false, false, entity};
  };
  // The general case: the scope compiles the item, and the column has the alias as its name. A
  // compile error is handed back unchanged.
  const auto computed = [&](BindColumnKind kind, bool may_hold_ref) -> R {
    auto value = scope.item_value_sql(item, "WITH");
    if (!value) return Err(std::move(value).error());
    return WithColumn{alias, std::move(*value), alias, kind, may_hold_ref};
  };
  const HybridSegment& segment = scope.segment();
  return std::visit(
      ql::Overloaded{
          [&](const ReturnItem::Node& n) -> R {
            return id_column(node_var_name_at(segment, n.var, ""), alias + "__id", VarKind::Node);
          },
          [&](const ReturnItem::Edge& e) -> R {
            return id_column(edge_var_name_at(segment, e.var, ""), alias + "__id", VarKind::Edge);
          },
          [&](const ReturnItem::NodeId& n) -> R { return id_column(node_var_name_at(segment, n.var, ""), alias, std::nullopt); },
          [&](const ReturnItem::EdgeId& e) -> R { return id_column(edge_var_name_at(segment, e.var, ""), alias, std::nullopt); },
          [&](const ReturnItem::NodeProperty&) -> R { return computed(BindColumnKind::Value, true); },
          [&](const ReturnItem::EdgeProperty&) -> R { return computed(BindColumnKind::Value, true); },
          [&](const ReturnItem::EdgeType&) -> R { return computed(BindColumnKind::EdgePath, false); },
          [&](const ReturnItem::Path&) -> R { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::PathNodes&) -> R { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::PathRels&) -> R { return computed(BindColumnKind::Value, false); },
          [&](const ReturnItem::PathLength&) -> R { return computed(BindColumnKind::Id, false); },
          [&](const ReturnItem::Scalar& s) -> R {
            // The special cases come before the general compile, and the first that fits wins. A
            // scalar carried from an earlier block is read from its `__value` column and keeps
            // that suffix; it may still hold a run-time reference, hence the flag.
            if (auto carried = scope.passthrough_scalar(s.expr)) {
              return WithColumn{alias, bind_col_sql(*carried + "__value"), alias + "__value", BindColumnKind::Value,
                                true};
            }
            // The kind is kept along with the id, because the WHERE needs it to read the entity
            // rather than its id.
            if (auto entity = entity_id_expr_sql(segment, s.expr)) {
              return WithColumn{alias, std::move(entity->id), alias + "__id", BindColumnKind::Id, false, false, entity->kind};
            }
            // The constant's bytes are appended to `blobs`, which must be handed to the same op
            // that runs this SQL. The column is marked as stored so that the next table knows its
            // values are already in storage form.
            if (auto bound = bound_constant_sql(s.expr, blobs)) {
              return WithColumn{alias, std::move(*bound), alias, BindColumnKind::Value, false, true};
            }
            // The flag comes from the expression itself, so values that cannot yield a reference
            // skip the materialising step at insert time.
            return computed(scalar_column_kind(scope.schema(), s.expr), expr_may_yield_runtime_ref(s.expr));
          },
          [&](const ReturnItem::Agg&) -> R { return computed(BindColumnKind::Value, false); },
      },
      item.node);
}


// The WITH's WHERE, compiled where it can be tested. A filter that reads
// only projected aliases tests the projected row (`filtered` over `proj`),
// where numeric columns compare with SQL's own operators; any other reads
// the binds row in `proj`, an alias standing for its value.
struct WithFilter {
  std::string condition;  // empty for none
  // Tells which row the condition can be tested on: the projected one if true, the binds row `b`
  // if false. The caller must place it accordingly, as the names of one row are unknown in the
  // other.
  bool projected = false;
};

// Tries the projected row first and falls back to the binds row. With no WHERE the condition is
// empty, which callers read as nothing to filter.
Result<WithFilter, QueryError> with_filter(const BindsProjection& scope, const ProjectionFilter& filter,
                                           const std::vector<WithColumn>& columns,
                                           const std::vector<HiddenProjection>& hidden) {
  WithFilter out;
  if (std::holds_alternative<ProjectionFilter::None>(filter.node)) return out;
  // Two readings of the same aliases: `values` maps `x` to its SQL over the binds row, and
  // `projected` maps it to the column "x" of the projected row. Which one is used is settled only
  // after all aliases are known.
  ExprAliasMap values;
  ExprAliasMap projected;
  NameSet aliases;
  NameSet numeric;
  const auto add = [&](const std::string& alias, const std::string& value) {
    values.insert_or_assign(alias, value);
    projected.insert_or_assign(alias, sql_quote_ident(kProjectedRow) + "." + sql_quote_ident(alias));
    aliases.insert(alias);
  };
  for (const WithColumn& c : columns) {
    // A node or relationship column holds its id; the WHERE reads the
    // entity itself (coalesce(r, n) = r compares values, not ids).
    add(c.alias, c.entity ? entity_json_value_sql(*c.entity, c.value) : c.value);
    if (c.kind == BindColumnKind::Id || c.kind == BindColumnKind::Score || c.kind == BindColumnKind::Numeric) {
      numeric.insert(c.alias);
    } else {
      // When two items share an alias, the later one replaces the earlier in both maps, so its
      // kind must also undo an earlier numeric mark.
      numeric.erase(c.alias);
    }
  }
  for (const HiddenProjection& h : hidden) add(h.alias, h.value);
  if (filter_uses_only_aliases(filter, aliases)) {
    // The projected filter has no joins of its own to hang on, since `filtered` reads `proj`
    // alone. It is therefore compiled in a scope of its own that allows mapped names only, and the
    // joins of the real scope stay as they are.
    const BindsProjection fresh(scope.binds_table(), scope.schema(), scope.segment(), scope.context());
    const AliasedNames names(fresh, projected, AliasedNames::Rest::MappedOnly);
    auto cond = projection_filter_sql(names, &numeric, filter);
    if (!cond) return Err(std::move(cond).error());
    if (!cond->empty()) return WithFilter{std::move(*cond), true};
  }
  // Uses the caller's scope, so joins needed by graph reads in the WHERE end up in the FROM of
  // `proj`. That works only because the caller builds that text afterwards.
  const AliasedNames names(scope, values, AliasedNames::Rest::Binds);
  auto cond = projection_filter_sql(names, nullptr, filter);
  if (!cond) return Err(std::move(cond).error());
  return WithFilter{std::move(*cond), false};
}

}  // namespace

// `order_columns` matter only on the simple route. Once rows are sorted, deduplicated or paged,
// the old numbering values no longer describe their order, and the list is ignored.
Result<WithOutput, QueryError> emit_with_insert(const BindsProjection& scope,
                                                const std::vector<std::string>& order_columns) {
  const StagedProjection& projection = *scope.segment().projection;

  std::vector<WithColumn> columns;
  std::vector<HiddenProjection> hidden;
  // A carried path makes no column: its value is projected for the WHERE,
  // DISTINCT and ORDER BY, and its side table is re-keyed to the kept rows.
  std::vector<VarSlot> paths;
  std::vector<std::string> path_aliases;
  std::vector<BoundBlob> blobs;  // bound in the insert
  for (const ReturnItem& item : projection.items) {
    auto column = with_column(scope, item, blobs);
    if (!column) return Err(std::move(column).error());
    const auto* path = std::get_if<ReturnItem::Path>(&item.node);
    if (path != nullptr && !is_hidden_projection_item(item)) {
      if (std::find(paths.begin(), paths.end(), path->var) == paths.end()) paths.push_back(path->var);
      // Each alias is noted, even for a path already listed, because DISTINCT partitions by
      // aliases. This copy has to happen before the alias is moved out below.
      path_aliases.push_back(column->alias);
    }
    if (path != nullptr || is_hidden_projection_item(item)) {
      // Only the alias and the value survive for a hidden item; its column name and kind are not
      // needed, as nothing is stored.
      hidden.push_back(HiddenProjection{std::move(column->alias), std::move(column->value)});
    } else {
      columns.push_back(std::move(*column));
    }
  }
  // A WITH that projects nothing but a path would leave no column to store. The constant 1 in "_"
  // gives the table and the insert something to hold, and there is still one row per kept row.
  if (columns.empty()) columns.push_back(WithColumn{"_", "1", "_", BindColumnKind::Id});
  const bool source_row = !paths.empty();
  // A WHERE does not rule out the simple route, since dropping rows leaves the order of the rest
  // alone. A carried path does: its re-keying needs the new row number as a column, which exists
  // only in `numbered`.
  const bool simple =
      !projection.distinct && projection.order_by.empty() && !projection.skip && !projection.limit && !source_row;
  // The values the rows are numbered by pass on under their own names.
  const std::vector<std::string> keys = simple ? order_columns : std::vector<std::string>{};

  WithOutput out;
  out.next.table = next_binds_table_name(scope.binds_table());
  for (const WithColumn& c : columns) {
    // Items that share a column name give one column, with the kind of the first; column_values
    // below also takes the value of the first.
    const bool seen = std::any_of(out.next.columns.begin(), out.next.columns.end(),
                                  [&](const BindColumn& b) { return b.name == c.column; });
    if (!seen) out.next.columns.push_back(BindColumn{c.column, true, c.kind, c.stored});
  }
  if (source_row) {
    out.next.columns.push_back(BindColumn{std::string(kSourceRowColumn), true, BindColumnKind::Id});
    out.next.columns.push_back(BindColumn{std::string(kPathRowColumn), true, BindColumnKind::Id});
  }
  for (const std::string& key : keys) out.next.columns.push_back(BindColumn{key, true, BindColumnKind::Value});
  out.next.order_columns = keys;
  out.ops.push_back(Op{Op::Exec{"\n" + create_binds_table_sql(out.next.table, out.next.columns)}});

  auto paging = checked_skip_limit_sql(projection.skip, projection.limit);
  if (!paging) return Err(std::move(paging).error());

  // Has to come before the text of `proj` is put together, as compiling the WHERE against binds
  // rows may add to the joins of the scope.
  auto filter = with_filter(scope, projection.where_filter, columns, hidden);
  if (!filter) return Err(std::move(filter).error());

  // A WITH's WHERE filters what SKIP and LIMIT keep: with paging its
  // result rides along in a column and is applied after the paging.
  const bool after_paging = !filter->condition.empty() && !paging->empty();
  const std::string keep = sql_quote_ident(kKeepColumn);
  std::string row_where;
  std::string filtered;
  if (!filter->condition.empty() && filter->projected) {
    // A filter on the projected row gets its own CTE. Without paging it drops rows there; with
    // paging it only adds its result as a column and lets every row through.
    filtered = ",\nfiltered AS (\n  SELECT *" +
               (after_paging ? ",\n    (" + filter->condition + ") AS " + keep : std::string()) + "\n  FROM proj AS " +
               sql_quote_ident(kProjectedRow) +
               (after_paging ? std::string() : "\n  WHERE (" + filter->condition + ")") + "\n)";
  } else if (!filter->condition.empty() && !after_paging) {
    // A filter on binds rows is tested inside `proj`, before anything is deduplicated, sorted or
    // numbered.
    row_where = "WHERE (" + filter->condition + ")\n";
  }

  // The old row number travels through all later CTEs: it breaks ties, picks the row DISTINCT
  // keeps and locates run-time references.
  std::vector<std::string> proj{"b.__rn AS __rn0"};
  for (const WithColumn& c : columns) proj.push_back(c.value + " AS " + sql_quote_ident(c.alias));
  for (const HiddenProjection& h : hidden) proj.push_back(h.value + " AS " + sql_quote_ident(h.alias));
  for (const std::string& key : keys) proj.push_back("b." + sql_quote_ident(key) + " AS " + sql_quote_ident(key));
  // The remaining case, a binds filter with paging: the result must be computed here, as the binds
  // row is out of reach in later CTEs.
  if (after_paging && !filter->projected) proj.push_back("(" + filter->condition + ") AS " + keep);
  std::string head = "WITH\nproj AS (\n  SELECT\n    " + join_sql(proj, ",\n    ") + "\n  FROM " +
                     sql_quote_ident(scope.binds_table()) + " b\n  " + scope.joins().sql() + row_where + "\n)" +
                     filtered;
  std::vector<std::string>().swap(proj);  // its values may be long literals, now in `head`

  // A value that may be a run-time reference is stored as the full value.
  const auto column_values = [&](std::string_view src) {
    // Values are listed in the order of the next table's columns, so that each lands in its own
    // column. `src` is the CTE the final select reads from.
    std::vector<std::string> values;
    for (const BindColumn& c : out.next.columns) {
      if (c.name == kSourceRowColumn || c.name == kPathRowColumn) {
        // Old and new row number side by side, for re-keying the path side tables. The new one
        // exists only when `src` is `numbered`, which holds because paths rule out the simple
        // route.
        values.push_back(std::string(src) + "." + sql_quote_ident(c.name == kSourceRowColumn ? "__rn0" : "__rn"));
        continue;
      }
      // Numbering keys are not among the projected items, so they must be caught before the search
      // below, which expects to find a match.
      if (std::find(keys.begin(), keys.end(), c.name) != keys.end()) {
        values.push_back(std::string(src) + "." + sql_quote_ident(c.name));
        continue;
      }
      const auto first = std::find_if(columns.begin(), columns.end(), [&](const WithColumn& w) { return w.column == c.name; });
      std::string value = std::string(src) + "." + sql_quote_ident(first->alias);
      // Resolving a reference needs the old row number, so `src` has to provide "__rn0" as well.
      // Columns ending in `__id` are copied as they are.
      if (first->may_hold_ref && !c.name.ends_with("__id")) {
        value = materialize_runtime_ref_sql(scope.segment(), value, std::string(src) + ".\"__rn0\"");
      }
      values.push_back(std::move(value));
    }
    return values;
  };

  std::string source = filtered.empty() ? "proj" : "filtered";
  if (simple) {
    // The old row number leads the select, ahead of the column values, as the row number does on
    // the other route.
    std::vector<std::string> select{source + ".\"__rn0\""};
    for (std::string& v : column_values(source)) select.push_back(std::move(v));
    // The binds rows, read first (every join is a LEFT JOIN), keep their order.
    out.ops.push_back(binds_fill_exec("\n", out.next.table, out.next.columns,
                                      std::move(head) + "\nSELECT\n  " + join_sql(select, ", ") + "\nFROM " + source,
                                      BindsFill::Order::Input, scope.binds_table(), std::move(blobs)));
    if (!keys.empty()) {
      std::vector<std::string> quoted;
      for (const std::string& key : keys) quoted.push_back(sql_quote_ident(key));
      // Describes the fill just added, so it must directly follow that push: it works on the last
      // op in the list.
      describe_fill_keys(out.ops.back(), BindsFillKeys{join_sql(quoted, ", "), {}, {}, {}});
    }
    return out;
  }

  std::string ctes;
  if (projection.distinct) {
    std::vector<std::string> visible;
    // The columns to keep are spelled out, which leaves the helper column "__distinct_rn" behind.
    std::vector<std::string> kept{"p.\"__rn0\""};
    // Rows equal in Cypher ([1] and [1.0]) are one.
    for (const WithColumn& c : columns) {
      // The grouping form is used to compare and the original is what gets stored. If row 4 holds
      // [1] and row 7 holds [1.0], they fall into one partition, row 4 has the smaller old number,
      // and [1] goes on.
      visible.push_back(group_key_value_sql(sql_quote_ident(c.alias)));
      kept.push_back("p." + sql_quote_ident(c.alias));
    }
    // Rows that differ only in a carried path are distinct rows.
    for (const std::string& alias : path_aliases) visible.push_back(sql_quote_ident(alias));
    // Hidden sort keys are kept but do not take part in the partition, so ORDER BY sees the value
    // of the row that survived.
    for (const HiddenProjection& h : hidden) kept.push_back("p." + sql_quote_ident(h.alias));
    if (after_paging) kept.push_back("p." + keep);
    ctes += fill_template(
        ",\ndedup AS (\n  SELECT\n    {kept}\n  FROM (\n    SELECT\n      {s}.*,\n"
        "      ROW_NUMBER() OVER (PARTITION BY {pk} ORDER BY __rn0 ASC) AS \"__distinct_rn\"\n    FROM {s}\n"
        "  ) AS p\n  WHERE p.\"__distinct_rn\" = 1\n)",
        {{"kept", join_sql(kept, ",\n    ")}, {"s", source}, {"pk", join_sql(visible, ", ")}});
    source = "dedup";
  }
  std::vector<std::string> terms;
  if (!projection.order_by.empty()) {
    // Hides the outer `keys`, which is empty on this route. These are the sort expressions, each
    // given a column that paging and numbering can both refer to.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < projection.order_by.size(); ++i) {
      const std::string column = sql_quote_ident("__ord_key_" + std::to_string(i));
      // The name is looked up among the aliases of `source`, which includes hidden ones. The first
      // term becomes "__ord_key_0", the second "__ord_key_1".
      keys.push_back(sort_key_sql(sql_quote_ident(projection.order_by[i].name)) + " AS " + column);
      terms.push_back(column + " " + std::string(sort_direction(projection.order_by[i])));
    }
    ctes += ",\nordered AS (\n  SELECT\n    " + source + ".*,\n    " + join_sql(keys, ",\n    ") + "\n  FROM " +
            source + "\n)";
    source = "ordered";
  }
  // Rows with equal sort keys stay in their old order. Without ORDER BY this term alone decides,
  // which makes SKIP and LIMIT repeatable.
  terms.emplace_back("__rn0 ASC");
  const std::string order_by = "ORDER BY " + join_sql(terms, ", ");
  // Sort keys, hidden values and the filter flag end at `numbered`. The old row number stays,
  // because references and carried paths are still resolved by it.
  std::vector<std::string> kept{"\"__rn0\""};
  for (const WithColumn& c : columns) kept.push_back(sql_quote_ident(c.alias));
  // Numbers are given after paging and after the kept flag is applied. With `SKIP 1 LIMIT 2` over
  // a, b, c, d and a filter true for c alone, paging leaves b and c, and c is stored as row 1.
  std::vector<std::string> select{"numbered.\"__rn\""};
  for (std::string& v : column_values("numbered")) select.push_back(std::move(v));
  // The rows leave numbered by the window, in its order.
  out.ops.push_back(binds_fill_exec("\n", out.next.table, out.next.columns,
                                    head + ctes + ",\npaged AS (\n  SELECT *\n  FROM " + source + "\n  " + order_by +
                                        "\n  " + (paging->empty() ? std::string() : *paging + "\n") +
                                        "),\nnumbered AS (\n  SELECT\n    ROW_NUMBER() OVER (" + order_by +
                                        ") AS __rn,\n    " + join_sql(kept, ", ") + "\n  FROM paged\n" +
                                        (after_paging ? "  WHERE " + keep + "\n" : std::string()) + ")\nSELECT\n  " +
                                        join_sql(select, ", ") + "\nFROM numbered",
                                    BindsFill::Order::Own, {}, std::move(blobs)));
  // Placed after the fill, because the re-keys refer to the new table, whose source and path row
  // columns have values only then.
  append_carried_path_rekeys(paths, out.next.table, out.ops);
  return out;
}

}  // namespace nuxo::core
