/*
 * Wraps a SQLite connection and its prepared statements in owning, movable types that turn result
 * codes into StorageError. A connection opens a handle, compiles SQL into statements and can keep
 * them for reuse by their text. Connection and statements share one counter, raised by each exec()
 * and by a step that may have changed what the connection reads, so the count can rise without a
 * real change. Statements point at that counter without owning it, so they must not be stepped
 * after the connection is gone.
 */
#include "core/sqlite/connection.h"

#include <sqlite3.h>

#include <cstring>
#include <variant>

namespace nuxo::core {
namespace {

StorageError error_of(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  int ext = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  // Uses the connection's extended code only if it belongs to `rc`. With rc 5, an extended 517 is
  // kept, since 517 & 0xff is 5; an extended 0 is replaced by rc.
  if ((ext & 0xff) != (rc & 0xff)) ext = rc;
  return StorageError::sqlite(rc & 0xff, ext, msg != nullptr ? msg : "");
}

// Whether a step of `stmt` (ending with `rc`) may have changed what the
// connection reads: a write, a failure (SQLite may have rolled back by
// itself) or a statement without result columns other than one that begins,
// commits or releases, which change nothing the connection sees (another
// connection's commits show in the data version).
bool may_change(sqlite3_stmt* stmt, int rc) {
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return true;
  if (!sqlite3_stmt_readonly(stmt)) return true;
  if (sqlite3_column_count(stmt) != 0) return false;
  const char* sql = sqlite3_sql(stmt);
  if (sql == nullptr) return true;
  while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r') ++sql;
  // Only the leading letters are compared, in either case, so "commit transaction" matches.
  // ROLLBACK is left out because it takes back changes the connection could see. SQL that opens
  // with a comment matches nothing and counts as a change.
  for (const char* verb : {"BEGIN", "COMMIT", "END", "SAVEPOINT", "RELEASE"}) {
    if (sqlite3_strnicmp(sql, verb, static_cast<int>(std::strlen(verb))) == 0) return false;
  }
  return true;
}

}  // namespace

// The counter lives on the heap so that its address, held by statements, survives a move of the
// Connection.
Connection::Connection(sqlite3* db) : db_(db), change_count_(std::make_unique<std::uint64_t>(0)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), change_count_(std::move(other.change_count_)), cached_(std::move(other.cached_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    change_count_ = std::move(other.change_count_);
    cached_ = std::move(other.cached_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // The cached statements are finalized before their handle is closed. If others remain,
  // sqlite3_close_v2 puts off the real close until they are finalized.
  cached_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Connection, StorageError> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  // Clearing the flag keeps callers from turning on URI file names through `flags`.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags & ~SQLITE_OPEN_URI, nullptr);
  if (db == nullptr) return Err(StorageError::sqlite(rc, rc, ""));
  // SQLite usually returns a handle even when opening fails, and it must be closed. Taking
  // ownership before the check does that, after error_of() has read the message.
  Connection conn(db);
  if (rc != SQLITE_OK) return Err(error_of(db, rc));
  sqlite3_extended_result_codes(db, 1);
  // Each registered SQL function keeps a slot of the lookaside pool for the
  // connection's life, which leaves the default pool too small for a
  // prepare's parse tree; a pool of 100 x 1,200 bytes (120 KB) leaves room.
  sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 1200, 100);
  return conn;
}

Result<Connection, StorageError> Connection::open_memory() {
  return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Result<bool, StorageError> Connection::try_begin_immediate() const {
  // The busy handler is set aside for the one statement; SQLite has no way
  // to read the timeout back but the PRAGMA.
  int timeout_ms = 0;
  if (auto stmt = prepare("PRAGMA busy_timeout"); stmt) {
    if (auto row = stmt->step(); row && *row) timeout_ms = static_cast<int>(stmt->column_int64(0));
  }
  // With no busy timeout, BEGIN IMMEDIATE fails at once if another connection holds the write
  // lock, and that Busy error becomes false below.
  sqlite3_busy_timeout(db_, 0);
  auto begun = exec("BEGIN IMMEDIATE");
  sqlite3_busy_timeout(db_, timeout_ms);
  if (begun) return true;
  if (std::holds_alternative<StorageError::Busy>(begun.error().kind)) return false;
  return Err(std::move(begun).error());
}

Status<StorageError> Connection::exec(const std::string& sql) const {
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  // Counted on failure too, since earlier statements in the same string may have taken effect.
  count_change();
  if (rc != SQLITE_OK) return Err(error_of(db_, rc));
  return {};
}

Result<Statement, StorageError> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return Err(error_of(db_, rc));
  // Takes ownership first, so the returns below finalize the statement. It is null when the text
  // holds only blanks or comments.
  Statement owned(stmt, change_count_.get());
  if (stmt == nullptr) return Err(StorageError::sqlite(SQLITE_MISUSE, SQLITE_MISUSE, "empty statement"));
  // Refuse a second statement after the first.
  const char* end = sql.data() + sql.size();
  // Compiling the rest tells a harmless tail from a second statement: "SELECT 1; -- note" yields
  // no statement and passes, "SELECT 1; SELECT 2" is refused.
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* rest = nullptr;
    const char* rest_tail = nullptr;
    rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &rest, &rest_tail);
    bool more = rest != nullptr;
    sqlite3_finalize(rest);
    if (rc != SQLITE_OK) return Err(error_of(db_, rc));
    if (more) return Err(StorageError{StorageError::MultipleStatements{}});
  }
  return owned;
}

// The statement is heap-held, so the pointer stays good as the cache grows, until the connection
// closes. Asking again for the same text resets that same statement, which ends a run still in
// progress. Old bindings stay, so the caller must bind every parameter anew.
Result<Statement*, StorageError> Connection::prepare_cached(std::string_view sql) const {
  for (auto& [text, stmt] : cached_) {
    if (text == sql) {
      sqlite3_reset(stmt->get());
      return stmt.get();
    }
  }
  auto stmt = prepare(sql);
  if (!stmt) return Err(std::move(stmt).error());
  cached_.emplace_back(std::string(sql), std::make_unique<Statement>(std::move(*stmt)));
  return cached_.back().second.get();
}

Status<StorageError> Connection::run_cached(std::string_view sql) const {
  auto stmt = prepare_cached(sql);
  if (!stmt) return Err(std::move(stmt).error());
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return Err(std::move(row).error());
    if (!*row) return {};
  }
}

StorageError Connection::last_error() const {
  return error_of(db_, sqlite3_errcode(db_));
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::uint32_t Connection::data_version() const {
  unsigned int version = 0;
  // Gives 0 when the version can't be read.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return 0;
  return version;
}

void Connection::count_change() const {
  // The counter is null after the connection has been moved from.
  if (change_count_) ++*change_count_;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    change_count_ = other.change_count_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

StorageError Statement::error() const { return error_of(sqlite3_db_handle(stmt_), sqlite3_errcode(sqlite3_db_handle(stmt_))); }

Status<StorageError> Statement::checked(int rc) const {
  if (rc != SQLITE_OK) return Err(error());
  return {};
}

Status<StorageError> Statement::bind_null(int index) { return checked(sqlite3_bind_null(stmt_, index)); }
Status<StorageError> Statement::bind_int64(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(stmt_, index, value));
}
Status<StorageError> Statement::bind_double(int index, double value) {
  return checked(sqlite3_bind_double(stmt_, index, value));
}
// SQLite copies the bytes during the call, so the caller may free them afterwards.
Status<StorageError> Statement::bind_text(int index, std::string_view value) {
  return checked(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status<StorageError> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // A null pointer would bind NULL; an empty blob must stay a zero-length BLOB.
  static const std::uint8_t empty = 0;
  const void* data = value.empty() ? &empty : value.data();
  return checked(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}
Status<StorageError> Statement::bind_blob_in_place(int index, std::span<const std::uint8_t> value) {
  // SQLite keeps the pointer instead of copying, so this byte must be static, and the caller's
  // bytes must stay alive and unchanged until the parameter is bound again or cleared, or the
  // statement is finalized.
  static const std::uint8_t empty = 0;
  const void* data = value.empty() ? &empty : value.data();
  return checked(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_STATIC));
}

Result<bool, StorageError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (change_count_ != nullptr && may_change(stmt_, rc)) ++*change_count_;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is taken before the reset, which readies the statement for another run with its
  // bindings kept.
  StorageError e = error_of(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return Err(std::move(e));
}

Status<StorageError> Statement::run() {
  auto r = step();
  if (!r) return Err(std::move(r).error());
  // The first step has already run when a row shows up here, so this error does not mean that the
  // statement had no effect.
  if (*r) {
    sqlite3_reset(stmt_);
    return Err(StorageError{StorageError::ExecuteReturnedResults{}});
  }
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bindings, so they are cleared separately; unbound parameters then read as
  // NULL.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }
std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string_view Statement::column_text(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its size. The view is into SQLite's memory and ends with the next step or reset.
  int n = sqlite3_column_bytes(stmt_, index);
  return p != nullptr ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::span<const std::uint8_t> Statement::column_blob(int index) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  int n = sqlite3_column_bytes(stmt_, index);
  // SQL NULL and a zero-length blob both come back as an empty span; column_type() tells them
  // apart.
  return p != nullptr ? std::span<const std::uint8_t>(p, static_cast<size_t>(n)) : std::span<const std::uint8_t>();
}

}  // namespace nuxo::core
