/*
 * Turns script text into planned statements and runs them on a handle or inside a transaction. The
 * start functions plan and bind first and return a stream; pulling tables from it is what drives
 * execution. run_script and tx_run_script pull until the stream is empty, while exec_one expects
 * exactly one table and may answer a known text from a kept read without creating a stream.
 * Planning errors come back before a stream exists, execution errors while its tables are pulled
 * or read.
 */
#include "core/database/script_run.h"

#include "core/backends/default/runtime/kept_read.h"
#include "core/backends/default/runtime/result_rows.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/runtime/script_cache.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/backends/default/runtime/statement_stream.h"
#include "core/database/database.h"
#include "core/database/transaction.h"

namespace nuxo::core {
namespace {

// A failed next_table is an error, while a successful but empty one marks the end of the script.
// Each table is read to its end before the next is asked for, and the first failure stops the loop
// with later tables unrequested.
Status<std::string> drain_stream(StatementStream& stream) {
  while (true) {
    auto table = stream.next_table();
    if (!table) return Err(std::move(table).error());
    if (!*table) return {};
    if (auto r = drain_result_rows(std::move(**table)); !r) return r;
  }
}

}  // namespace

Result<std::unique_ptr<StatementStream>, std::string> exec_start(Database& db, std::string_view text,
                                                                 const RunOptions& options) {
  auto statements = plan_script(db, text, options.params);
  if (!statements) return Err(std::move(statements).error());
  auto stream = std::make_unique<StatementStream>(db, std::move(*statements), options.row_limit);
  stream->set_script_text(std::string(text));
  return stream;
}

Result<std::unique_ptr<StatementStream>, std::string> tx_exec_start(const TransactionRef& tx, std::string_view text,
                                                                    const RunOptions& options) {
  auto statements = plan_script(tx.database(), text, options.params);
  if (!statements) return Err(std::move(statements).error());
  // Planning used the transaction's database, but the stream is built from tx itself, which ties
  // the run to that transaction.
  auto stream = std::make_unique<StatementStream>(tx, std::move(*statements), options.row_limit);
  stream->set_script_text(std::string(text));
  return stream;
}

Result<std::unique_ptr<StatementStream>, std::string> exec_start_no_params(Database& db, std::string_view text) {
  return exec_start(db, text, RunOptions{});
}

Result<std::unique_ptr<StatementStream>, std::string> tx_exec_start_no_params(const TransactionRef& tx,
                                                                              std::string_view text) {
  return tx_exec_start(tx, text, RunOptions{});
}

Result<std::shared_ptr<ResultTable>, std::string> exec_one(Database& db, std::string_view text,
                                                           const RunOptions& options) {
  // A known text may be served by its kept SELECT without binding a run.
  auto known = db.script_cache().find(text);
  if (known) {
    // When this yields nothing usable, control falls through and the same cached script is bound
    // for an ordinary run.
    if (auto kept = run_kept_read(db, *known, options.params, options.row_limit)) return kept;
  }
  auto statements = known ? known->bind(options.params) : plan_new_script(db, text, options.params);
  if (!statements) return Err(std::move(statements).error());
  auto stream = std::make_unique<StatementStream>(db, std::move(*statements), options.row_limit);
  stream->set_script_text(std::string(text));
  auto first = stream->next_table();
  if (!first) return Err(std::move(first).error());
  if (!*first) return Err(std::string(msg::kNoResultTables));
  // Asking again makes the stream go on past the first table, so later statements run and their
  // errors surface even though one table is already in hand.
  auto second = stream->next_table();
  if (!second) return Err(std::move(second).error());
  if (*second) return Err(std::string(msg::kMultipleResultTables));
  // Moved into shared ownership because the stream is destroyed on return while the table goes to
  // the caller.
  return std::make_shared<ResultTable>(std::move(**first));
}

Status<std::string> run_script(Database& db, std::string_view text, const RunOptions& options) {
  auto stream = exec_start(db, text, options);
  if (!stream) return Err(std::move(stream).error());
  return drain_stream(**stream);
}

Status<std::string> tx_run_script(const TransactionRef& tx, std::string_view text, const RunOptions& options) {
  auto stream = tx_exec_start(tx, text, options);
  if (!stream) return Err(std::move(stream).error());
  return drain_stream(**stream);
}

}  // namespace nuxo::core
