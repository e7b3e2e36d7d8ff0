#pragma once
// Running engine SQL on a connection: single statements, batches with the
// runtime's failure text, and the clean-up after rollbacks that the Catalog's
// snapshot operations do not see.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/bound_constants.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Catalog;
class Connection;

// Prepares and runs exactly one statement; a second statement is refused.
Status<StorageError> run_single_statement(const Connection& conn, std::string_view sql);

// Runs the statements of `sql` one after another, each prepared and stepped
// once (rows are not read further); stops at the first failure, which quotes
// the SQL: "SQLite execute_batch failed: ..." (cut to its first 32,768 bytes,
// on a character boundary). A failure a value function or a bound table
// reports (SQLITE_CONSTRAINT_FUNCTION), and a busy or read-only database, is
// its message alone.
// `blobs` are bound as ?1, ?2, ... to each statement, as far as it has
// parameters; they stay alive until the call returns.
Status<std::string> exec_sql_batch(const Connection& conn, std::string_view sql,
                                   std::span<const BoundBlob> blobs = {});

// "DROP TABLE IF EXISTS temp.__nuxo_tx_clock;"
Status<StorageError> drop_tx_clock_table(const Connection& conn);

// After a failed statement that runs outside a host transaction: when its own
// statement transaction is open, "ROLLBACK" and drop the clock table (results
// ignored), clear the flag and forget the Catalog's cached rows, since the
// rollback may have removed dictionary rows whose ids SQLite hands out again.
void rollback_statement_transaction(const Connection& conn, Catalog& catalog, bool in_caller_transaction,
                                    bool& statement_transaction_open);

// Ends an EXPLAIN savepoint ("ROLLBACK TO <name>; RELEASE <name>;") and
// forgets the Catalog's cached rows; snapshots of the host transaction stay.
// REQUIRES: `name` is engine-generated ([A-Za-z0-9_]+).
Status<std::string> rollback_explain_savepoint(const Connection& conn, Catalog& catalog, std::string_view name);

}  // namespace nuxo::core
