/*
 * Renders a finished trace in one pass, appending plans, steps and statements to a single string
 * in the order the trace holds them. Query and SQL texts both go through write_indented_lines, and
 * plan_rows_worth_showing decides whether a statement gets its SQLITE block.
 */
#include "core/explain/compact_text.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/explain_steps.h"

namespace nuxo::core {
namespace {

// An empty text counts as blank too.
bool is_blank_text(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

void write_indented_lines(std::string& out, std::string_view text, std::string_view indent) {
  // With an indent of two spaces, "a\r\nb" gives "  a\n  b\n". After "a\n" the rest is empty and
  // the loop ends, so no empty line follows.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A "\r" at the very end of the text, with no "\n" after it, is kept as content.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += indent;
    out += line;
    out += '\n';
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool plan_rows_worth_showing(const std::vector<std::string>& sqlite_plan) {
  if (sqlite_plan.size() >= 2) return true;
  if (sqlite_plan.size() != 1) return false;
  return !sqlite_plan[0].starts_with(kNoQueryPlanPrefix) && !sqlite_plan[0].starts_with(kEmptyStatementDetail);
}

std::string compact_explain_text(const ExplainTrace& trace) {
  std::string out;
  if (trace.plans.empty()) return out;
  out += "\n== nuxo EXPLAIN ==\nCypher -> Nuxo steps -> transpiled SQL -> SQLite optimizer\n\n";
  for (const auto& plan : trace.plans) {
    if (!is_blank_text(plan.cypher)) {
      out += fmt::format("CYPHER  [plan {}]\n", plan.plan_id);
      write_indented_lines(out, plan.cypher, "  ");
      out += '\n';
    }
    for (const auto& step : plan.steps) {
      out += fmt::format("== STEP {}: {} ==\n", step.step_no, step.title);
      std::size_t i = 1;
      for (const auto& statement : step.statements) {
        // A lone statement needs no number; two statements in step 3 are headed "SQL 3.1" and "SQL
        // 3.2".
        if (step.statements.size() == 1) {
          out += fmt::format("SQL      [{}]\n", statement.kind);
        } else {
          out += fmt::format("SQL {}.{}  [{}]\n", step.step_no, i, statement.kind);
        }
        write_indented_lines(out, statement.sql, "  ");
        if (plan_rows_worth_showing(statement.sqlite_plan)) {
          out += "SQLITE\n";
          for (const auto& detail : statement.sqlite_plan) out += fmt::format("  - {}\n", detail);
        }
        out += '\n';
        ++i;
      }
    }
  }
  return out;
}

}  // namespace nuxo::core
