/*
 * Turns SHOW CURRENT GRAPH SHAPE into a statement plan over the graph_shape_* tables.
 * graph_shape_plan checks the schema version, resolves the YIELD items into pairs of column and
 * output name, and then takes one of two paths. Without WHERE and RETURN, the report's SELECT
 * becomes a single yield inside a transaction. Otherwise the same SELECT fills a temporary table,
 * and query clauses built here read that table through the ordinary read path. Both paths take
 * their rows from graph_shape_select_sql, so columns and row order are defined in one place.
 */
#include "core/backends/default/runtime/graph_shape_show.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/ir/row_drivers.h"
#include "core/errors.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// The one column order for the whole report: shape_select writes every union member by it, YIELD *
// returns it, and the error for an unknown column lists it. UNION ALL pairs columns by position,
// so the members must not order them on their own. No member fills declared_type, unique, key,
// status or detail, which therefore come out as NULL.
constexpr std::array<std::string_view, 18> kShapeColumns = {
    "surface",      "element_kind",  "element_name",  "source_label", "target_label", "property_name",
    "declared_type", "observed_type", "required",      "unique",       "key",          "owner_count",
    "present_count", "missing_count", "status",        "detail",       "storage_class", "tag"};

// These are not checked against kShapeColumns when used, so each name here has to appear there
// too.
constexpr std::array<std::string_view, 7> kDefaultColumns = {
    "element_kind", "element_name", "property_name", "observed_type", "owner_count", "present_count", "missing_count"};

constexpr std::int32_t kFirstShapeVersion = 5;

std::string joined_columns() {
  std::string out;
  for (auto column : kShapeColumns) {
    if (!out.empty()) out += ", ";
    out += column;
  }
  return out;
}

// The 18 columns of one union member: `fields` gives the expressions of the
// columns it fills, every other column is NULL.
std::string shape_select(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out = "SELECT ";
  bool first = true;
  for (auto column : kShapeColumns) {
    // Fields are matched by name, so their order in the call is free, but a name that is not in
    // kShapeColumns is left out without an error.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == column; });
    if (!first) out += ", ";
    first = false;
    out += it != fields.end() ? it->second : std::string("NULL");
    out += " AS " + sql_quote_ident(column);
  }
  return out;
}

// The result is a one-byte blob, matching the tags 00 and 01 that observed_type_sql reports as
// BOOLEAN. Present on 5 of 5 owners gives X'01', on 4 of 5 gives X'00'.
std::string required_sql(std::string_view present, std::string_view owners) {
  return fmt::format("CASE WHEN {} = {} THEN X'01' ELSE X'00' END", present, owners);
}

// graph_shape_compiled_plan creates the table under this name and the UNWIND below reads it by the
// same name.
constexpr std::string_view kShapeRowsTable = "__nuxo_graph_shape_rows";
constexpr std::string_view kShapeRowVariable = "nuxo_graph_shape_row";

// Hands a variable on under its own name, so that the next clause can still refer to it.
qa::ExprE shape_passed_name(const std::string& name) { return qa::AliasE{qa::VarE{name}, name}; }

// UNWIND over the rows table, a WITH naming the yielded columns, the WHERE as
// a second WITH, then the statement's RETURN (or one of every output name).
std::vector<qa::Clause> shape_compiled_clauses(const ShapeYield& pairs, const qa::ShowGraphShape& show) {
  std::vector<qa::Clause> clauses;
  clauses.push_back(qa::Clause{qa::Unwind{engine_rows_call(kShapeRowsTable), std::string(kShapeRowVariable)}});
  qa::With named;
  for (const auto& [column, name] : pairs) {
    // The property name is the table's column, the alias the output name; from here on the later
    // clauses know only the latter.
    qa::ExprE access = qa::GeneralOpE{qa::PropertyAccess{qa::VarE{std::string(kShapeRowVariable)}, qa::VarE{column}}};
    named.exprs.push_back(qa::AliasE{std::move(access), name});
  }
  clauses.push_back(qa::Clause{std::move(named)});
  // The condition runs after the renaming, so with YIELD element_name AS n it tests n. Every pair
  // is passed on again, because a name that a WITH leaves out is gone for the RETURN.
  if (show.where_) {
    qa::With filtered;
    for (const auto& pair : pairs) filtered.exprs.push_back(shape_passed_name(pair.second));
    filtered.where_ = qa::Where{*show.where_};
    clauses.push_back(qa::Clause{std::move(filtered)});
  }
  if (show.return_) {
    clauses.push_back(qa::Clause{*show.return_});
  } else {
    qa::Return all;
    for (const auto& pair : pairs) all.exprs.push_back(shape_passed_name(pair.second));
    clauses.push_back(qa::Clause{std::move(all)});
  }
  return clauses;
}

}  // namespace

Result<ShapeYield, std::string> graph_shape_yield_columns(const std::optional<qa::ShowYield>& yield) {
  ShapeYield pairs;
  if (!yield) {
    for (auto column : kDefaultColumns) pairs.emplace_back(column, column);
    return pairs;
  }
  if (std::holds_alternative<qa::YieldAll>(*yield)) {
    for (auto column : kShapeColumns) pairs.emplace_back(column, column);
    return pairs;
  }
  for (const auto& item : std::get<std::vector<qa::ShowYieldItem>>(*yield)) {
    // The comparison is exact, case included. Repeated columns are accepted, and each one becomes
    // a pair of its own.
    if (std::find(kShapeColumns.begin(), kShapeColumns.end(), item.column) == kShapeColumns.end()) {
      return Err(fmt::format("unknown SHOW CURRENT GRAPH SHAPE yield column '{0}'; available columns are: {1}",
                             item.column, joined_columns()));
    }
    pairs.emplace_back(item.column, item.alias.value_or(item.column));
  }
  return pairs;
}

// Both arguments are pasted in as SQL expressions, not as values. The tag counts only for class
// 'blob': tag 31 gives LIST<STRING>, while a blob whose tag is not listed, or is NULL, gives BLOB.
// A storage class without a branch of its own is shown in upper case.
std::string observed_type_sql(std::string_view s, std::string_view t) {
  return fmt::format(
      "CASE {0} WHEN 'integer' THEN 'INTEGER' WHEN 'real' THEN 'FLOAT' WHEN 'text' THEN 'STRING' WHEN 'null' THEN "
      "'NULL' WHEN 'blob' THEN CASE {1} WHEN '00' THEN 'BOOLEAN' WHEN '01' THEN 'BOOLEAN' WHEN '02' THEN 'BYTES' "
      "WHEN '03' THEN 'JSON' WHEN '10' THEN 'DATE' WHEN '11' THEN 'LOCAL_TIME' WHEN '12' THEN 'ZONED_TIME' WHEN "
      "'13' THEN 'LOCAL_DATETIME' WHEN '14' THEN 'ZONED_DATETIME' WHEN '15' THEN 'DURATION' WHEN '20' THEN 'POINT' "
      "WHEN '21' THEN 'GEOMETRY' WHEN '22' THEN 'GEOGRAPHY' WHEN '30' THEN 'LIST' WHEN '31' THEN 'LIST<STRING>' "
      "WHEN '36' THEN 'LIST<BOOLEAN>' WHEN '37' THEN 'LIST<INTEGER>' WHEN '38' THEN 'LIST<FLOAT>' WHEN '32' THEN "
      "'MAP' WHEN '40' THEN 'VECTOR' ELSE 'BLOB' END ELSE upper({0}) END",
      s, t);
}

std::string graph_shape_select_sql(std::string_view select_list) {
  // The aliases used in these expressions (lt, noc, et, eoc, sl, tl, kd, kc, nptc, eptc) are bound
  // by the FROM clauses in the format text below, so renaming one means changing both places.
  const std::string node = shape_select({{"surface", "'shape'"},
                                         {"element_kind", "'node'"},
                                         {"element_name", "lt.type"},
                                         {"owner_count", "noc.owner_count"}});
  const std::string relationship = shape_select({{"surface", "'shape'"},
                                                 {"element_kind", "'relationship'"},
                                                 {"element_name", "et.type"},
                                                 {"source_label", "sl.type"},
                                                 {"target_label", "tl.type"},
                                                 {"owner_count", "eoc.owner_count"}});
  // One row per label, key, storage class and tag, but `required` and `missing_count` are worked
  // out per key. If a label has 10 nodes and a key is an integer on 6 and text on 3, the two rows
  // show present counts of 6 and 3, and both show 10 - 9 = 1 missing and not required.
  const std::string node_property =
      shape_select({{"surface", "'shape'"},
                    {"element_kind", "'node_property'"},
                    {"element_name", "lt.type"},
                    {"property_name", "kd.name"},
                    {"observed_type", observed_type_sql("nptc.storage_class", "nptc.tag")},
                    {"required", required_sql("kc.key_present_count", "noc.owner_count")},
                    {"owner_count", "noc.owner_count"},
                    {"present_count", "nptc.present_count"},
                    {"missing_count", "noc.owner_count - kc.key_present_count"},
                    {"storage_class", "nptc.storage_class"},
                    {"tag", "NULLIF(nptc.tag, '')"}});
  // Same reckoning as for nodes, with the owners counted per relationship type, source label and
  // target label together.
  const std::string edge_property =
      shape_select({{"surface", "'shape'"},
                    {"element_kind", "'relationship_property'"},
                    {"element_name", "et.type"},
                    {"source_label", "sl.type"},
                    {"target_label", "tl.type"},
                    {"property_name", "kd.name"},
                    {"observed_type", observed_type_sql("eptc.storage_class", "eptc.tag")},
                    {"required", required_sql("kc.key_present_count", "eoc.owner_count")},
                    {"owner_count", "eoc.owner_count"},
                    {"present_count", "eptc.present_count"},
                    {"missing_count", "eoc.owner_count - kc.key_present_count"},
                    {"storage_class", "eptc.storage_class"},
                    {"tag", "NULLIF(eptc.tag, '')"}});
  // The first two CTEs sum the present counts over all storage classes and tags of a key, which is
  // where kc.key_present_count comes from. Label names are fetched by LEFT JOIN, so a scope whose
  // label id has no label_type row stays in the report with a NULL name. The sort terms are
  // qualified with shape., so they read the full row even when the select list omits a column or
  // uses its name as an alias for another.
  return fmt::format(
      "WITH node_prop_key_counts AS (\n"
      "  SELECT label_id, key_id, SUM(present_count) AS key_present_count\n"
      "  FROM graph_shape_node_property GROUP BY label_id, key_id\n"
      "),\n"
      "edge_prop_key_counts AS (\n"
      "  SELECT type_id, source_label_id, target_label_id, key_id, SUM(present_count) AS key_present_count\n"
      "  FROM graph_shape_edge_property GROUP BY type_id, source_label_id, target_label_id, key_id\n"
      "),\n"
      "shape AS (\n"
      "  {0}\n  FROM graph_shape_node_scope noc\n  LEFT JOIN label_type lt ON lt.id = noc.label_id\n"
      "  UNION ALL\n"
      "  {1}\n  FROM graph_shape_edge_scope eoc\n  JOIN edge_type et ON et.id = eoc.type_id\n"
      "  LEFT JOIN label_type sl ON sl.id = eoc.source_label_id\n"
      "  LEFT JOIN label_type tl ON tl.id = eoc.target_label_id\n"
      "  UNION ALL\n"
      "  {2}\n  FROM graph_shape_node_property nptc\n"
      "  JOIN node_prop_key_counts kc ON kc.label_id = nptc.label_id AND kc.key_id = nptc.key_id\n"
      "  JOIN graph_shape_node_scope noc ON noc.label_id = nptc.label_id\n"
      "  JOIN key_dict kd ON kd.id = nptc.key_id\n"
      "  LEFT JOIN label_type lt ON lt.id = nptc.label_id\n"
      "  UNION ALL\n"
      "  {3}\n  FROM graph_shape_edge_property eptc\n"
      "  JOIN edge_prop_key_counts kc ON kc.type_id = eptc.type_id AND kc.source_label_id = eptc.source_label_id\n"
      "    AND kc.target_label_id = eptc.target_label_id AND kc.key_id = eptc.key_id\n"
      "  JOIN graph_shape_edge_scope eoc ON eoc.type_id = eptc.type_id AND eoc.source_label_id = "
      "eptc.source_label_id\n"
      "    AND eoc.target_label_id = eptc.target_label_id\n"
      "  JOIN edge_type et ON et.id = eptc.type_id\n"
      "  JOIN key_dict kd ON kd.id = eptc.key_id\n"
      "  LEFT JOIN label_type sl ON sl.id = eptc.source_label_id\n"
      "  LEFT JOIN label_type tl ON tl.id = eptc.target_label_id\n"
      ")\n"
      "SELECT {4}\nFROM shape\n"
      "ORDER BY CASE shape.element_kind WHEN 'node' THEN 0 WHEN 'relationship' THEN 1 WHEN 'node_property' THEN 2 "
      "WHEN 'relationship_property' THEN 3 ELSE 4 END, COALESCE(shape.element_name, ''), "
      "COALESCE(shape.source_label, ''), COALESCE(shape.target_label, ''), COALESCE(shape.property_name, ''), "
      "COALESCE(shape.observed_type, ''), COALESCE(shape.storage_class, ''), COALESCE(shape.tag, '');",
      node, relationship, node_property, edge_property, select_list);
}

namespace {

// With WHERE or RETURN: the rows are materialised into a temporary table
// that an ordinary read over UNWIND of its name reads. The table is filled at
// planning too, so that the read is planned over its columns.
Result<StatementPlan, std::string> graph_shape_compiled_plan(Database& db, const ShapeYield& pairs,
                                                              const qa::ShowGraphShape& show) {
  std::string list;
  // The table gets each column once, under its own name. YIELD tag AS a, tag AS b stores a single
  // "tag" column, and both output names read it through the property access built in
  // shape_compiled_clauses.
  std::vector<std::string> seen;
  for (const auto& pair : pairs) {
    if (std::find(seen.begin(), seen.end(), pair.first) != seen.end()) continue;
    seen.push_back(pair.first);
    if (!list.empty()) list += ", ";
    list += sql_quote_ident(pair.first) + " AS " + sql_quote_ident(pair.first);
  }
  const std::string table = sql_quote_ident(kShapeRowsTable);
  // This script runs twice, here and again as an op of the plan, so it begins by dropping the
  // table of the previous run.
  const std::string fill =
      fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\n{1};", table, graph_shape_select_sql(list));
  if (auto r = db.connection().exec(fill); !r) return Err(storage_error_to_text(r.error()));
  const std::vector<qa::Clause> clauses = shape_compiled_clauses(pairs, show);
  auto plan = run_read_write_script(db, clauses);
  if (!plan) return Err(query_error_to_text(plan.error()));
  // Placed ahead of all ops of the read, so that executing the plan rebuilds the rows first and
  // reports the counts of that moment, not those of planning time.
  plan->ops.insert(plan->ops.begin(), Op{Op::Exec{fill}});
  return std::move(*plan);
}

}  // namespace

Result<StatementPlan, std::string> graph_shape_plan(Database& db, const qa::ShowGraphShape& show) {
  // Tested before the YIELD items, so an older database gets the advice to migrate even if the
  // statement also names an unknown column.
  if (db.schema_version() < kFirstShapeVersion) {
    return Err(fmt::format(
        "SHOW CURRENT GRAPH SHAPE requires Nuxo database schema version {}; current database schema version is {}. "
        "Run MIGRATE DATABASE to upgrade before introspecting graph shape.",
        kFirstShapeVersion, db.schema_version()));
  }
  auto pairs = graph_shape_yield_columns(show.yield);
  if (!pairs) return Err(std::move(pairs).error());
  if (show.where_ || show.return_) return graph_shape_compiled_plan(db, *pairs, show);
  // With nothing to filter or compute, renaming is left to the select list: YIELD element_name AS
  // n becomes "element_name" AS "n", and a column yielded twice is simply selected twice.
  std::string list;
  for (const auto& [column, name] : *pairs) {
    if (!list.empty()) list += ", ";
    list += sql_quote_ident(column) + " AS " + sql_quote_ident(name);
  }
  StatementPlan plan;
  // The ops run in this order, the select between begin and commit. A deferred SQLite transaction
  // takes no lock until its first statement reads.
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  // The second argument needs one entry per output column, so its length follows the pairs.
  plan.ops.push_back(
      Op{Op::YieldSelect{graph_shape_select_sql(list), std::vector<std::uint8_t>(pairs->size(), 0)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
