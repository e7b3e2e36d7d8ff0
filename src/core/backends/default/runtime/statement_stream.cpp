#include "core/backends/default/runtime/statement_stream.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/backends/default/runtime/handle_activity.h"
#include "core/backends/default/runtime/explain_queue.h"
#include "core/backends/default/runtime/migration_report.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/runtime/statement_clock.h"
#include "core/backends/default/runtime/stream_row_sources.h"
#include "core/database/database.h"
#include "core/database/messages.h"
#include "core/database/migration.h"
#include "core/database/schema_version.h"
#include "core/database/sidecar_upkeep.h"
#include "core/database/sql_exec.h"

namespace nuxo::core {
StatementStream::StatementStream(Database& db, PendingStatements statements, std::optional<std::uint64_t> row_limit)
    : db_(db), pending_(std::move(statements)), row_limit_(row_limit) {}

StatementStream::StatementStream(TransactionRef tx, PendingStatements statements,
                                 std::optional<std::uint64_t> row_limit)
    : db_(tx.database()), host_tx_(std::move(tx)), pending_(std::move(statements)), row_limit_(row_limit) {}

StatementStream::~StatementStream() {
  try {
    if (statement_open_) (void)fail_statement({});
    drop_stream_bind_objects(db_.connection(), bound_objects_);
  } catch (...) {  // out of memory while rolling back; the rollback itself has run
  }
}

Result<std::optional<ResultTable>, std::string> StatementStream::next_table() {
  if (host_tx_ && !host_tx_->active() && (statement_open_ || next_pending_ < pending_.size())) {
    return Err(std::string(msg::kStreamTransactionEnded));
  }
  if (statement_open_ || next_pending_ < pending_.size()) {
    // The handle's own statements would begin a second transaction.
    if (!host_tx_ && db_.catalog().holds_transaction_snapshot()) return Err(std::string(msg::kHostTransactionOpen));
    if (auto r = check_statement_may_start(*db_.activity(), this); !r) return Err(std::move(r).error());
  }
  const Connection& conn = db_.connection();
  while (true) {
    if (!statement_open_) {
      if (next_pending_ == pending_.size()) {
        drop_stream_bind_objects(conn, bound_objects_);
        return std::optional<ResultTable>();
      }
      std::unique_ptr<PendingStatement> statement = std::move(pending_[next_pending_++]);
      if (statement->explains()) {
        if (auto r = begin_explained_statement(*statement); !r) return Err(std::move(r).error());
        continue;
      }
      // Planned only now, after the earlier statements' ops have run. A plain
      // read is planned inside the transaction it runs in: the catalog reads
      // of planning take no lock of their own and see the statement's snapshot.
      const bool planned_in_tx = !host_tx_ && statement->plain_read() && !conn.in_transaction();
      if (planned_in_tx) {
        if (auto r = conn.run_cached("BEGIN"); !r) return Err(storage_error_to_text(r.error()));
      }
      auto plan = statement->plan(db_);
      if (!plan) {
        if (planned_in_tx) (void)end_planning_transaction();
        return Err(std::move(plan).error());
      }
      if (auto r = begin_statement(std::move(*plan), planned_in_tx); !r) return Err(std::move(r).error());
      continue;
    }
    if (explain_) {
      auto sql = explain_->next_table_sql(conn);
      if (!sql) return Err(fail_statement(std::move(sql).error()));
      if (!*sql) {
        if (auto r = end_explain(); !r) return Err(fail_statement(std::move(r).error()));
        continue;
      }
      auto table = open_result_table(db_, **sql, {}, row_limit_);
      if (!table) return Err(fail_statement(std::move(table).error()));
      db_.activity()->table_holder = this;
      return std::optional<ResultTable>(std::move(*table));
    }
    if (next_op_ == ops_.size()) {
      if (auto r = end_statement(); !r) return Err(std::move(r).error());
      continue;
    }
    Op& op = ops_[next_op_++];
    if (auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) {
      auto table = open_result_table(db_, yield->select_sql, std::move(yield->column_kinds), row_limit_, yield->kept,
                                     yield->params, yield->constants);
      if (!table) return Err(fail_statement(std::move(table).error()));
      if (writes_) {
        if (auto r = table->materialise(); !r) return Err(fail_statement(std::move(r).error()));
      } else {
        table_streams_ = true;
      }
      // Inside a host transaction nobody else can write before the table is
      // read, so a finished statement ends now and the host's own commit
      // keeps it.
      if (host_tx_ && only_transaction_ops_left()) {
        if (auto r = end_statement(); !r) return Err(std::move(r).error());
      }
      if (statement_open_) db_.activity()->table_holder = this;
      return std::optional<ResultTable>(std::move(*table));
    }
    if (op.is<Op::MigrateDatabase>()) {
      if (auto r = run_migration(); !r) return Err(fail_statement(std::move(r).error()));
      continue;
    }
    if (auto* rows = std::get_if<Op::BindRowsSource>(&op.kind)) {
      if (auto r = bind_rows_source(conn, bound_objects_, *rows); !r) return Err(fail_statement(std::move(r).error()));
      continue;
    }
    if (auto* rows = std::get_if<Op::BindRowsMaterializedSource>(&op.kind)) {
      if (auto r = bind_rows_materialized_source(conn, bound_objects_, *rows); !r) {
        return Err(fail_statement(std::move(r).error()));
      }
      continue;
    }
    if (auto r = apply_op_nonyield(conn, op, flags_); !r) return Err(fail_statement(std::move(r).error()));
  }
}

Status<std::string> StatementStream::open_statement(bool needs_transaction, bool writes, bool tx_open) {
  ++*db_.statement_generation();
  flags_ = TxFlags{};
  flags_.in_caller_tx = host_tx_.has_value();
  if (needs_transaction) {
    if (host_tx_) {
      auto serial = tx_statement_savepoint(*host_tx_);
      if (!serial) return Err(std::move(serial).error());
      savepoint_serial_ = *serial;
    } else {
      if (!tx_open) {
        if (auto r = db_.connection().run_cached(writes ? "BEGIN IMMEDIATE" : "BEGIN"); !r) {
          return Err(storage_error_to_text(r.error()));
        }
      }
      flags_.in_tx = true;
    }
    flags_.statement_scope = true;
  }
  writes_ = writes;
  table_streams_ = false;
  next_op_ = 0;
  statement_open_ = true;
  return {};
}

Status<std::string> StatementStream::begin_statement(StatementPlan plan, bool planned_in_tx) {
  bool needs_transaction = plan_needs_statement_transaction(plan);
  const bool writes = plan_writes(plan);
  if (planned_in_tx) {
    // A read plan runs in the transaction it was planned in, also one that
    // would run without (a lone kept SELECT); anything else starts afresh.
    const bool keep = !writes && !plan.explain && !plan.ops.empty() &&
                      (needs_transaction || !plan.statement_transaction) &&
                      sqlite3_txn_state(db_.connection().get(), "main") != SQLITE_TXN_WRITE;
    if (!keep) {
      if (auto r = end_planning_transaction(); !r) return r;
      planned_in_tx = false;
    }
    needs_transaction = needs_transaction || keep;
  }
  if (auto r = open_statement(needs_transaction, writes, planned_in_tx); !r) return r;
  uses_clock_ = ops_use_clock_tables(plan);
  if (uses_clock_ && !host_tx_) renew_kept_tx_clock();
  if (plan.explain) {
    if (auto r = open_explain(); !r) return Err(fail_statement(std::move(r).error()));
    explain_->queue_plan(script_text_, std::move(plan.ops));
    return {};
  }
  ops_ = std::move(plan.ops);
  return {};
}

Status<std::string> StatementStream::begin_explained_statement(PendingStatement& statement) {
  if (auto r = open_statement(/*needs_transaction=*/true, /*writes=*/true, /*tx_open=*/false); !r) return r;
  if (auto r = open_explain(); !r) return Err(fail_statement(std::move(r).error()));
  auto plan = statement.plan(db_);
  if (!plan) return Err(fail_statement(std::move(plan).error()));
  uses_clock_ = ops_use_clock_tables(*plan);
  explain_->queue_plan(script_text_, std::move(plan->ops));
  return {};
}

Status<std::string> StatementStream::end_planning_transaction() {
  const Connection& conn = db_.connection();
  if (auto r = conn.run_cached("COMMIT"); !r) {
    TxFlags owner;
    owner.in_tx = true;
    rollback_if_open(conn, owner);
    db_.catalog().discard_caches();
    return Err(storage_error_to_text(r.error()));
  }
  return {};
}

Status<std::string> StatementStream::open_explain() {
  auto queue = ExplainQueue::open(db_.connection(), db_.take_explain_savepoint_id());
  if (!queue) return Err(std::move(queue).error());
  explain_ = std::move(*queue);
  return {};
}

Status<std::string> StatementStream::end_statement() {
  const Connection& conn = db_.connection();
  if (flags_.in_tx && !flags_.in_caller_tx) {
    if (auto r = conn.run_cached("COMMIT"); !r) return Err(fail_statement(storage_error_to_text(r.error())));
  }
  if (savepoint_serial_) {
    if (auto r = tx_statement_release(*host_tx_, *savepoint_serial_); !r) {
      return Err(fail_statement(std::move(r).error()));
    }
  }
  // The statement is over whatever follows.
  const bool committed = flags_.in_tx;
  release_handle();
  statement_open_ = false;
  ops_.clear();
  next_op_ = 0;
  flags_ = TxFlags{};
  savepoint_serial_.reset();
  // The next transaction takes a new instant. A table still to be read
  // reads the instant after the statement has ended: it stays until then.
  if (committed && uses_clock_) {
    if (table_streams_) {
      db_.activity()->tx_clock_kept = true;
    } else if (auto r = drop_tx_clock_table(conn); !r) {
      return Err(storage_error_to_text(r.error()));
    }
  }
  // Full-text sidecars follow committed writes, and the writer does what an
  // open left to it. The statement has succeeded: what cannot be done now
  // stays for the next writer. Inside a host transaction its commit does
  // this.
  if (committed && writes_ && db_.schema_version() == kCurrentSchemaVersion) {
    catch_up_sidecars(conn, db_.fulltext_root(), db_.vector_root());
  }
  return {};
}

Status<std::string> StatementStream::end_explain() {
  const std::string savepoint = explain_->savepoint();
  explain_.reset();
  return rollback_explain_savepoint(db_.connection(), db_.catalog(), savepoint);
}

std::string StatementStream::fail_statement(std::string message) {
  if (explain_) (void)end_explain();
  if (host_tx_) {
    if (savepoint_serial_) tx_statement_rollback(*host_tx_, *savepoint_serial_);
  } else {
    TxFlags owner = flags_;
    owner.in_caller_tx = false;
    rollback_if_open(db_.connection(), owner);
    // A vector index that failed to synchronise stays FAILED.
    write_vector_sync_failure(db_.connection(), *vector_index_host(db_));
  }
  // The rollback may have removed dictionary rows whose ids SQLite hands out
  // again.
  db_.catalog().discard_caches();
  release_handle();
  statement_open_ = false;
  ops_.clear();
  next_op_ = 0;
  flags_ = TxFlags{};
  savepoint_serial_.reset();
  return msg::deleted_entity_write(msg::without_batch_sql(std::move(message)));
}

Status<std::string> StatementStream::run_migration() {
  if (host_tx_) return Err(std::string(msg::kMigrateInTransaction));
  auto report = migrate_database(db_.connection(), db_.schema_version_ref());
  if (!report) return Err(std::move(report).error());
  return exec_sql_batch(db_.connection(), migration_report_sql(*report));
}

void StatementStream::renew_kept_tx_clock() {
  HandleActivity& activity = *db_.activity();
  if (!activity.tx_clock_kept) return;
  activity.tx_clock_kept = false;
  // In place, so that a table of the earlier statement still finds a row. A
  // host transaction may have dropped the table since: then there is nothing
  // to renew and the clock step makes it anew.
  (void)db_.connection().exec("UPDATE temp.__nuxo_tx_clock SET epoch_millis = nuxo_cypher_realtime_millis();");
}

void StatementStream::release_handle() {
  HandleActivity& activity = *db_.activity();
  if (activity.table_holder == this) activity.table_holder = nullptr;
}

bool StatementStream::only_transaction_ops_left() const {
  return std::all_of(ops_.begin() + static_cast<std::ptrdiff_t>(next_op_), ops_.end(), [](const Op& op) {
    return op.is<Op::BeginDeferred>() || op.is<Op::BeginImmediate>() || op.is<Op::Commit>();
  });
}

}  // namespace nuxo::core
