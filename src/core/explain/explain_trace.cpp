/*
 * Rebuilds the plan, step and statement structure of an EXPLAIN run from its flat sequence of
 * result tables. collect_explain_plan reads a table into text cells; build_explain_trace then
 * walks the collected tables in order, telling each one's role from its column names through
 * TableView. The order carries meaning: statement tables belong to the step table before them, and
 * a query plan table to the statement table directly before it. Steps join their plan by plan_id.
 */
#include "core/explain/explain_trace.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/runtime/explain_steps.h"
#include "core/backends/default/runtime/result_rows.h"
#include "core/backends/default/runtime/statement_text.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

// NULL becomes none, which keeps a missing value apart from an empty text. Integers become decimal
// text, so ids are compared as strings later on.
std::optional<std::string> cell_text(const types::CellValue& cell) {
  switch (cell.kind) {
    case types::CellKind::Null:
      return std::nullopt;
    case types::CellKind::Bool:
      return std::string(cell.boolean ? "true" : "false");
    case types::CellKind::Integer:
      return std::to_string(cell.integer);
    case types::CellKind::Float:
      return fmt::format("{}", cell.real);
    default:
      return std::string(cell.text());
  }
}

// Reads a collected table by column name. It holds only a reference, so the table must outlive the
// view.
class TableView {
 public:
  explicit TableView(const CollectedTable& table) : table_(table) {}
  std::optional<std::size_t> column(std::string_view name) const {
    auto it = std::find(table_.columns.begin(), table_.columns.end(), name);
    if (it == table_.columns.end()) return std::nullopt;
    return static_cast<std::size_t>(it - table_.columns.begin());
  }
  bool has(std::initializer_list<std::string_view> names) const {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return column(n).has_value(); });
  }
  // The cell of `name` in `row`; none when the column is absent or NULL.
  std::optional<std::string> cell(std::size_t row, std::string_view name) const {
    auto at = column(name);
    // The second test covers a row with fewer cells than the table has columns.
    if (!at || *at >= table_.rows[row].size()) return std::nullopt;
    return table_.rows[row][*at];
  }
  std::size_t rows() const { return table_.rows.size(); }

  bool is_header() const {
    return table_.columns.size() == 2 && table_.columns[0] == "section" && table_.columns[1] == "note";
  }
  bool is_plan() const { return has({"plan_id", "cypher"}); }
  bool is_step() const { return has({"plan_id", "group_id", "op_index", "phase", "title", "source"}); }
  // The second form carries no ids; its statements get the stmt_id "?" in build_explain_trace.
  bool is_statement() const { return has({"plan_id", "group_id", "stmt_id", "kind", "sql"}) || has({"kind", "sql", "note"}); }
  // These are the columns of SQLite's EXPLAIN QUERY PLAN.
  bool is_query_plan() const { return has({"id", "parent", "notused", "detail"}); }

 private:
  const CollectedTable& table_;
};

// A blank note or the literal text "NULL" counts as none. Trimming serves the test only: a kept
// note keeps its outer white space.
std::optional<std::string> clean_note(std::optional<std::string> note) {
  if (!note) return note;
  const auto trimmed = trim_ascii_whitespace(*note);
  if (trimmed.empty() || trimmed == "NULL") return std::nullopt;
  return note;
}

// The Cypher text without a first line that is only EXPLAIN [ANALYZE].
std::string clean_cypher(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  bool skipped = false;
  bool first = true;
  for (auto line : lines) {
    const auto t = trim_ascii_whitespace(line);
    // Drops one such line at most. "EXPLAIN\nRETURN 1" becomes "RETURN 1", while "EXPLAIN RETURN
    // 1" stays whole because the keyword shares its line.
    if (!skipped && (types::ascii_iequals(t, "EXPLAIN") || types::ascii_iequals(t, "EXPLAIN ANALYZE"))) {
      skipped = true;
      continue;
    }
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return std::string(trim_ascii_whitespace(out));
}

// Finds the plan or appends it with an empty Cypher text, so plans stand in the order their ids
// first appear. The reference is good only until the next plan is added, since push_back may move
// the elements.
ExplainPlan& plan_with_id(ExplainTrace& trace, const std::string& id) {
  for (auto& plan : trace.plans) {
    if (plan.plan_id == id) return plan;
  }
  trace.plans.push_back(ExplainPlan{id, {}, {}});
  return trace.plans.back();
}

// Reads sqlite_plan, so the details must be attached before this is asked. A statement without any
// details is kept.
bool kept_statement(const ExplainStatement& statement) {
  if (statement.kind == "EXEC-DDL") return false;
  return !(statement.sqlite_plan.size() == 1 && statement.sqlite_plan[0].starts_with(kNoQueryPlanPrefix));
}

}  // namespace

Result<CollectedTable, std::string> collect_explain_plan(ResultTable table) {
  CollectedTable out;
  out.columns = table.column_names();
  std::vector<OwnedRow> rows;
  if (auto r = collect_result_rows(std::move(table), rows); !r) return Err(std::move(r).error());
  out.rows.reserve(rows.size());
  for (const auto& row : rows) {
    auto& texts = out.rows.emplace_back();
    texts.reserve(row.size());
    for (const auto& cell : row) texts.push_back(cell_text(cell));
  }
  return out;
}

ExplainTrace build_explain_trace(const std::vector<CollectedTable>& tables) {
  ExplainTrace trace;
  std::size_t i = 0;
  // Every path through the body moves `i` forward, which is what ends the loop.
  while (i < tables.size()) {
    const TableView table(tables[i]);
    if (table.is_header()) {
      ++i;
      continue;
    }
    if (table.is_plan()) {
      for (std::size_t r = 0; r < table.rows(); ++r) {
        // Fills in a plan that a step has already created; a later row with the same id replaces
        // the Cypher text.
        ExplainPlan& plan = plan_with_id(trace, table.cell(r, "plan_id").value_or("?"));
        plan.cypher = clean_cypher(table.cell(r, "cypher").value_or(""));
      }
      ++i;
      continue;
    }
    // Also passes over statement and query plan tables that have no open step.
    if (!table.is_step()) {
      ++i;
      continue;
    }
    ++i;
    // Without a plan_id the step cannot be placed. Its statement tables are then skipped one at a
    // time by the test above.
    if (table.rows() == 0 || !table.cell(0, "plan_id")) continue;
    const std::string plan_id = *table.cell(0, "plan_id");
    ExplainStep step;
    step.group_id = table.cell(0, "group_id").value_or("");
    step.op_index = table.cell(0, "op_index").value_or("");
    step.phase = table.cell(0, "phase").value_or("");
    step.title = table.cell(0, "title").value_or("");
    step.source = table.cell(0, "source").value_or("");
    step.note = clean_note(table.cell(0, "note"));
    while (i < tables.size()) {
      const TableView next(tables[i]);
      // Stops without consuming the table, so the outer loop sees it and handles it as the next
      // header, plan or step.
      if (next.is_header() || next.is_plan() || next.is_step()) break;
      ++i;
      if (!next.is_statement()) continue;
      // A step can gather several statement tables; this marks where the current one's rows begin,
      // so the details below do not overwrite those of earlier statements.
      const std::size_t first_new = step.statements.size();
      for (std::size_t r = 0; r < next.rows(); ++r) {
        ExplainStatement statement;
        statement.stmt_id = next.cell(r, "stmt_id").value_or("?");
        statement.kind = next.cell(r, "kind").value_or("");
        statement.sql = next.cell(r, "sql").value_or("");
        statement.note = next.cell(r, "note");
        step.statements.push_back(std::move(statement));
      }
      if (i < tables.size() && TableView(tables[i]).is_query_plan()) {
        const TableView plan(tables[i]);
        std::vector<std::string> details;
        for (std::size_t r = 0; r < plan.rows(); ++r) details.push_back(plan.cell(r, "detail").value_or(""));
        // One query plan table serves all statements of the table before it, each getting its own
        // copy.
        for (std::size_t s = first_new; s < step.statements.size(); ++s) step.statements[s].sqlite_plan = details;
        ++i;
      }
    }
    // Tested only after the inner loop has consumed the step's tables.
    if (step.title == kCallbackStepTitle || step.title == kEnsureBindSourceStepTitle) continue;
    std::erase_if(step.statements, [](const ExplainStatement& s) { return !kept_statement(s); });
    for (auto& statement : step.statements) statement.note = clean_note(std::move(statement.note));
    if (step.statements.empty()) continue;
    // Looked up only for a step that is kept, so a dropped step never creates a plan.
    ExplainPlan& plan = plan_with_id(trace, plan_id);
    // Counts kept steps within the plan, from 1: when the second of three is dropped, the others
    // are numbered 1 and 2.
    step.step_no = plan.steps.size() + 1;
    plan.steps.push_back(std::move(step));
  }
  return trace;
}

}  // namespace nuxo::core
