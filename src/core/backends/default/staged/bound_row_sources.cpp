/*
 * Makes host tables readable as rows of a staged block. Planning looks up a source's columns; the
 * emitted ops check the source and wrap it in a temporary view; the row SQL then joins that view
 * and packs each row into one JSON-built value. The view and the row SQL meet only in the view's
 * name and its "__rowid" column, so the ops must run before any SQL that joins the view.
 */
#include "core/backends/default/staged/bound_row_sources.h"

#include <set>

#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

std::string bound_pad_view(std::string_view source) { return sql_quote_ident("__pad_" + std::string(source)); }

// A bound cell as a value: a BLOB must decode as a stored value, else the
// statement fails naming the column.
std::string bound_cell_sql(std::string_view u, std::string_view column) {
  const std::string cell = std::string(u) + "." + sql_quote_ident(column);
  return "(CASE WHEN typeof(" + cell + ") = 'blob' THEN nuxo_bound_cell_value(" + cell + ", " +
         sql_string_literal(column) + ") ELSE " + cell + " END)";
}

}  // namespace

BoundRowSql bound_row_sql(std::string_view source, const std::vector<std::string>& columns, std::string_view u) {
  std::vector<std::string> entries;
  entries.reserve(columns.size() * 2);
  for (const std::string& column : columns) {
    entries.push_back(sql_string_literal(column));
    // Each column adds a name and a value, in this order, as the argument pairs of the JSON
    // object.
    entries.push_back(value_json_sql(bound_cell_sql(u, column)));
  }
  // SQLite does not reorder the tables around a CROSS JOIN, so the rows before it stay the outer
  // loop. The ordinal counts from 0: rowid 1 gives 0.
  return BoundRowSql{"CROSS JOIN " + bound_pad_view(source) + " " + std::string(u) + "\n",
                     "(" + std::string(u) + ".\"__rowid\" - 1)",
                     json_value_sql(entries.empty() ? std::string("json_object()") : json_object_sql(entries))};
}

void emit_bound_source_views(const Stage3Context& context, const Stage3Analysis& analysis, std::vector<Op>& ops) {
  // The set drops repeats, so a source unwound twice gets one check and one view.
  std::set<std::string> sources;
  for (const ClassifiedUnwind& item : analysis.unwinds) {
    if (item.kind == UnwindClass::Bound) sources.insert(item.literal_source);
  }
  for (const std::string& source : sources) {
    ops.push_back(Op{Op::EnsureBindSource{source}});
    auto columns = context.bound_columns.find(source);
    // The check is already pushed here, so a source whose columns were not found still meets it at
    // run time.
    if (columns == context.bound_columns.end()) continue;
    std::string select = "rowid AS \"__rowid\"";
    for (const std::string& column : columns->second) {
      const std::string quoted = sql_quote_ident(column);
      select += ", " + quoted + " AS " + quoted;
    }
    const std::string view = bound_pad_view(source);
    // The view is dropped first because one of the same name may remain on the connection, and
    // CREATE would fail on it.
    ops.push_back(Op{Op::Exec{"\nDROP VIEW IF EXISTS temp." + view + ";\nCREATE TEMP VIEW " + view + " AS\nSELECT " +
                              select + "\nFROM " + sql_quote_ident(source) + ";\n"}});
  }
}

Result<std::optional<std::vector<std::string>>, StorageError> bound_source_columns(const Connection& conn,
                                                                                   std::string_view source) {
  auto stmt = conn.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto r = stmt->bind_text(1, source); !r) return Err(std::move(r).error());
  std::vector<std::string> columns;
  while (true) {
    auto row = stmt->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    columns.emplace_back(stmt->column_text(0));
  }
  if (columns.empty()) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(std::move(columns));
}

}  // namespace nuxo::core
