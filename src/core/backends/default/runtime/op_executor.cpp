/*
 * Carries out one op at a time on the connection and keeps the caller's TxFlags in step with the
 * transaction that is really open. The op is dispatched by its type to a helper, whose failure
 * comes back as a message plus a note on who owns the rollback. The outer entry point then rolls
 * back the runtime's own transaction before handing on the text alone. SQL for bind tables is
 * built by separate functions that return nothing when there are no columns, which makes the op a
 * no-op.
 */
#include "core/backends/default/runtime/op_executor.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/bound/bound_tables.h"
#include "core/database/messages.h"
#include "core/database/sql_exec.h"
#include "core/engine/ir/row_drivers.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

Status<std::string> run_sql(const Connection& conn, const std::string& sql) {
  if (auto r = conn.exec(sql); !r) return Err(storage_error_to_text(r.error()));
  return {};
}

// Transaction control runs for every statement: kept prepared.
Status<std::string> run_cached(const Connection& conn, std::string_view sql) {
  if (auto r = conn.run_cached(sql); !r) return Err(storage_error_to_text(r.error()));
  return {};
}

std::string join_with(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Applies one op; a failure is returned with `as_owner` telling whether it
// rolls back regardless of a host transaction.
struct Failure {
  std::string message;
  bool as_owner = false;
};

Status<Failure> fail(std::string message) { return Err(Failure{std::move(message), false}); }
Status<Failure> fail_as_owner(std::string message) { return Err(Failure{std::move(message), true}); }

// Errors lifted this way are not as_owner, so a host transaction, when there is one, is left
// alone.
Status<Failure> lift(Status<std::string> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

Status<Failure> begin(const Connection& conn, TxFlags& flags, const char* sql) {
  // A second begin is a no-op, since SQLite has no nested BEGIN; a host transaction likewise
  // serves in place of one of ours.
  if (flags.in_caller_tx || flags.in_tx) return {};
  if (auto r = run_cached(conn, sql); !r) return fail_as_owner(std::move(r).error());
  flags.in_tx = true;
  return {};
}

Status<Failure> commit(const Connection& conn, TxFlags& flags) {
  // With statement_scope set the transaction must outlive this op, so in_tx stays true and whoever
  // opened the scope ends it.
  if (flags.in_caller_tx || !flags.in_tx || flags.statement_scope) return {};
  if (auto r = run_cached(conn, "COMMIT"); !r) return fail_as_owner(std::move(r).error());
  // COMMIT has taken effect: the transaction is over whatever follows.
  flags.in_tx = false;
  // A failure here can no longer undo the commit: in_tx is already false, so the rollback that
  // follows an error does nothing.
  if (auto r = drop_tx_clock_table(conn); !r) return Err(Failure{storage_error_to_text(r.error()), false});
  return {};
}

Status<Failure> run_callback(const Connection& conn, const RuntimeCallback& f, bool as_owner) {
  if (auto r = f(conn); !r) return Err(Failure{storage_error_to_text(r.error()), as_owner});
  return {};
}

// The alternatives are told apart at compile time, and the static_assert in the last branch makes
// a newly added op type a build error until it gets a branch of its own.
Status<Failure> apply(const Connection& conn, Op& op, TxFlags& flags) {
  return std::visit(
      [&](auto& k) -> Status<Failure> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Op::BeginDeferred>) {
          return begin(conn, flags, "BEGIN");
        } else if constexpr (std::is_same_v<K, Op::BeginImmediate>) {
          return begin(conn, flags, "BEGIN IMMEDIATE");
        } else if constexpr (std::is_same_v<K, Op::Commit>) {
          return commit(conn, flags);
        } else if constexpr (std::is_same_v<K, Op::CreateOrTruncateBind>) {
          auto sql = create_or_truncate_bind_sql(k);
          return sql ? lift(run_sql(conn, *sql)) : Status<Failure>{};
        } else if constexpr (std::is_same_v<K, Op::InsertSelect>) {
          auto sql = insert_select_sql(k);
          return sql ? lift(run_sql(conn, *sql)) : Status<Failure>{};
        } else if constexpr (std::is_same_v<K, Op::Exec>) {
          return lift(exec_sql_batch(conn, k.sql, k.blobs));
        } else if constexpr (std::is_same_v<K, Op::WholeGraphClear> || std::is_same_v<K, Op::StandaloneGraphRewrite>) {
          // Inside an open transaction the batch joins it and is undone with it; the standalone
          // route would fail there, as it issues its own BEGIN IMMEDIATE.
          if (flags.in_caller_tx || flags.in_tx) return lift(exec_sql_batch(conn, k.sql));
          // Nothing of ours is open, so the rewrite's own rollback is the
          // only one: no further rollback can follow.
          return lift(run_standalone_rewrite(conn, k.sql));
        } else if constexpr (std::is_same_v<K, Op::MigrateDatabase>) {
          return fail(std::string(msg::kMigrateNeedsContext));
        } else if constexpr (std::is_same_v<K, Op::VacuumDatabase>) {
          // The connection is asked as well as the flags, because a transaction may be open that
          // the flags do not record, and VACUUM cannot run in one.
          if (flags.in_tx || flags.in_caller_tx || conn.in_transaction()) {
            return fail(std::string(msg::kVacuumInTransaction));
          }
          // The checkpoint comes second so that in WAL mode the rewritten pages reach the database
          // file and the log is cut to zero length.
          if (auto r = run_sql(conn, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"); !r) {
            return fail_as_owner(std::move(r).error());
          }
          return {};
        } else if constexpr (std::is_same_v<K, Op::YieldSelect>) {
          return fail(std::string(msg::kYieldNotHere));
        } else if constexpr (std::is_same_v<K, Op::Callback>) {
          return run_callback(conn, k.f, /*as_owner=*/false);
        } else if constexpr (std::is_same_v<K, Op::CallbackStandaloneTx>) {
          // The callback runs only within the runtime's own open transaction; in any other state
          // the op succeeds without calling it.
          if (flags.in_caller_tx || !flags.in_tx) return {};
          return run_callback(conn, k.f, /*as_owner=*/true);
        } else if constexpr (std::is_same_v<K, Op::BindRowsSource> ||
                             std::is_same_v<K, Op::BindRowsMaterializedSource>) {
          return fail(std::string(msg::kBindRowsNeedsStream));
        } else {
          static_assert(std::is_same_v<K, Op::EnsureBindSource>);
          return lift(ensure_bind_source(conn, k.name));
        }
      },
      op.kind);
}

}  // namespace

Status<std::string> apply_op_nonyield(const Connection& conn, Op& op, TxFlags& flags) {
  auto r = apply(conn, op, flags);
  if (r) return {};
  Failure failure = std::move(r).error();
  // The rollback works on a copy, so overriding in_caller_tx for an as_owner failure does not
  // alter the caller's flag; only in_tx is copied back.
  TxFlags owner = flags;
  if (failure.as_owner) owner.in_caller_tx = false;
  rollback_if_open(conn, owner);
  flags.in_tx = owner.in_tx;
  return Err(std::move(failure.message));
}

void rollback_if_open(const Connection& conn, TxFlags& flags) {
  if (flags.in_caller_tx || !flags.in_tx) return;
  (void)conn.run_cached("ROLLBACK");
  (void)drop_tx_clock_table(conn);
  flags.in_tx = false;
}

// Order matters: SQLite ignores a change of foreign_keys while a transaction is open, so the
// switch goes off before BEGIN and is restored only after COMMIT or ROLLBACK.
Status<std::string> run_standalone_rewrite(const Connection& conn, std::string_view sql) {
  bool foreign_keys_on = false;
  {
    auto stmt = conn.prepare("PRAGMA foreign_keys");
    if (!stmt) return Err(storage_error_to_text(stmt.error()));
    auto row = stmt->step();
    if (!row) return Err(storage_error_to_text(row.error()));
    foreign_keys_on = *row && stmt->column_int64(0) != 0;
  }
  if (auto r = run_sql(conn, "PRAGMA foreign_keys=OFF"); !r) return r;
  Status<std::string> outcome = run_sql(conn, "BEGIN IMMEDIATE");
  // Each step runs only if the one before succeeded, so COMMIT is never reached after a failed
  // batch.
  if (outcome) outcome = exec_sql_batch(conn, sql);
  if (outcome) outcome = run_sql(conn, "COMMIT");
  // The result is ignored: if BEGIN itself failed there is nothing to roll back, and the first
  // error is the one to report.
  if (!outcome) (void)conn.exec("ROLLBACK");
  auto restored = run_sql(conn, foreign_keys_on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
  // The rewrite's error takes precedence; a failed restore is reported only when the rewrite
  // itself succeeded.
  if (!outcome) return outcome;
  return restored;
}

std::optional<std::string> create_or_truncate_bind_sql(const Op::CreateOrTruncateBind& op) {
  if (op.columns.empty()) return std::nullopt;
  std::string definitions;
  for (const auto& column : op.columns) {
    if (!definitions.empty()) definitions += ", ";
    definitions += sql_quote_ident(column) + " INTEGER";
  }
  // The DELETE empties a table left by an earlier use, which IF NOT EXISTS would keep with its
  // rows. Columns a and b give ("a" INTEGER, "b" INTEGER).
  return fmt::format("CREATE TEMP TABLE IF NOT EXISTS {0} ({1});\nDELETE FROM {0};", op.table, definitions);
}

std::optional<std::string> insert_select_sql(const Op::InsertSelect& op) {
  if (op.columns.empty()) return std::nullopt;
  // Column texts go in unquoted, unlike those of the bind table above, because they are already
  // SQL.
  return fmt::format("INSERT INTO {} ({}) {}", op.into, join_with(op.columns, ", "), op.select_sql);
}

Status<StorageError> probe_select(const Connection& conn, std::string_view target) {
  // LIMIT 0 returns no row, yet preparing it still makes SQLite resolve the target, so a missing
  // table shows up as an error.
  auto stmt = conn.prepare(fmt::format("SELECT 1 FROM {} LIMIT 0", target));
  if (!stmt) return Err(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  return {};
}

Status<std::string> ensure_bind_source(const Connection& conn, std::string_view name) {
  // The engine's own tables are made by the statement itself; any other name
  // is the host's bound rows or nothing.
  if (!is_engine_rows_name(name)) {
    auto host = host_rows_bound(conn, name);
    if (!host) return Err(storage_error_to_text(host.error()));
    if (!*host) return Err(no_bound_rows(name));
  }
  const std::string quoted = sql_quote_ident(name);
  // The temp. prefix pins the lookup to the temporary schema, so a table of the same name in the
  // main database cannot satisfy it.
  if (auto probe = probe_select(conn, "temp." + quoted); !probe) return Err(storage_error_to_text(probe.error()));
  return {};
}

}  // namespace nuxo::core
