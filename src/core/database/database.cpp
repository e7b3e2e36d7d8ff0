#include "core/database/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/runtime/script_cache.h"
#include "core/backends/default/runtime/cypher_front_end.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/value/sql_functions.h"
#include "core/database/messages.h"
#include "core/database/schema_version.h"
#include "core/database/sidecar_upkeep.h"

namespace nuxo::core {
namespace {

static_assert(kCurrentSchemaVersion == STORAGE_SCHEMA_VERSION);

constexpr std::string_view kMemoryMarker = ":memory:";
// A handle is used by one call at a time (the C API's borrow), so its
// connection takes no mutex of its own.
constexpr int kMemoryFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kFileFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kConnectionPragmas =
    "PRAGMA foreign_keys = ON;PRAGMA recursive_triggers = ON;PRAGMA temp_store = MEMORY;"
    "PRAGMA case_sensitive_like = ON;";

// An open that fails names the path after SQLite's message.
Result<Connection, std::string> open_file(std::string_view path, int flags) {
  std::string p(path);
  auto conn = Connection::open(p, flags);
  if (!conn) return Err(fmt::format("{}: {}", storage_error_to_text(conn.error()), p));
  return std::move(*conn);
}

Result<std::int32_t, std::string> open_and_read_version(const Connection& conn) {
  if (auto r = configure_connection(conn); !r) return Err(storage_error_to_text(r.error()));
  auto version = read_user_version(conn);
  if (!version) return Err(storage_error_to_text(version.error()));
  return *version;
}

std::string storage_message(std::string message) {
  return storage_error_to_text(StorageError::engine(std::move(message)));
}

// Every connection an open creates carries the SQL value functions before the
// handle exists; a refused registration is a storage-level engine message.
Status<std::string> register_value_functions(const Connection& conn) {
  if (auto r = register_sql_functions(conn.get()); !r) return Err(storage_message(std::move(r).error()));
  return {};
}

bool is_busy(const StorageError& error) { return std::holds_alternative<StorageError::Busy>(error.kind); }

// Switching a file into WAL reads its header and then writes it. SQLite does
// not wait for a busy lock between the two (waiting there could deadlock), so
// a concurrent writer makes it fail at once, its locks released. The PRAGMAs
// change nothing when repeated: run them again after a short pause, for as
// long as the busy timeout.
Status<StorageError> when_free(const Connection& conn, Status<StorageError> (*apply)(const Connection&)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (int pause_ms = 1;; pause_ms = std::min(2 * pause_ms, 32)) {
    auto r = apply(conn);
    if (r || !is_busy(r.error()) || std::chrono::steady_clock::now() >= deadline) return r;
    sqlite3_sleep(pause_ms);
  }
}

// Installs the storage schema on a file found at version 0, under SQLite's
// write lock. Several processes may open one new path at once: each reads the
// version again once it holds the lock, so only the first installs and the
// others find the schema in place. Returns the version found under the lock:
// 0 when this open installed the schema. On failure nothing of the objects
// stays, the file keeps version 0 and its journal mode.
Result<std::int32_t, StorageError> install_schema_under_lock(const Connection& conn) {
  if (auto r = when_free(conn, apply_storage_settings); !r) return Err(std::move(r).error());
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return Err(std::move(r).error());
  auto locked = [&]() -> Result<std::int32_t, StorageError> {
    auto version = read_user_version(conn);
    if (!version) return version;
    if (*version == 0) {
      if (auto r = install_storage_objects(conn); !r) return Err(std::move(r).error());
    }
    if (auto r = conn.exec("COMMIT"); !r) return Err(std::move(r).error());
    return *version;
  }();
  if (!locked && conn.in_transaction()) (void)conn.exec("ROLLBACK");
  if (!locked) return locked;
  // WAL only once the file holds the schema: an open refused above leaves
  // the file as it found it.
  if (auto r = when_free(conn, apply_storage_journal_mode); !r) return Err(std::move(r).error());
  return locked;
}

}  // namespace

Database::Database(Connection connection, std::int32_t version, std::optional<std::string_view> path)
    : connection_(std::move(connection)),
      temp_read_probe_(connection_.get()),
      function_registry_(build_function_registry()),
      statement_generation_(std::make_shared<std::uint64_t>(0)),
      activity_(std::make_shared<HandleActivity>()),
      script_cache_(std::make_unique<CompiledScriptCache>()),
      script_front_end_(cypher_front_end()),
      schema_version_(version) {
  if (path) {
    fulltext_root_ = std::string(*path) + ".nuxo-fts";
    vector_root_ = std::string(*path) + ".nuxo-vector";
    hold_vector_sidecar_root(*vector_root_);
  }
}

Database::~Database() {
  forget_vector_index_host(*this);
  if (vector_root_) {
    forget_vector_indexes_ahead(connection_);
    release_vector_sidecar_root(*vector_root_);
  }
}

void Database::set_script_front_end(std::shared_ptr<ScriptFrontEnd> front_end) {
  script_cache_->clear();
  script_front_end_ = std::move(front_end);
}

bool Database::needs_migration() const { return schema_version_ < kCurrentSchemaVersion; }

Status<StorageError> configure_connection(const Connection& conn) {
  if (int rc = sqlite3_busy_timeout(conn.get(), kBusyTimeoutMs); rc != SQLITE_OK) return Err(conn.last_error());
  return conn.exec(std::string(kConnectionPragmas));
}

Result<std::int32_t, StorageError> read_user_version(const Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  if (!stmt) return Err(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  if (!*row) return Err(StorageError{StorageError::NoRows{}});
  return static_cast<std::int32_t>(stmt->column_int64(0));
}

Result<Connection, StorageError> open_memory_connection() {
  auto conn = Connection::open(std::string(kMemoryMarker), kMemoryFlags);
  if (!conn) return conn;
  if (auto r = configure_connection(*conn); !r) return Err(std::move(r).error());
  if (auto r = install_storage_schema(*conn); !r) return Err(std::move(r).error());
  if (auto r = register_sql_functions(conn->get()); !r) return Err(StorageError::engine(std::move(r).error()));
  return conn;
}

Result<std::unique_ptr<Database>, std::string> open_database(std::optional<std::string_view> path) {
  if (path && *path == kMemoryMarker) path.reset();
  Connection conn;
  if (!path) {
    auto mem = open_memory_connection();
    if (!mem) return Err(storage_error_to_text(mem.error()));
    conn = std::move(*mem);
  } else {
    auto file = open_file(*path, kFileFlags);
    if (!file) return Err(std::move(file).error());
    conn = std::move(*file);
    auto version = open_and_read_version(conn);
    if (!version) return Err(std::move(version).error());
    std::int32_t found = *version;
    if (found == 0) {
      // A new file, or an SQLite file that never recorded a version: its
      // existing tables are left alone.
      auto locked = install_schema_under_lock(conn);
      if (!locked) return Err(storage_error_to_text(locked.error()));
      found = *locked;
    }
    if (found != 0 && found < kMinSchemaVersion) return Err(storage_message(msg::schema_version_too_old(found)));
    if (found > kCurrentSchemaVersion) return Err(storage_message(msg::schema_version_too_new(found)));
    if (auto r = register_value_functions(conn); !r) return Err(std::move(r).error());
  }
  auto version = read_user_version(conn);
  if (!version) return Err(storage_error_to_text(version.error()));
  if (path && *version == kCurrentSchemaVersion) {
    if (auto r = reconcile_sidecars_at_open(conn, *path); !r) return Err(std::move(r).error());
  }
  return std::unique_ptr<Database>(new Database(std::move(conn), *version, path));
}

Result<std::unique_ptr<Database>, std::string> open_database_readonly(std::string_view path) {
  auto file = open_file(path, kReadOnlyFlags);
  if (!file) return Err(std::move(file).error());
  Connection conn = std::move(*file);
  auto version = open_and_read_version(conn);
  if (!version) return Err(std::move(version).error());
  if (*version == 0) return Err(storage_message(msg::readonly_needs_initialized()));
  if (*version < kMinSchemaVersion) return Err(storage_message(msg::readonly_version_too_old(*version)));
  if (*version > kCurrentSchemaVersion) return Err(storage_message(msg::readonly_version_too_new(*version)));
  if (auto r = register_value_functions(conn); !r) return Err(std::move(r).error());
  auto again = read_user_version(conn);
  if (!again) return Err(storage_error_to_text(again.error()));
  return std::unique_ptr<Database>(new Database(std::move(conn), *again, path));
}

}  // namespace nuxo::core
