#pragma once
// The statement and transaction clocks that the temporal functions read:
// one-row temporary tables filled from nuxo_cypher_realtime_millis().

#include <string_view>

namespace nuxo::core {

struct StatementPlan;

// Recreates temp.__nuxo_stmt_clock for the statement and fills
// temp.__nuxo_tx_clock once per transaction.
inline constexpr std::string_view kStatementClockSql =
    "\nDROP TABLE IF EXISTS temp.__nuxo_stmt_clock;\n"
    "CREATE TEMP TABLE __nuxo_stmt_clock(epoch_millis INTEGER NOT NULL);\n"
    "INSERT INTO temp.__nuxo_stmt_clock(epoch_millis)\n"
    "VALUES (nuxo_cypher_realtime_millis());\n"
    "\n"
    "CREATE TEMP TABLE IF NOT EXISTS __nuxo_tx_clock(epoch_millis INTEGER NOT NULL);\n"
    "INSERT INTO temp.__nuxo_tx_clock(epoch_millis)\n"
    "SELECT nuxo_cypher_realtime_millis()\n"
    "WHERE NOT EXISTS (SELECT 1 FROM temp.__nuxo_tx_clock);\n";

// A plain substring test for either clock table's name.
bool sql_mentions_clock_table(std::string_view sql);

// Whether the SQL of any op mentions a clock table (Exec, WholeGraphClear,
// StandaloneGraphRewrite, YieldSelect, and the SELECT of InsertSelect).
bool ops_use_clock_tables(const StatementPlan& plan);

// Inserts the clock op right before the first op whose SQL mentions a clock
// table, so the clocks are set however the plan begins its transaction.
// REQUIRES: ops_use_clock_tables(plan).
void insert_statement_clock_op(StatementPlan& plan);

}  // namespace nuxo::core
