#pragma once
// Applying one op that yields no result table to the connection, and the
// routines those rules use. Ops that yield or need the stream's own state
// (YieldSelect, MigrateDatabase, the row-source binds) are the stream's.
//
// Every error leaves here as its message text. A statement that runs in the
// runtime's own transaction is rolled back by its first failing op; inside a
// host transaction nothing is rolled back here.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

struct TxFlags {
  // The runtime's own transaction is open.
  bool in_tx = false;
  // The stream runs inside a host transaction: beginning, committing and
  // rolling back are the host's business.
  bool in_caller_tx = false;
  // The open transaction (or, inside a host transaction, the statement's
  // savepoint) spans the whole statement: begin and commit ops do nothing.
  bool statement_scope = false;
};

// Applies one op. On failure the runtime's own transaction, when open, has
// been rolled back and `in_tx` cleared before the error returns.
Status<std::string> apply_op_nonyield(const Connection& conn, Op& op, TxFlags& flags);

// Outside a host transaction with the runtime's transaction open: "ROLLBACK"
// and the transaction clock table dropped (results ignored), `in_tx`
// cleared. Otherwise nothing.
void rollback_if_open(const Connection& conn, TxFlags& flags);

// Runs a whole-graph rewrite in a transaction of its own with foreign keys
// switched off; "PRAGMA foreign_keys" is left as it was found, also on failure.
Status<std::string> run_standalone_rewrite(const Connection& conn, std::string_view sql);

// "CREATE TEMP TABLE IF NOT EXISTS {table} ({"col" INTEGER, ...});\nDELETE FROM
// {table};" and "INSERT INTO {into} ({columns}) {select}"; none without columns.
std::optional<std::string> create_or_truncate_bind_sql(const Op::CreateOrTruncateBind& op);
std::optional<std::string> insert_select_sql(const Op::InsertSelect& op);

// Checks that a BIND name is rows the host bound (or one of the engine's own
// row tables) and can be read; otherwise fails with "no bound rows named
// '<name>'", naming nothing else.
Status<std::string> ensure_bind_source(const Connection& conn, std::string_view name);

// Prepares and starts "SELECT 1 FROM {target} LIMIT 0". REQUIRES: `target`
// is SQL (quoted names).
Status<StorageError> probe_select(const Connection& conn, std::string_view target);

}  // namespace nuxo::core
