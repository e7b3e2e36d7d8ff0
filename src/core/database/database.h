#pragma once
// The database handle: the one SQLite connection of an opened database and
// everything the engine keeps per database.
//
// Thread safety: none. A Database and every object opened from it are used
// by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/handle_activity.h"
#include "core/backends/default/runtime/temp_read_probe.h"
#include "core/database/bind_backing.h"
#include "core/engine/ir/functions.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

class CompiledScriptCache;
class ScriptFrontEnd;

class Database {
 public:
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Closing: the connection closes (a close failure is ignored) and the
  // caches go with the handle. Nothing is committed or rolled back here.
  ~Database();

  const Connection& connection() const { return connection_; }
  Catalog& catalog() { return catalog_; }
  // What read_catalog_stamp last read on this handle.
  CatalogWatch& catalog_watch() { return catalog_watch_; }
  // Built at open; read-only afterwards.
  const FunctionRegistry& function_registry() const { return function_registry_; }

  // The stored schema version as read at open; only migration changes it.
  std::int32_t schema_version() const { return schema_version_; }
  std::int32_t& schema_version_ref() { return schema_version_; }
  bool needs_migration() const;

  // Sidecar roots: the database path with ".nuxo-fts" / ".nuxo-vector"
  // appended; absent for an in-memory database.
  const std::optional<std::string>& fulltext_root() const { return fulltext_root_; }
  const std::optional<std::string>& vector_root() const { return vector_root_; }

  // Each EXPLAIN statement takes a fresh number for its savepoint name, so
  // names are never reused on one handle.
  std::uint64_t take_explain_savepoint_id() { return explain_savepoint_counter_++; }

  // The count of statements the runtime has started on the handle. Shared, so
  // a result table that outlives the handle by mistake still reads it safely.
  const std::shared_ptr<std::uint64_t>& statement_generation() const { return statement_generation_; }
  TempReadProbe& temp_read_probe() { return temp_read_probe_; }
  // The open stream table and the cursors mid-table that a new statement
  // waits for; shared with the result tables for the same reason.
  const std::shared_ptr<HandleActivity>& activity() const { return activity_; }

  // Compiled scripts by their exact text, and the front end that compiles them.
  CompiledScriptCache& script_cache() { return *script_cache_; }
  ScriptFrontEnd& script_front_end() { return *script_front_end_; }
  // Plugs in another front end (the compiler, or a test's); the cache, which
  // holds what the previous one compiled, is emptied.
  void set_script_front_end(std::shared_ptr<ScriptFrontEnd> front_end);

  std::vector<BindBacking>& bind_backings() { return bind_backings_; }
  bool& rows_module_registered() { return rows_module_registered_; }
  bool& arrow_module_registered() { return arrow_module_registered_; }

 private:
  friend Result<std::unique_ptr<Database>, std::string> open_database(std::optional<std::string_view> path);
  friend Result<std::unique_ptr<Database>, std::string> open_database_readonly(std::string_view path);
  Database(Connection connection, std::int32_t version, std::optional<std::string_view> path);

  // The embedder registry and the compiled-script cache join these fields
  // with the SQL value functions, vector indexes and the statement runtime.
  std::optional<std::string> fulltext_root_;
  std::optional<std::string> vector_root_;
  // Declared before the connection so that the data behind bound tables is
  // released only after the connection (and its temporary tables) has closed.
  std::vector<BindBacking> bind_backings_;
  Connection connection_;
  // After the connection, so the authorizer goes before the connection closes.
  TempReadProbe temp_read_probe_;
  Catalog catalog_;
  CatalogWatch catalog_watch_;
  FunctionRegistry function_registry_;
  std::shared_ptr<std::uint64_t> statement_generation_;
  std::shared_ptr<HandleActivity> activity_;
  std::unique_ptr<CompiledScriptCache> script_cache_;
  std::shared_ptr<ScriptFrontEnd> script_front_end_;
  std::uint64_t explain_savepoint_counter_ = 1;
  std::int32_t schema_version_;
  bool rows_module_registered_ = false;
  bool arrow_module_registered_ = false;
};

// Opens a database. No path, or exactly ":memory:", opens a new in-memory
// database; any other text is a file path, created when missing. A new file
// (version 0) gets the storage schema in one write transaction, so processes
// that open one new path at once all succeed and it is installed once;
// versions 3 to 9 open as they are; others are refused. On failure everything
// opened so far is closed and only the message comes back (a file created by
// the failed open stays).
Result<std::unique_ptr<Database>, std::string> open_database(std::optional<std::string_view> path);

// Opens an existing file read-only; it must already carry a supported schema
// version. No schema script runs.
Result<std::unique_ptr<Database>, std::string> open_database_readonly(std::string_view path);

// A configured in-memory connection holding the storage schema.
Result<Connection, StorageError> open_memory_connection();

// Busy timeout and the per-connection PRAGMAs every open connection gets.
Status<StorageError> configure_connection(const Connection& conn);

Result<std::int32_t, StorageError> read_user_version(const Connection& conn);

}  // namespace nuxo::core
