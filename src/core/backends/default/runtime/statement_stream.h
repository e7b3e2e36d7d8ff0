#pragma once
// A running script: its statements, planned one at a time as the stream
// reaches them, and the ops of the current statement, worked off on the
// handle's connection until the next result table is ready.
//
// Every statement runs in one transaction that the stream opens before its
// first op ("BEGIN IMMEDIATE" when the plan writes, "BEGIN" otherwise) and
// commits after its last op, its result SELECT included: a statement's table
// comes back with the transaction still open, and the next call commits it.
// Inside a host transaction the statement runs in a savepoint of it instead.
// A plain read is planned inside its transaction already, so that planning
// and the statement see one snapshot.
// Begin and commit ops of the plan do nothing meanwhile. A statement that
// fails is rolled back whole, the Catalog is reset, and the rest of its ops
// are dropped; the next call goes on with the next statement.
//
// A writing statement's table has its rows read ahead before it is handed
// out, inside the statement's transaction or savepoint: a row that fails
// fails the statement, so none of its writes remain. A reading statement's
// table streams its rows when read.
//
// An EXPLAIN statement runs the same way, its ops inside a savepoint of its
// own that is rolled back at its end (ExplainQueue): it yields the tables
// that describe its ops instead of its result, and none of its writes stay.
//
// While its statement is open behind a handed-out table the stream holds the
// handle (HandleActivity); each call that goes on first checks that no other
// stream holds it and no cursor is mid-table.
//
// Lifetime: the stream refers to its Database (or host transaction), which
// must outlive it; it is used on the handle's thread, one call at a time.

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "core/backends/default/runtime/explain_queue.h"
#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/op_executor.h"
#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "core/database/transaction.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

class StatementStream {
 public:
  // A stream that owns its statements' transactions.
  StatementStream(Database& db, PendingStatements statements, std::optional<std::uint64_t> row_limit);
  // A stream inside a host transaction: never begins, commits or rolls back
  // the host's transaction, and refuses MIGRATE DATABASE and VACUUM DATABASE.
  StatementStream(TransactionRef tx, PendingStatements statements, std::optional<std::uint64_t> row_limit);
  StatementStream(const StatementStream&) = delete;
  StatementStream& operator=(const StatementStream&) = delete;
  // Early drop: the open statement is rolled back.
  ~StatementStream();

  // The script's text, which the tables of an EXPLAIN statement show.
  void set_script_text(std::string text) { script_text_ = std::move(text); }

  // Runs up to the next result table. None once the script is finished; every
  // later call answers none again.
  Result<std::optional<ResultTable>, std::string> next_table();

 private:
  // Opens the statement's transaction (or savepoint) when it needs one;
  // `tx_open`: the transaction its plan was made in is open already.
  Status<std::string> open_statement(bool needs_transaction, bool writes, bool tx_open);
  // `planned_in_tx`: the plan was made inside a transaction begun for it,
  // which the statement keeps when its plan only reads and is committed
  // otherwise.
  Status<std::string> begin_statement(StatementPlan plan, bool planned_in_tx);
  // Commits the transaction a plan was made in; rolls it back (and resets
  // the Catalog) when the commit fails.
  Status<std::string> end_planning_transaction();
  // An EXPLAIN statement, planned inside its EXPLAIN savepoint.
  Status<std::string> begin_explained_statement(PendingStatement& statement);
  Status<std::string> open_explain();
  Status<std::string> end_statement();
  // Rolls the current statement back, drops its remaining ops, returns `message`.
  std::string fail_statement(std::string message);
  Status<std::string> run_migration();
  // Rolls the EXPLAIN savepoint back and releases it.
  Status<std::string> end_explain();
  // The ops left of the statement do nothing inside its transaction.
  bool only_transaction_ops_left() const;
  // The statement no longer holds the handle behind a handed-out table.
  void release_handle();
  // A new instant in the transaction clock an earlier statement left behind.
  void renew_kept_tx_clock();

  Database& db_;
  std::optional<TransactionRef> host_tx_;
  PendingStatements pending_;
  std::size_t next_pending_ = 0;
  std::optional<std::uint64_t> row_limit_;

  // The current statement.
  bool statement_open_ = false;
  std::vector<Op> ops_;
  std::size_t next_op_ = 0;
  TxFlags flags_;
  bool writes_ = false;  // the statement's plan writes the database
  std::optional<std::uint64_t> savepoint_serial_;  // its savepoint in the host transaction
  bool uses_clock_ = false;
  bool table_streams_ = false;  // a table of the statement was handed out unread
  // Host rows the stream's statements bound; dropped when the stream ends.
  std::vector<BindBacking> bound_objects_;
  // An explained statement: its ops and the tables that describe them.
  std::optional<ExplainQueue> explain_;
  std::string script_text_;
};

}  // namespace nuxo::core
