/*
 * Writes the operations that fill a block's binds table with numbered rows. emit_base_binds picks
 * the driver: a procedure, a graph pattern, UNWIND lists, or a plain carry of the seed rows. For
 * lists, build_row_parts supplies joins, CTEs and ordinals; a "__base" CTE then gathers the values
 * and sort keys, and an outer SELECT numbers its rows. The order of operations is fixed: create
 * the target, fill it, then swap it into place, because a block may read its seed rows from the
 * very table it replaces.
 */
#include "core/backends/default/staged/base_binds.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_fill.h"
#include "core/backends/default/staged/bound_row_sources.h"
#include "core/backends/default/staged/graph_base_binds.h"
#include "core/backends/default/staged/procedure_base_binds.h"
#include "core/backends/default/staged/unwind_sources.h"

namespace nuxo::core {

namespace {

// The carry SQL below also spells this alias out as a plain s, so the two must change together.
constexpr std::string_view kSeedAlias = "s";

// Text made only of blanks adds no operation.
void push_exec(std::vector<Op>& ops, std::string sql, std::vector<BoundBlob> blobs = {}) {
  if (sql.find_first_not_of(" \t\r\n") == std::string::npos) return;
  ops.push_back(Op{Op::Exec{std::move(sql), std::move(blobs)}});
}

// False for each column when there are no seed rows, which makes the carry fill the whole row with
// typed NULLs.
bool seed_has(const Stage3Context& context, std::string_view column) {
  if (!context.incoming) return false;
  return std::any_of(context.incoming->columns.begin(), context.incoming->columns.end(),
                     [&](const BindColumn& c) { return c.name == column; });
}

// Empty without a row limit, so callers can append it as it is. A limit of 5 over the key "a"
// gives ORDER BY "a" and then LIMIT 5.
std::string seed_limit_sql(const Stage3Context& context, const std::string& order_by) {
  if (!context.row_limit) return {};
  // The ORDER BY makes the kept rows the first ones in row order.
  return "ORDER BY " + order_by + "\nLIMIT " + std::to_string(*context.row_limit) + "\n";
}

// A single row, or one row per seed row in seed order.
void emit_unit_or_seed_carry(const Stage3Context& context, const Stage3Analysis& analysis, std::vector<Op>& ops) {
  const InsertTarget target = insert_target(context);
  const auto& columns = analysis.schema.columns;
  // The table, the INSERT list and the SELECT items are all built from the same schema columns in
  // the same order, which is what lines the values up with their columns.
  push_exec(ops, create_binds_table_sql(target.table, columns));
  std::vector<std::string> items;
  for (const BindColumn& column : columns) {
    const std::string quoted = sql_quote_ident(column.name);
    if (seed_has(context, column.name)) {
      items.push_back(std::string(kSeedAlias) + "." + quoted + " AS " + quoted);
    } else {
      // A column the seed lacks still needs a value in its position; the NULL is typed by the
      // column's kind.
      items.push_back(typed_null_sql(column.kind) + " AS " + quoted);
    }
  }
  // The leading comma ties the list to the row number written before it, so a schema without
  // columns leaves the row number alone and the SQL valid.
  const std::string list = items.empty() ? std::string() : ",\n  " + join_sql(items, ",\n  ");
  const std::string rn = sql_quote_ident(kRowNumberColumn);
  if (!context.incoming) {
    push_exec(ops, "\n-- Unit driver (no MATCH/UNWIND/seed): single row to drive write-only Stage4.\nINSERT INTO " +
                       sql_quote_ident(target.table) + "(" + binds_column_list_sql(columns) + ")\nSELECT\n  1 AS " +
                       rn + list + "\n;\n");
  } else {
    // Only the row numbers pass through the window; the seed's columns,
    // which may hold long values, are read once, in place.
    const std::string seed = sql_quote_ident(context.incoming->table);
    // Seed rows numbered 2, 5 and 9 come out as 1, 2 and 3, while "__src_rn" keeps the old number
    // for the join back to the seed.
    push_exec(ops, "\n-- Seed-only carry (no MATCH/UNWIND driver): renumber deterministically by seed __rn.\nINSERT INTO " +
                       sql_quote_ident(target.table) + "(" + binds_column_list_sql(columns) + ")\nSELECT\n  o." + rn +
                       " AS " + rn + list + "\nFROM (\n  SELECT\n    s." + rn + " AS \"__src_rn\",\n"
                       "    ROW_NUMBER() OVER (ORDER BY s." + rn + ") AS " + rn + "\n  FROM " + seed + " s\n) o\nJOIN " +
                       seed + " s\n  ON s." + rn + " = o.\"__src_rn\"\n;\n");
  }
  push_swap(context, target, ops);
}

// Host rows are there while the binding stage runs, not when the result
// is read.
bool reads_host_rows(const Stage3Analysis& analysis) {
  return std::any_of(analysis.unwinds.begin(), analysis.unwinds.end(),
                     [](const ClassifiedUnwind& u) { return u.kind == UnwindClass::Bound; });
}

// None for anything but an integer constant. A bound written as 2.0 or as a variable therefore
// goes to the general walk.
std::optional<std::int64_t> int_literal(const IRExprIdT& e) {
  const auto* c = std::get_if<IRExprIdT::Const>(&e.node);
  if (c == nullptr) return std::nullopt;
  const auto* i = std::get_if<IntV>(&c->value);
  return i != nullptr ? std::optional<std::int64_t>(i->value) : std::nullopt;
}

// The walk of a range() whose bounds are integer constants, with no seed
// rows: the bounds and the direction are written into the walk, which
// carries only the value and its position.
std::optional<std::string> constant_range_cte_sql(const Stage3Context& context, const IRExprIdT::Range& range,
                                                  const std::string& cte) {
  // With seed rows the walk must say which seed row an element belongs to, and this short form has
  // no column for that.
  if (context.incoming) return std::nullopt;
  const auto start = int_literal(*range.start);
  const auto end = int_literal(*range.end);
  const auto step = int_literal(*range.step);
  if (!start || !end || !step) return std::nullopt;
  const bool up = *step > 0;
  // Settles at compile time whether the walk has a first row. A step of 0 has none, and as the
  // recursion starts from that row, no walk begins that would repeat one value forever. range(5,
  // 1, 1) is empty for the other reason: it starts past its end.
  const bool rows = *step != 0 && (up ? *start <= *end : *start >= *end);
  // The recursive test looks at the next value, so the end is included but not passed: range(1,
  // 10, 4) yields 1, 5 and 9 at positions 0, 1 and 2, then stops because 13 <= 10 fails.
  return fill_template(
      "SELECT {start} AS value, 0 AS \"__ord\"\nWHERE {rows}\n\nUNION ALL\n\n"
      "SELECT value + ({step}), \"__ord\" + 1\nFROM {cte}\nWHERE value + ({step}) {cmp} {end}",
      {{"start", std::to_string(*start)},
       {"rows", rows ? "1" : "0"},
       {"step", std::to_string(*step)},
       {"cte", cte},
       {"cmp", up ? "<=" : ">="},
       {"end", std::to_string(*end)}});
}

// Each seed row starts a walk of its own, marked by "__seed_rn"; without seed rows the single walk
// is marked 1. The recursive half reads only its own rows, so the end and the step travel along as
// columns. A NULL bound, a step of 0 or a start past the end gives that seed row no elements.
std::string range_cte_sql(const Stage3Context& context, const std::string& start, const std::string& end,
                          const std::string& step, const std::string& cte) {
  const std::string seed_rn = context.incoming ? "s." + sql_quote_ident(kRowNumberColumn) : "1";
  const std::string from =
      context.incoming ? "FROM " + sql_quote_ident(context.incoming->table) + " s" : "FROM (SELECT 1) s";
  return fill_template(
      "SELECT\n  {seed} AS \"__seed_rn\",\n  0 AS \"__ord\",\n  CAST(({start}) AS INTEGER) AS value,\n"
      "  CAST(({end}) AS INTEGER) AS \"__end\",\n  CAST(({step}) AS INTEGER) AS \"__step\"\n{from}\n"
      "WHERE ({start}) IS NOT NULL\n  AND ({end}) IS NOT NULL\n  AND ({step}) IS NOT NULL\n  AND ({step}) != 0\n"
      "  AND CASE\n        WHEN ({step}) > 0 THEN ({start}) <= ({end})\n        ELSE ({start}) >= ({end})\n      END\n"
      "\nUNION ALL\n\nSELECT\n  \"__seed_rn\",\n  \"__ord\" + 1,\n  value + \"__step\",\n  \"__end\",\n  \"__step\"\n"
      "FROM {cte}\nWHERE CASE\n        WHEN \"__step\" > 0 THEN value + \"__step\" <= \"__end\"\n"
      "        ELSE value + \"__step\" >= \"__end\"\n      END",
      {{"seed", seed_rn}, {"start", start}, {"end", end}, {"step", step}, {"from", from}, {"cte", cte}});
}

}  // namespace

// A block that writes the table it also reads as its seed fills a second one, so that the seed
// rows last until the fill is done. For a table named t that is t__next, and the flag tells
// push_swap to move it into place.
InsertTarget insert_target(const Stage3Context& context) {
  if (context.incoming && context.incoming->table == context.binds_table) {
    return InsertTarget{context.binds_table + "__next", true};
  }
  return InsertTarget{context.binds_table, false};
}

// Must be pushed after the fill, which still reads the table dropped here. The drop comes before
// the rename because the new table takes over the old one's name.
void push_swap(const Stage3Context& context, const InsertTarget& target, std::vector<Op>& ops) {
  if (!target.redirected) return;
  push_exec(ops, "\nDROP TABLE " + sql_quote_ident(context.binds_table) + ";\nALTER TABLE " +
                     sql_quote_ident(target.table) + " RENAME TO " + sql_quote_ident(context.binds_table) + ";\n");
}

// Goes through the UNWINDs in the order written and gathers for each a join, an ordinal that sorts
// its rows, and the SQL that reads its element. Ordinals keep the written order even where the
// joins are regrouped. Values are assigned over earlier ones, so an UNWIND alias hides a seed
// column of the same name.
Result<RowParts, QueryError> build_row_parts(const Stage3Context& context, const Stage3Analysis& analysis,
                                             const StoredUnwindLists* stored) {
  const auto& columns = analysis.schema.columns;
  const BindsValueMap seed = seed_values(context);
  RowParts parts;
  parts.stored_lists = stored != nullptr;
  // Values the UNWIND lists read: the seed row, then literal and range
  // elements; computed lists also read the elements of earlier ones.
  BindsValueMap& values = parts.values;
  // Seed columns that the block's schema has dropped are left out, so the computed lists do not
  // find them in this map.
  for (const BindColumn& column : columns) {
    if (auto it = seed.find(column.name); it != seed.end()) values.insert_or_assign(column.name, it->second);
  }
  std::vector<DynamicUnwind> dynamic;
  for (const ClassifiedUnwind& item : analysis.unwinds) {
    const std::string u = unwind_source_alias(item.alias);
    switch (item.kind) {
      case UnwindClass::Literal:
        // When stored lists are passed, each literal alias must have its table there, as at()
        // throws on a missing key.
        parts.joins += "CROSS JOIN " +
                       (stored != nullptr ? sql_quote_ident(stored->tables.at(item.alias)) : item.literal_source) +
                       " " + u + "\n";
        parts.ordinals.push_back(u + ".ord");
        break;
      case UnwindClass::Range: {
        const auto& range = std::get<IRExprIdT::Range>(item.list->node);
        const std::string cte = sql_quote_ident("__uw_range_" + item.alias);
        if (auto constant = constant_range_cte_sql(context, range, cte)) {
          parts.ctes.push_back(Cte{"__uw_range_" + item.alias, std::move(*constant)});
        } else {
          // The bounds are resolved against the seed and not against the values gathered so far,
          // so a range does not see the elements of another list of this block.
          const BindsRowNames names(seed, analysis.scalar_vars, BindsRowReader::BindingStage);
          auto start = unwind_range_bound_sql(*range.start, names);
          if (!start) return Err(std::move(start).error());
          auto end = unwind_range_bound_sql(*range.end, names);
          if (!end) return Err(std::move(end).error());
          auto step = unwind_range_bound_sql(*range.step, names);
          if (!step) return Err(std::move(step).error());
          parts.ctes.push_back(Cte{"__uw_range_" + item.alias, range_cte_sql(context, *start, *end, *step, cte)});
        }
        // With seed rows the CTE holds the walks of all of them, and the join picks the one that
        // belongs to this row; a cross join would give each seed row the elements of the others
        // too.
        parts.range_joins += context.incoming ? "JOIN " + cte + " " + u + " ON " + u + ".\"__seed_rn\" = s.\"__rn\"\n"
                                              : "CROSS JOIN " + cte + " " + u + "\n";
        parts.ordinals.push_back(u + ".\"__ord\"");
        // One range makes the whole WITH clause recursive, as the keyword is written once for all
        // its entries.
        parts.recursive = true;
        break;
      }
      case UnwindClass::Dynamic:
        // Set aside until the other lists are known, since its SQL may read their elements. Its
        // ordinal is pushed now to hold its place among the sort keys.
        dynamic.push_back(DynamicUnwind{item.list, item.alias});
        parts.ordinals.push_back(u + ".key");
        break;
      case UnwindClass::Bound: {
        // A source without listed columns is described with an empty list instead of being
        // refused.
        auto columns_of = context.bound_columns.find(item.literal_source);
        const std::vector<std::string> none;
        const BoundRowSql bound =
            bound_row_sql(item.literal_source, columns_of == context.bound_columns.end() ? none : columns_of->second, u);
        parts.joins += bound.join;
        parts.ordinals.push_back(bound.ordinal);
        values.insert_or_assign(item.alias, bound.value);
        values.insert_or_assign(item.alias + "__value", bound.value);
        break;
      }
    }
    // Bound sources have set their values above, and dynamic ones get theirs from
    // unwind_sources_sql. An alias x is entered as both x and x__value, so a schema column of
    // either name finds the element.
    if (item.kind != UnwindClass::Dynamic && item.kind != UnwindClass::Bound) {
      values.insert_or_assign(item.alias, u + ".value");
      values.insert_or_assign(item.alias + "__value", u + ".value");
    }
  }
  // Past this check the empty id set below is used only when there is no computed list to write.
  if (!dynamic.empty() && context.ids == nullptr) return Err(internal_error("the binding stage has no dictionary ids"));
  const PlanDictionaryIds no_ids;
  const MatchFilterScope row{analysis.node_vars, analysis.rel_vars, analysis.scalar_vars, values,
                             context.ids != nullptr ? *context.ids : no_ids, {}, {}, analysis.carried_paths};
  auto dynamic_sql = unwind_sources_sql(dynamic, values, row);
  if (!dynamic_sql) return Err(std::move(dynamic_sql).error());
  for (const auto& [name, sql] : dynamic_sql->bound) values.insert_or_assign(name, sql);
  // Computed lists join last because their SQL may name the sources before them. The range joins
  // are cleared once merged, so a caller that adds both strings does not join a range twice.
  parts.joins += parts.range_joins + dynamic_sql->joins;
  parts.range_joins.clear();
  return parts;
}

// Gives each ordinal a name that the query around "__base" can sort by: two lists yield __uw_ord_0
// and __uw_ord_1, the first one changing slowest. The returned names are unquoted because
// order_keys_sql does the quoting.
std::vector<std::string> row_order_columns(const RowParts& parts, std::vector<std::string>& select) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < parts.ordinals.size(); ++i) {
    const std::string name = "__uw_ord_" + std::to_string(i);
    select.push_back(parts.ordinals[i] + " AS " + sql_quote_ident(name));
    keys.push_back(name);
  }
  return keys;
}

// The base SQL must offer, by name, each schema column, each key, "__seed_rn" when there are seed
// rows, and the seed's key columns when those do the sorting. With `keyed` set, the order must
// come down to one column, whose value becomes the row number.
void emit_base_insert(const Stage3Context& context, const Stage3Analysis& analysis, std::vector<Cte> ctes,
                      bool recursive, const std::string& base_sql, const std::vector<std::string>& keys,
                      std::string_view comment, std::vector<Op>& ops, const std::vector<std::string>& carried,
                      bool keyed) {
  const InsertTarget target = insert_target(context);
  const std::string order_by = order_keys_sql(context.incoming.has_value(), keys);
  ctes.push_back(Cte{"__base", base_sql});
  const auto is_carried = [&](const std::string& name) {
    return std::find(carried.begin(), carried.end(), name) != carried.end();
  };
  // The seed's order columns sort the seed rows as their row numbers do;
  // a range walked per seed row is found by the row number itself.
  const bool seed_keys = context.incoming && !context.incoming->order_columns.empty() && !recursive;
  // Seed rows in an order SQLite sees, or may see by their order columns,
  // are sorted one at a time, and their values ride through that sort;
  // else they are joined back after it.
  const bool rejoin = context.incoming && !context.incoming->key_ordered && !seed_keys && !carried.empty();
  std::vector<std::string> own_terms;
  // The constant 1 and repeated keys add nothing to an order: the keys 1, a, a leave just "a".
  for (const std::string& key : keys) {
    std::string term = sql_quote_ident(key);
    if (key != "1" && std::find(own_terms.begin(), own_terms.end(), term) == own_terms.end()) {
      own_terms.push_back(std::move(term));
    }
  }
  std::vector<std::string> seed_terms;
  if (seed_keys) {
    for (std::size_t i = 0; i < context.incoming->order_columns.size(); ++i) {
      seed_terms.push_back(sql_quote_ident(seed_key_column(i)));
    }
  }
  const auto with_own = [&](std::vector<std::string> terms) {
    terms.insert(terms.end(), own_terms.begin(), own_terms.end());
    return terms;
  };
  // The values the rows are numbered by, kept for the next block's seed.
  const bool carry = context.carry_order && context.incoming && !keyed && !context.row_limit;
  // The seed's terms come first, so rows from one seed row stay together and the block's own keys
  // order them within it. Two seed order columns and one own key make three terms and, when the
  // order is carried, three more table columns.
  const std::vector<std::string> row_terms =
      with_own(seed_keys ? seed_terms : std::vector<std::string>{"\"__seed_rn\""});
  // A copy, because the key columns added next belong to the stored table but not to the schema,
  // which the column loop below still walks.
  std::vector<BindColumn> columns = analysis.schema.columns;
  std::vector<std::string> row_keys;
  if (carry) {
    for (std::size_t i = 0; i < row_terms.size(); ++i) {
      const std::string name = row_key_column(i);
      row_keys.push_back(sql_quote_ident(name));
      columns.push_back(BindColumn{name, true, BindColumnKind::Value});
    }
  }
  std::vector<std::string> key_values;
  for (std::size_t i = 0; i < row_keys.size(); ++i) key_values.push_back("b0." + row_terms[i] + " AS " + row_keys[i]);

  std::vector<std::string> from_base;
  std::vector<std::string> outer;
  std::vector<std::string> riding;  // every column, read from the base row
  // The join back to the seed finds its row by this number, so it has to pass through the
  // numbering step.
  if (rejoin) from_base.emplace_back("b0.\"__seed_rn\" AS \"__seed_rn\"");
  for (const BindColumn& column : analysis.schema.columns) {
    const std::string quoted = sql_quote_ident(column.name);
    riding.push_back("b0." + quoted + " AS " + quoted);
    // A carried column stays out of the sort and is read from the rejoined seed row; the others
    // come from the numbered rows n.
    if (rejoin && is_carried(column.name)) {
      outer.push_back("s." + quoted);
      continue;
    }
    from_base.push_back("b0." + quoted + " AS " + quoted);
    outer.push_back("n." + quoted);
  }
  from_base.insert(from_base.end(), key_values.begin(), key_values.end());
  for (const std::string& key : row_keys) outer.push_back("n." + key);
  riding.insert(riding.end(), key_values.begin(), key_values.end());
  const auto numbered = [&](const std::string& row_number, const std::vector<std::string>& items,
                            const std::string& tail) {
    return "SELECT\n  " + row_number + " AS \"__rn\"" +
           (items.empty() ? std::string() : ",\n  " + join_sql(items, ",\n  ")) + "\nFROM \"__base\" b0\n" + tail;
  };
  // The key already holds the number of a keyed row, so the window and its sort are left out.
  const std::string row_number = keyed ? "b0." + order_by : "ROW_NUMBER() OVER (ORDER BY " + order_by + ")";
  std::string select = numbered(row_number, from_base, seed_limit_sql(context, order_by));
  if (rejoin) {
    // Any row limit was applied inside n, so only the rows that are kept get joined to the seed.
    select = "SELECT\n  n.\"__rn\",\n  " + join_sql(outer, ",\n  ") + "\nFROM (\n" + select + ") n\nJOIN " +
             sql_quote_ident(context.incoming->table) + " s ON s." + sql_quote_ident(kRowNumberColumn) +
             " = n.\"__seed_rn\"\n";
  }
  push_exec(ops, create_binds_table_sql(target.table, columns));
  // The rows leave numbered by the window, in its order, unless the seed's
  // columns are joined back; keyed rows leave in the order of their key.
  const BindsFill::Order order =
      rejoin ? BindsFill::Order::None : (keyed ? BindsFill::Order::Key : BindsFill::Order::Own);
  const std::string head = "\n-- " + std::string(comment) + "\n";
  const std::string with = render_with_clause(ctes, recursive);
  Op fill = binds_fill_exec(head, target.table, columns, with + select, order, {}, analysis.unwind_blobs,
                            !reads_host_rows(analysis));
  if (seed_keys || carry) {
    // What a fold may read in place of the window over the seed's row
    // numbers, which SQLite cannot know the seed rows come sorted by.
    BindsFillKeys alternatives;
    alternatives.order_columns = join_sql(row_keys, ", ");
    if (seed_keys) {
      // Sorts by the seed's order columns followed by the block's own keys, the same order as the
      // seed's row numbers give, but in terms SQLite can compare with the order the rows arrive
      // in.
      const std::string by_seed = "ROW_NUMBER() OVER (ORDER BY " + join_sql(with_own(seed_terms), ", ") + ")";
      alternatives.numbered_sql = head + with + numbered(by_seed, riding, "");
      alternatives.seed = context.incoming->table;
    }
    if (carry) {
      // The row number's place is held by NULL, and the rows are only put in the order of their
      // stored keys, with no window at all.
      alternatives.unnumbered_sql =
          head + with + numbered("NULL", riding, "ORDER BY " + alternatives.order_columns + "\n");
    }
    describe_fill_keys(fill, std::move(alternatives));
  }
  ops.push_back(std::move(fill));
  push_swap(context, target, ops);
}

namespace {

// UNWIND rows, per seed row when there are seed rows.
Status<QueryError> emit_row_source_driver(const Stage3Context& context, const Stage3Analysis& analysis,
                                          const std::vector<std::string>& order_keys, std::vector<Op>& ops) {
  const InsertTarget target = insert_target(context);
  const auto& columns = analysis.schema.columns;
  auto parts = build_row_parts(context, analysis);
  if (!parts) return Err(std::move(parts).error());
  const BindsValueMap& values = parts->values;
  std::vector<Cte> ctes = parts->ctes;
  const std::vector<std::string>& ordinals = parts->ordinals;

  std::vector<std::string> select;
  // The name is fixed: order_keys_sql sorts by "__seed_rn" first whenever there are seed rows.
  if (context.incoming) select.push_back("s." + sql_quote_ident(kRowNumberColumn) + " AS \"__seed_rn\"");
  for (const BindColumn& column : columns) {
    const std::string quoted = sql_quote_ident(column.name);
    auto it = values.find(column.name);
    // A schema column that neither the seed nor a list fills starts out as a typed NULL.
    select.push_back((it != values.end() ? it->second : typed_null_sql(column.kind)) + " AS " + quoted);
  }
  // The ordinals go in front of the caller's keys, which then only break ties. The single-list
  // numbering below relies on this too, since it takes the first key to be the list's position.
  std::vector<std::string> keys = row_order_columns(*parts, select);
  keys.insert(keys.end(), order_keys.begin(), order_keys.end());

  // Without seed rows the first source leads the loops: SQLite then steps a
  // range's walk as its rows are read instead of storing it first.
  const std::string_view cross = "CROSS JOIN ";
  // Cutting the leading words turns CROSS JOIN t u into FROM t u. Joins that begin in another way
  // are attached to a one-row table instead.
  const std::string from_joins =
      context.incoming ? "FROM " + sql_quote_ident(context.incoming->table) + " s\n" + parts->joins
      : parts->joins.starts_with(cross) ? "FROM " + parts->joins.substr(cross.size())
                                        : "FROM (SELECT 1) __one\n" + parts->joins;
  ctes.push_back(Cte{"__base", "SELECT\n  " + join_sql(select, ",\n  ") + "\n" + from_joins});
  const bool recursive = parts->recursive;

  std::vector<std::string> from_base;
  for (const BindColumn& column : columns) {
    const std::string quoted = sql_quote_ident(column.name);
    from_base.push_back("b0." + quoted + " AS " + quoted);
  }
  // Two lists of two elements sort as (0,0), (0,1), (1,0), (1,1) and are numbered 1 to 4, starting
  // with the pairs of the first seed row. A single list without seed rows just turns position 0
  // into row 1.
  const std::string order_by = order_keys_sql(context.incoming.has_value(), keys);
  // One list and no seed rows: the positions 0, 1, ... are the row order,
  // and the row number follows from them without a sort.
  const std::string row_number = !context.incoming && ordinals.size() == 1
                                     ? "b0." + sql_quote_ident(keys.front()) + " + 1"
                                     : "ROW_NUMBER() OVER (ORDER BY " + order_by + ")";
  // The window yields its rows in its order; positions yield them in the
  // order of the one list, which a literal list, a range and a computed
  // list all give in order.
  const bool numbered = context.incoming || ordinals.size() != 1;
  // A bound source does not count as listed: when it is the only list and there are no seed rows,
  // the fill states no order for its rows.
  const bool listed = analysis.unwinds.size() == 1 && analysis.unwinds.front().kind != UnwindClass::Bound;
  push_exec(ops, create_binds_table_sql(target.table, columns));
  ops.push_back(binds_fill_exec(
      "\n-- Base binds (rowsource/seed driven; NO graph driver) — INSERT into explicit wide binds table.\n",
      target.table, columns,
      render_with_clause(ctes, recursive) + "\nSELECT\n  " + row_number + " AS \"__rn\"" +
          (from_base.empty() ? std::string() : ",\n  " + join_sql(from_base, ",\n  ")) + "\nFROM \"__base\" b0\n" +
          seed_limit_sql(context, order_by),
      numbered || listed ? BindsFill::Order::Own : BindsFill::Order::None, {}, analysis.unwind_blobs,
      !reads_host_rows(analysis)));
  push_swap(context, target, ops);
  return {};
}

}  // namespace

// Quotes each key except 1, which stays a constant, and drops repeats while keeping the first
// place of each. With seed rows the keys 1, a, a give "__seed_rn", 1, "a". With nothing to sort by
// the result is 1, so an ORDER BY built from it is never empty.
std::string order_keys_sql(bool with_seed_rn, const std::vector<std::string>& order_keys) {
  std::vector<std::string> keys;
  if (with_seed_rn) keys.push_back(sql_quote_ident("__seed_rn"));
  for (const std::string& key : order_keys) {
    std::string sql = key == "1" ? std::string("1") : sql_quote_ident(key);
    if (std::find(keys.begin(), keys.end(), sql) == keys.end()) keys.push_back(std::move(sql));
  }
  if (keys.empty()) return "1";
  return join_sql(keys, ", ");
}

// Empty without entries, so the result can be put in front of a SELECT either way. The names are
// quoted here and must be passed unquoted.
std::string render_with_clause(const std::vector<Cte>& ctes, bool recursive) {
  if (ctes.empty()) return {};
  std::vector<std::string> entries;
  entries.reserve(ctes.size());
  for (const Cte& cte : ctes) entries.push_back(sql_quote_ident(cte.name) + " AS (\n" + cte.sql + "\n)");
  return std::string(recursive ? "WITH RECURSIVE\n" : "WITH\n") + join_sql(entries, ",\n") + "\n";
}

Status<QueryError> emit_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                   const HybridSegment& segment, const std::vector<std::string>& order_keys,
                                   std::vector<Op>& ops) {
  // emit_varlen_match_binds fills the rows of a MATCH with walks.
  if (!segment.varlen_segments.empty()) return Err(internal_error("variable-length MATCH in the graph driver"));
  // A procedure is tested first and so wins over patterns in the same segment. A deferred filter
  // sends the block to the graph driver even when it has no pattern.
  if (segment.procedure) return emit_procedure_base_binds(context, analysis, segment, ops);
  if (analysis.has_patterns || segment.deferred_filter) {
    return emit_graph_base_binds(context, analysis, segment, order_keys, ops);
  }
  return emit_driver_base_binds(context, analysis, order_keys, ops);
}

// Without UNWINDs the order keys go unused: the carry follows the seed's row numbers or yields a
// single row.
Status<QueryError> emit_driver_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                          const std::vector<std::string>& order_keys, std::vector<Op>& ops) {
  if (analysis.unwinds.empty()) {
    emit_unit_or_seed_carry(context, analysis, ops);
    return {};
  }
  return emit_row_source_driver(context, analysis, order_keys, ops);
}

}  // namespace nuxo::core
