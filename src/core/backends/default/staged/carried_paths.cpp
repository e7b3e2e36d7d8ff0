/*
 * Writes the SQL that keeps named paths attached to their rows while binds rows are renumbered
 * from block to block. A rekey or a handover leaves a copy of each side table; the read
 * expressions and the refills then take their rows from that copy, and the drops remove it at the
 * end. All of them share one row shape and one naming rule for the copy. The copy must be made
 * before anything reads it, and dropped only after the last refill.
 */
#include "core/backends/default/staged/carried_paths.h"

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/graph_values.h"

namespace nuxo::core {
namespace {

std::string carried_table_sql(VarSlot path) { return sql_quote_ident("__path_" + std::to_string(path) + "__carried"); }

// The side-table rows of `from`, keyed by `key` of the binds rows of
// `binds`, under each binds row's "__rn".
std::string rows_by_key_sql(const std::string& from, std::string_view binds, std::string_view key) {
  // A binds row 5 whose key is 2 receives all path steps stored under 2, now numbered 5. Two binds
  // rows with the same key each get their own set, and a row with a NULL key gets none.
  return fill_template(
      "SELECT\n  b.\"__rn\" AS \"__rn\",\n  p.\"idx\" AS \"idx\",\n  p.\"node_id\" AS \"node_id\",\n"
      "  p.\"rel_id\" AS \"rel_id\",\n  p.\"dir\" AS \"dir\"\nFROM {t} b\nJOIN {p} p\n  ON p.\"__rn\" = b.{key}",
      {{"t", sql_quote_ident(binds)}, {"p", from}, {"key", sql_quote_ident(key)}});
}

constexpr std::string_view kPathColumns = "\"__rn\",\"idx\",\"node_id\",\"rel_id\",\"dir\"";

}  // namespace

std::string carried_path_length_sql(VarSlot path, std::string_view row) {
  // COUNT(*) tells a missing path from one without relationships: no steps give NULL, a single
  // step with a NULL "rel_id" gives 0, and steps holding two relationships give 2.
  return fill_template(
      "(SELECT CASE WHEN COUNT(*) = 0 THEN NULL ELSE COUNT(p.\"rel_id\") END FROM {p} p WHERE p.\"__rn\" = ({x}))",
      {{"p", carried_table_sql(path)}, {"x", row}});
}

std::string carried_path_list_sql(VarSlot path, std::string_view row, VarKind kind) {
  const bool nodes = kind == VarKind::Node;
  const std::string column = nodes ? "p.\"node_id\"" : "p.\"rel_id\"";
  // The inner query sorts by "idx" before the outer one aggregates, which gives the list its path
  // order. Steps whose identity is NULL are left out, such as one that holds a node but no
  // relationship.
  const std::string list = fill_template(
      "(SELECT json_group_array(json(item)) FROM (\n  SELECT {item} AS item FROM {p} p\n"
      "  WHERE p.\"__rn\" = ({x}) AND {c} IS NOT NULL ORDER BY p.\"idx\"))",
      {{"c", column},
       {"item", typed_identity_json_sql(column, nodes ? "node" : "relationship")},
       {"p", carried_table_sql(path)},
       {"x", row}});
  // json_group_array over no rows is an empty list, so the length is tested first to keep a
  // missing path NULL.
  return "(CASE WHEN " + carried_path_length_sql(path, row) + " IS NULL THEN NULL ELSE " + json_value_sql(list) +
         " END)";
}

std::string carried_path_value_sql(VarSlot path, std::string_view row) {
  return side_table_path_value_sql(carried_table_sql(path), row, NameTables::StatementCopies);
}

void append_carried_path_rekeys(const std::vector<VarSlot>& paths, std::string_view next_table, std::vector<Op>& ops) {
  for (VarSlot path : paths) {
    const std::string side = path_table_name_sql(path);
    const std::string carried = carried_table_sql(path);
    // The renumbered rows go to the copy first and only then replace the side table. If new row 1
    // comes from old 2 and new 2 from old 1, renumbering in place would mix the two paths.
    ops.push_back(Op{Op::Exec{"\nDROP TABLE IF EXISTS " + carried + ";\nCREATE TEMP TABLE " + carried + " AS\n" +
                              rows_by_key_sql(side, next_table, kSourceRowColumn) + "\n;\nDELETE FROM " + side +
                              ";\nINSERT INTO " + side + "(" + std::string(kPathColumns) + ")\nSELECT " +
                              std::string(kPathColumns) + " FROM " + carried + ";\n"}});
  }
}

void append_carried_path_handover(const std::vector<VarSlot>& paths, std::string_view binds_table, bool has_path_row,
                                  std::vector<Op>& ops) {
  const std::string binds = sql_quote_ident(binds_table);
  const std::string row = sql_quote_ident(kPathRowColumn);
  std::string sql;
  if (!has_path_row) sql += "\nALTER TABLE " + binds + " ADD COLUMN " + row + " INTEGER;";
  // Each row becomes its own source, so "__path_rn" matches the "__rn" under which the copies made
  // below are keyed.
  sql += "\nUPDATE " + binds + " SET " + row + " = \"__rn\";\n";
  for (VarSlot path : paths) {
    const std::string carried = carried_table_sql(path);
    sql += create_path_table_sql(path) + "DROP TABLE IF EXISTS " + carried + ";\nCREATE TEMP TABLE " + carried +
           " AS\nSELECT " + std::string(kPathColumns) + " FROM " + path_table_name_sql(path) + ";\n";
  }
  ops.push_back(Op{Op::Exec{std::move(sql)}});
}

void append_carried_path_drops(const std::vector<VarSlot>& paths, std::vector<Op>& ops) {
  std::string sql;
  for (VarSlot path : paths) sql += "\nDROP TABLE IF EXISTS temp." + carried_table_sql(path) + ";";
  // Without carried paths no op is added.
  if (!sql.empty()) ops.push_back(Op{Op::Exec{sql + "\n"}});
}

void append_carried_path_refills(const HybridSegment& segment, const Stage3Schema& schema,
                                 std::string_view binds_table, std::vector<Op>& ops) {
  // The join below needs "__path_rn" in the binds table, so a schema without it has to stop here.
  if (schema.find(kPathRowColumn) == nullptr) return;
  for (VarSlot path : segment.carried_paths) {
    const std::string side = path_table_name_sql(path);
    // The side table is emptied first, as its old rows are keyed by the numbers of the binds rows
    // before the rebuild.
    ops.push_back(Op{Op::Exec{"\nDELETE FROM " + side + ";\nINSERT INTO " + side + "(" + std::string(kPathColumns) + ")\n" +
                              rows_by_key_sql(carried_table_sql(path), binds_table, kPathRowColumn) + "\n;\n"}});
  }
}

}  // namespace nuxo::core
