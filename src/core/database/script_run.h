#pragma once
// Running scripts on the handle or inside a host transaction: starting a
// stream, the one-table run and the run that reads nothing back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/statement_stream.h"
#include "core/query_params.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

struct RunOptions {
  // Every result table of the run yields at most this many rows.
  std::optional<std::uint64_t> row_limit;
  QueryParams params;
};

// Compiles the script (through the cache) and binds its parameters; nothing
// runs before the first next_table() of the stream.
Result<std::unique_ptr<StatementStream>, std::string> exec_start(Database& db, std::string_view text,
                                                                 const RunOptions& options);
// The same inside a host transaction. REQUIRES: `tx` is active.
Result<std::unique_ptr<StatementStream>, std::string> tx_exec_start(const TransactionRef& tx, std::string_view text,
                                                                    const RunOptions& options);

// The same with no row limit and no parameters.
Result<std::unique_ptr<StatementStream>, std::string> exec_start_no_params(Database& db, std::string_view text);
Result<std::unique_ptr<StatementStream>, std::string> tx_exec_start_no_params(const TransactionRef& tx,
                                                                              std::string_view text);

// Runs the whole script and returns its one result table; fails with "query
// produced no result tables" or "query produced multiple tables; use
// nuxo_exec_start and nuxo_stream_next_table to stream them" (after the whole
// script has run).
Result<std::shared_ptr<ResultTable>, std::string> exec_one(Database& db, std::string_view text,
                                                           const RunOptions& options);

// Runs the whole script, reading every result table to its end.
Status<std::string> run_script(Database& db, std::string_view text, const RunOptions& options);
Status<std::string> tx_run_script(const TransactionRef& tx, std::string_view text, const RunOptions& options);

}  // namespace nuxo::core
