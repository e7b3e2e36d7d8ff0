#pragma once
// Thin RAII wrappers over an SQLite connection and its prepared statements.
// Every failure comes back as a StorageError carrying SQLite's codes and message.

#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nuxo::core {

class Statement;

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` as a plain file name (never a URI) with SQLite open `flags`;
  // extended result codes are switched on.
  static Result<Connection, StorageError> open(const std::string& path, int flags);
  // A private in-memory database, for tests and scratch work.
  static Result<Connection, StorageError> open_memory();

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Runs a batch of `;`-separated statements, discarding any rows.
  Status<StorageError> exec(const std::string& sql) const;
  // Prepares exactly one statement; trailing whitespace and comments are allowed.
  Result<Statement, StorageError> prepare(std::string_view sql) const;
  // The engine's fixed SQL that runs for every statement ("BEGIN", "COMMIT",
  // catalog listings): prepared once and kept for the connection's life. The
  // statement comes back reset; the caller steps it to its end (or resets
  // it) before the next use. Meant for a handful of texts.
  Result<Statement*, StorageError> prepare_cached(std::string_view sql) const;
  // Runs a cached statement to its end, discarding rows.
  Status<StorageError> run_cached(std::string_view sql) const;
  // Statements prepare_cached keeps (for tests).
  std::size_t kept_statements() const { return cached_.size(); }

  // BEGIN IMMEDIATE without waiting for another connection that holds the
  // write lock: false, with nothing begun, while one does.
  Result<bool, StorageError> try_begin_immediate() const;

  // The connection's current error as a StorageError.
  StorageError last_error() const;
  bool in_transaction() const;
  std::int64_t changes() const;
  // The version SQLite keeps for the main file: a step at each commit of this
  // connection and whenever a read begins after another connection's commit;
  // between read transactions, that of the last. 0 when it cannot be read.
  std::uint32_t data_version() const;
  // Counts the statements run through the connection that may have changed
  // what it reads: every exec, and every step of a prepared statement that
  // writes (rows or definitions, main or temporary), fails, or has no result
  // columns and is not a BEGIN, COMMIT, END, SAVEPOINT or RELEASE (a rollback,
  // for one). Steps that only read leave it alone. SQL run on the raw handle
  // past these calls must call count_change.
  std::uint64_t change_count() const { return change_count_ ? *change_count_ : 0; }
  void count_change() const;

 private:
  void close();

  sqlite3* db_ = nullptr;
  // On the heap: statements prepared here hold its address.
  std::unique_ptr<std::uint64_t> change_count_;
  // Finalized before the connection closes.
  mutable std::vector<std::pair<std::string, std::unique_ptr<Statement>>> cached_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // A statement whose steps count toward a connection's change_count.
  Statement(sqlite3_stmt* stmt, std::uint64_t* change_count) : stmt_(stmt), change_count_(change_count) {}
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), change_count_(other.change_count_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }

  // Parameter indexes start at 1.
  Status<StorageError> bind_null(int index);
  Status<StorageError> bind_int64(int index, std::int64_t value);
  Status<StorageError> bind_double(int index, double value);
  Status<StorageError> bind_text(int index, std::string_view value);
  Status<StorageError> bind_blob(int index, std::span<const std::uint8_t> value);
  // Binds the bytes without copying them. REQUIRES: they outlive every step
  // until the parameter is bound again or the statement is finalized.
  Status<StorageError> bind_blob_in_place(int index, std::span<const std::uint8_t> value);

  // true when a row is ready, false when the statement is done.
  Result<bool, StorageError> step();
  // Steps to completion, failing if the statement yields a row.
  Status<StorageError> run();
  void reset();

  // Column accessors; indexes start at 0. Views stay valid until the next
  // step, reset or finalisation.
  int column_count() const;
  int column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string_view column_text(int index) const;
  std::span<const std::uint8_t> column_blob(int index) const;

 private:
  StorageError error() const;
  Status<StorageError> checked(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
  std::uint64_t* change_count_ = nullptr;
};

}  // namespace nuxo::core
