/*
 * Builds pieces of SQLite SQL as strings, by pasting the caller's argument SQL into a function
 * call, a CASE or a small scalar subquery. Arguments described as SQL arrive finished and are
 * pasted unquoted, while plain names and keys become literals through sql_string_literal. The
 * pieces nest: a property lookup takes a key id that one of the id builders can supply, and the
 * type of a run-time value is the type lookup applied to a converted id. The builders given an
 * EmitterContext may ask the catalog while the text is built; the others depend on their arguments
 * alone.
 */
#include "core/backends/default/sql/function_fragments.h"

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

// The call's own parentheses delimit x, so it gets no others. It must be a single expression: a
// text such as "a, b" would turn into two arguments.
std::string call1(std::string_view name, std::string_view x) {
  return std::string(name) + "(" + std::string(x) + ")";
}

// "(CASE WHEN (x) IS NULL THEN NULL ELSE f(CAST((x) AS TEXT)) END)"; f(NULL)
// is NULL, so a non-leaf operand takes the equal single-paste form.
std::string text_function_sql(std::string_view function, std::string_view x) {
  // The cast hands the function text whatever the operand's type is: trim over 12 becomes
  // trim(CAST((12) AS TEXT)).
  const std::string cast = std::string(function) + "(CAST((" + std::string(x) + ") AS TEXT))";
  if (!is_leaf_sql(x)) return cast;
  return "(CASE WHEN (" + std::string(x) + ") IS NULL THEN NULL ELSE " + cast + " END)";
}

// Each field writes its own leading comma, so the result can only follow an earlier argument, and
// an empty list adds nothing. The field year with value 2020 gives ", 'year', (2020)": key and
// value stay adjacent, in the order of the list.
std::string fields_args(const SqlFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    out += ", ";
    out += sql_string_literal(key);
    out += ", (";
    out += value;
    out += ")";
  }
  return out;
}

std::string_view duration_unit_name(types::DurationBetweenUnit unit) {
  switch (unit) {
    case types::DurationBetweenUnit::Between: return "between";
    case types::DurationBetweenUnit::Months: return "inMonths";
    case types::DurationBetweenUnit::Days: return "inDays";
    case types::DurationBetweenUnit::Seconds: return "inSeconds";
  }
  // Reached only by a value outside the four enumerators. With no default label, a compiler can
  // still warn when a new unit has no case.
  return "between";
}

using CachedLookup = Result<std::optional<std::int64_t>, StorageError> (Catalog::*)(const Connection&,
                                                                                   std::string_view);

// Shared path of the three *_id_const_sql builders, which differ in the Catalog member they pass
// and in the subselect to fall back on. Both context pointers must be set before the catalog is
// asked; with either one null the name is resolved when the SQL runs.
std::string cached_id_or(const EmitterContext& ctx, CachedLookup lookup, std::string_view name,
                         std::string (*subselect)(std::string_view)) {
  if (ctx.catalog != nullptr && ctx.connection != nullptr) {
    auto id = (ctx.catalog->*lookup)(*ctx.connection, name);
    // Two levels are tested: the Result (the lookup did not fail) and the optional inside it (the
    // name is known). A known id 7 is written as "7".
    if (id && *id) return std::to_string(**id);
  }
  return subselect(name);
}

}  // namespace

// ELSE and END delimit the value, so it needs no parentheses. Both texts are pasted once, so
// neither is evaluated twice for a row.
std::string null_unless_sql(std::string_view id, std::string_view value) {
  return "(CASE WHEN (" + std::string(id) + ") IS NULL THEN NULL ELSE " + std::string(value) + " END)";
}

std::string size_fn_sql(std::string_view x) { return call1("nuxo_cypher_size", x); }
std::string trim_sql(std::string_view x) { return text_function_sql("trim", x); }
// SQLite's lower() folds ASCII letters only.
std::string lower_sql(std::string_view x) { return text_function_sql("nuxo_cypher_lower", x); }
std::string reverse_fn_sql(std::string_view x) { return call1("nuxo_cypher_reverse", x); }
std::string to_float_sql(std::string_view x) { return call1("nuxo_cypher_to_float", x); }
std::string to_integer_sql(std::string_view x) { return call1("nuxo_cypher_to_integer", x); }
std::string to_boolean_sql(std::string_view x) { return call1("nuxo_cypher_to_boolean", x); }
std::string to_string_sql(std::string_view x) { return call1("nuxo_cypher_to_string", x); }
std::string sort_key_sql(std::string_view x) { return call1("nuxo_cypher_sort_key", x); }
std::string group_key_value_sql(std::string_view x) { return call1("nuxo_cypher_group_key", x); }
std::string group_counts_sql(std::string_view value, std::string_view count) {
  return "nuxo_cypher_group_counts(" + std::string(value) + ", " + std::string(count) + ")";
}
std::string value_to_display_text_sql(std::string_view x) { return call1("nuxo_value_to_display_text", x); }
std::string all_fn_sql(std::string_view x) { return call1("nuxo_cypher_all", x); }
std::string any_fn_sql(std::string_view x) { return call1("nuxo_cypher_any", x); }
std::string single_fn_sql(std::string_view x) { return call1("nuxo_cypher_single", x); }

// Without a length the call has two arguments, with one it has three. A length whose SQL evaluates
// to NULL is still passed as the third argument, so it stays distinct from a missing one.
std::string substring_sql(std::string_view s, std::string_view start, std::optional<std::string_view> length) {
  std::string out = "nuxo_cypher_substring((" + std::string(s) + "), (" + std::string(start) + ")";
  if (length) out += ", (" + std::string(*length) + ")";
  return out + ")";
}

// The two flags separate a bound that was left out from one that evaluates to NULL. For a list l,
// a start of 1 and no end, the call reads nuxo_cypher_list_slice((l), (1), (NULL), 1, 0).
std::string list_slice_sql(std::string_view list, std::optional<std::string_view> from,
                           std::optional<std::string_view> to) {
  return "nuxo_cypher_list_slice((" + std::string(list) + "), (" + std::string(from.value_or("NULL")) + "), (" +
         std::string(to.value_or("NULL")) + "), " + (from ? "1" : "0") + ", " + (to ? "1" : "0") + ")";
}

std::string duration_between_sql(types::DurationBetweenUnit unit, std::string_view a, std::string_view b) {
  return "nuxo_cypher_duration_between(" + sql_string_literal(duration_unit_name(unit)) + ", (" + std::string(a) +
         "), (" + std::string(b) + "))";
}

// The transaction and statement clocks are read from one-row temp tables, which must exist by the
// time the statement is prepared. The realtime clock is a function call instead.
std::string temporal_clock_sql(TemporalClock clock) {
  switch (clock) {
    case TemporalClock::Transaction: return "(SELECT epoch_millis FROM temp.__nuxo_tx_clock LIMIT 1)";
    case TemporalClock::Statement: return "(SELECT epoch_millis FROM temp.__nuxo_stmt_clock LIMIT 1)";
    case TemporalClock::Realtime: return "nuxo_cypher_realtime_millis()";
  }
  return "nuxo_cypher_realtime_millis()";
}

std::string temporal_current_sql(std::string_view kind, TemporalClock clock, std::optional<std::string_view> tz) {
  std::string out = "nuxo_cypher_temporal_current(" + std::string(kind) + ", " + temporal_clock_sql(clock);
  if (tz) out += ", (" + std::string(*tz) + ")";
  return out + ")";
}

std::string temporal_from_string_sql(std::string_view kind_name, std::string_view text) {
  return "nuxo_cypher_temporal_from_string(" + sql_string_literal(kind_name) + ", (" + std::string(text) + "))";
}

std::string temporal_from_map_sql(std::string_view kind_name, const SqlFields& fields) {
  return "nuxo_cypher_temporal_from_map(" + sql_string_literal(kind_name) + fields_args(fields) + ")";
}

// The fields go last because fields_args starts with a comma. With no fields the call ends after
// the input.
std::string temporal_truncate_sql(std::string_view kind_name, std::string_view unit, std::string_view input,
                                  const SqlFields& fields) {
  return "nuxo_cypher_temporal_truncate(" + sql_string_literal(kind_name) + ", (" + std::string(unit) + "), (" +
         std::string(input) + ")" + fields_args(fields) + ")";
}

std::string datetime_fromepoch_sql(std::string_view seconds, std::string_view nanoseconds) {
  return "nuxo_cypher_datetime_fromepoch((" + std::string(seconds) + "), (" + std::string(nanoseconds) + "))";
}

std::string datetime_fromepochmillis_sql(std::string_view millis) {
  return "nuxo_cypher_datetime_fromepochmillis((" + std::string(millis) + "))";
}

// An inner join feeds a scalar subquery, so an edge that does not exist, or whose type has no row
// in the name table, yields NULL rather than an error.
std::string edge_type_name_sql(std::string_view edge_id, NameTables tables) {
  const RelTypeNames types = rel_type_names_sql(tables);
  const std::string lookup = fill_template(
      "(\n"
      "    SELECT et.{name}\n"
      "    FROM edge e\n"
      "    JOIN {types} et ON et.id = e.type_id\n"
      "    WHERE e.id = ({id})\n"
      "    LIMIT 1\n"
      "  )",
      {{"name", types.name_column}, {"types", types.table}, {"id", edge_id}});
  // The lookup alone is NULL for a NULL id: a non-leaf id is written once.
  if (!is_leaf_sql(edge_id)) return lookup;
  return fill_template("(CASE\n  WHEN ({id}) IS NULL THEN NULL\n  ELSE {lookup}\nEND)",
                       {{"id", edge_id}, {"lookup", lookup}});
}

// An SQL function first turns the value into an edge id; the lookup by id is then the same as for
// a known relationship.
std::string rel_type_sql(std::string_view x, NameTables tables) {
  return edge_type_name_sql("nuxo_cypher_type_edge_id(" + std::string(x) + ")", tables);
}

std::string value_col_sql(std::string_view alias) { return std::string(alias) + ".value"; }

// A correlated scalar subquery: a node without the property gives no row and thus NULL. The pasted
// texts are resolved inside the subquery, so they must not refer to an outer table named np, which
// the inner alias would hide. The edge variant has the same rule for ep.
std::string node_prop_value_sql(std::string_view node_id, std::string_view key_id) {
  return "(SELECT " + value_col_sql("np") + " FROM node_property np WHERE np.node_id = (" + std::string(node_id) +
         ") AND np.key_id = (" + std::string(key_id) + ") LIMIT 1)";
}

std::string edge_prop_value_sql(std::string_view edge_id, std::string_view key_id) {
  return "(SELECT " + value_col_sql("ep") + " FROM edge_property ep WHERE ep.edge_id = (" + std::string(edge_id) +
         ") AND ep.key_id = (" + std::string(key_id) + ") LIMIT 1)";
}

// Here the name is an expression evaluated at run time, and the caller chooses the table of names.
// The three subselects below take a fixed name instead, write it as a literal and read the
// dictionary tables directly. An unknown name gives NULL in all four, and an equality test against
// that NULL matches no row.
std::string key_id_sql(std::string_view name_sql, NameTables tables) {
  return "(SELECT id FROM " + key_names_table_sql(tables) + " WHERE name = (" + std::string(name_sql) + "))";
}
std::string key_id_subselect_sql(std::string_view key) {
  return "(SELECT id FROM key_dict WHERE name = " + sql_string_literal(key) + ")";
}
std::string label_id_subselect_sql(std::string_view label) {
  return "(SELECT id FROM label_type WHERE type = " + sql_string_literal(label) + ")";
}
std::string edge_type_id_subselect_sql(std::string_view type) {
  return "(SELECT id FROM edge_type WHERE type = " + sql_string_literal(type) + ")";
}

// For a key age with cached id 7 the text is "7"; otherwise it is (SELECT id FROM key_dict WHERE
// name = 'age'). Both forms fit wherever a scalar expression does.
std::string key_id_const_sql(const EmitterContext& ctx, std::string_view key) {
  return cached_id_or(ctx, &Catalog::cached_key_id, key, key_id_subselect_sql);
}
std::string label_id_const_sql(const EmitterContext& ctx, std::string_view label) {
  return cached_id_or(ctx, &Catalog::cached_label_id, label, label_id_subselect_sql);
}
std::string edge_type_id_const_sql(const EmitterContext& ctx, std::string_view type) {
  return cached_id_or(ctx, &Catalog::cached_edge_type_id, type, edge_type_id_subselect_sql);
}

}  // namespace nuxo::core
