/*
 * Runs a script as EXPLAIN and drains its statement stream into a trace. The two entry points
 * differ only in where the run starts, on a database or in a transaction; both prepare the text
 * with explain_cypher_text and leave the reading to collect_trace.
 */
#include "core/explain/explain_run.h"

#include <memory>

#include "core/database/script_run.h"

namespace nuxo::core {
namespace {

// Folds only a to z, so the result does not depend on the locale and other bytes must match
// exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

Result<ExplainTrace, std::string> collect_trace(Result<std::unique_ptr<StatementStream>, std::string> started) {
  if (!started) return Err(std::move(started).error());
  StatementStream& stream = **started;
  std::vector<CollectedTable> tables;
  while (true) {
    auto table = stream.next_table();
    if (!table) return Err(std::move(table).error());
    // The outer result reports a failure, the inner empty value the end of the stream.
    if (!*table) break;
    auto collected = collect_explain_plan(std::move(**table));
    if (!collected) return Err(std::move(collected).error());
    tables.push_back(std::move(*collected));
  }
  // Built only after the last table, because a table's meaning depends on the tables before it.
  return build_explain_trace(tables);
}

}  // namespace

std::string explain_cypher_text(std::string_view query, bool analyze) {
  const auto start = query.find_first_not_of(" \t\n\r\f\v");
  // substr stops at the end of the text, so a query shorter than the keyword just fails the size
  // test.
  if (start != std::string_view::npos && ascii_iequals(query.substr(start, 7), "EXPLAIN")) return std::string(query);
  return std::string(analyze ? "EXPLAIN ANALYZE " : "EXPLAIN ") + std::string(query);
}

Result<ExplainTrace, std::string> explain_run(Database& db, std::string_view query, bool analyze) {
  return collect_trace(exec_start_no_params(db, explain_cypher_text(query, analyze)));
}

Result<ExplainTrace, std::string> explain_run_in_transaction(const TransactionRef& tx, std::string_view query,
                                                             bool analyze) {
  return collect_trace(tx_exec_start_no_params(tx, explain_cypher_text(query, analyze)));
}

}  // namespace nuxo::core
