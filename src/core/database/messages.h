#pragma once
// Fixed message texts of the database handle, migration, host transactions
// and savepoints.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core::msg {

// Storage-level engine messages of the open, shown as they stand.
std::string schema_version_too_old(std::int32_t version);
std::string schema_version_too_new(std::int32_t version);
std::string readonly_needs_initialized();
std::string readonly_version_too_old(std::int32_t version);
std::string readonly_version_too_new(std::int32_t version);

// Storage failures a host acts on, shown as they stand wherever they happen.
inline constexpr std::string_view kDatabaseBusy = "database is busy: another connection holds the write lock";
inline constexpr std::string_view kDatabaseReadOnly = "database handle is read-only: it cannot write";

// Handle-level (shown as they stand).
// A statement or transaction of the handle itself while its host
// transaction is open.
inline constexpr std::string_view kHostTransactionOpen =
    "the database handle has an open transaction: run statements through it (nuxo_tx_run, nuxo_tx_exec_start) or "
    "end it first";
inline constexpr std::string_view kMigrateInTransaction = "MIGRATE DATABASE cannot run inside an open transaction";
inline constexpr std::string_view kVacuumInTransaction = "VACUUM DATABASE cannot run inside an open transaction";
std::string schema_read_only(std::int32_t version, std::string_view statement_kind);

inline constexpr std::string_view kSavepointNeedsTransaction = "savepoint requires an active transaction";
std::string savepoint_exists(std::string_view name);
std::string no_such_savepoint(std::string_view name);
inline constexpr std::string_view kSavepointNameHasNul = "savepoint name must not contain a NUL byte";
inline constexpr std::string_view kTransactionRolledBackBySqlite =
    "transaction was rolled back by the database before COMMIT; nothing was committed";

// The runtime's batch failure text, with the SQL cut to 32,768 bytes.
std::string batch_failed(std::string_view sqlite_message, std::string_view sql);
// A statement's failure as its caller sees it: a batch failure is SQLite's
// message alone, without the runtime's head and the generated SQL (EXPLAIN
// shows that); other texts are returned as they are.
std::string without_batch_sql(std::string message);
// SQLite's foreign-key failure in a statement's terms: the only write that
// can break a reference is one to a node or relationship the statement has
// already deleted. Other texts are returned as they are.
std::string deleted_entity_write(std::string message);

}  // namespace nuxo::core::msg
