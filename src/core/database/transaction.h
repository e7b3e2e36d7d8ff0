#pragma once
// Host transactions and savepoints.
//
// A Transaction is an explicit write transaction ("BEGIN IMMEDIATE") on a
// Database; savepoints nest inside it. The database's Catalog follows every
// step: a snapshot at begin and at each savepoint, restored on rollback,
// discarded on release and commit.
//
// Lifetimes: a Transaction refers to its Database, which must outlive it. A
// Savepoint shares its transaction's state, so it may safely outlive the
// Transaction object; once the transaction has ended, the savepoint's
// operations run no SQL.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/bind_backing.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

namespace tx_detail {

struct OpenSavepoint {
  std::string name;      // as the host gave it, or "sp<n>"
  std::string sql_name;  // the name as written into SQL
  std::uint64_t serial;  // identity of the Savepoint object
  // The runtime's savepoint around one statement of a script: it takes no
  // Catalog snapshot, and rolling it back resets the Catalog instead.
  bool statement = false;
};

// State shared by a Transaction and its Savepoints.
struct TransactionState {
  Database* db;
  std::vector<OpenSavepoint> savepoints;  // oldest first
  std::vector<BindBacking> bind_backings;
  std::uint32_t anonymous_counter = 0;
  std::uint64_t next_serial = 0;
  bool active = true;
};

}  // namespace tx_detail

class Savepoint;
class TransactionRef;

class Transaction {
 public:
  Transaction(Transaction&&) noexcept = default;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Dropping an unfinished transaction rolls it back (tx_drop).
  ~Transaction();

  bool active() const { return state_ && state_->active; }
  Database& database() const { return *state_->db; }
  // The backings of the transaction's bound tables; dropped with them at the
  // end of the transaction.
  std::vector<BindBacking>& bind_backings() { return state_->bind_backings; }
  // Names of the open savepoints, oldest first.
  std::vector<std::string> savepoint_names() const;
  TransactionRef ref() const;

 private:
  friend Result<Transaction, std::string> tx_begin(Database& db);
  friend Status<std::string> tx_commit(Transaction tx);
  friend Status<std::string> tx_rollback(Transaction tx);
  friend Result<Savepoint, std::string> tx_savepoint(Transaction& tx);
  friend Result<Savepoint, std::string> tx_savepoint_named(Transaction& tx, std::string_view name);
  friend Status<std::string> tx_rollback_to(Transaction& tx, std::string_view name);
  explicit Transaction(std::shared_ptr<tx_detail::TransactionState> state) : state_(std::move(state)) {}

  std::shared_ptr<tx_detail::TransactionState> state_;
};

// A reference to a transaction for the statement streams run inside it. It
// shares the transaction's state, so it stays safe to hold after the
// Transaction object is gone: active() then answers false and no SQL runs.
class TransactionRef {
 public:
  TransactionRef() = default;
  bool active() const { return state_ && state_->active; }
  // REQUIRES: a reference taken from a Transaction.
  Database& database() const { return *state_->db; }

 private:
  friend class Transaction;
  friend Result<std::uint64_t, std::string> tx_statement_savepoint(const TransactionRef& tx);
  friend Status<std::string> tx_statement_release(const TransactionRef& tx, std::uint64_t serial);
  friend void tx_statement_rollback(const TransactionRef& tx, std::uint64_t serial);
  explicit TransactionRef(std::shared_ptr<tx_detail::TransactionState> state) : state_(std::move(state)) {}

  std::shared_ptr<tx_detail::TransactionState> state_;
};

class Savepoint {
 public:
  Savepoint(Savepoint&&) noexcept = default;
  Savepoint& operator=(Savepoint&& other) noexcept;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Dropping an open savepoint rolls back to it and ends it (savepoint_drop).
  ~Savepoint();

  const std::string& name() const { return name_; }

 private:
  friend Result<Savepoint, std::string> tx_savepoint(Transaction& tx);
  friend Result<Savepoint, std::string> tx_savepoint_named(Transaction& tx, std::string_view name);
  friend Status<std::string> savepoint_release(Savepoint sp);
  friend Status<std::string> savepoint_rollback(Savepoint sp);
  Savepoint(std::string name, std::uint64_t serial, std::shared_ptr<tx_detail::TransactionState> state)
      : name_(std::move(name)), serial_(serial), state_(std::move(state)) {}

  std::string name_;
  std::uint64_t serial_ = 0;
  std::shared_ptr<tx_detail::TransactionState> state_;
  bool consumed_ = false;
};

// Begins an explicit write transaction: "BEGIN IMMEDIATE", the transaction
// clock table, a Catalog snapshot.
Result<Transaction, std::string> tx_begin(Database& db);

// Commits: open savepoints are rolled back and ended (newest first), bound
// tables dropped, then "COMMIT". Fails, restoring the Catalog and keeping
// nothing, when SQLite has already rolled the transaction back by itself.
// Committing a finished transaction succeeds without SQL. The transaction is
// consumed; a failure before COMMIT took effect rolls everything back.
Status<std::string> tx_commit(Transaction tx);

// Rolls back and consumes the transaction.
Status<std::string> tx_rollback(Transaction tx);

// Opens the anonymous savepoint "sp<n>"; the counter advances even when the
// SAVEPOINT statement fails.
Result<Savepoint, std::string> tx_savepoint(Transaction& tx);

// Opens a savepoint with the host's name, quoted in SQL. Refused when a
// savepoint of that name is open (names compare as SQLite compares them:
// ASCII letters case-insensitively) or when the name holds a NUL byte.
Result<Savepoint, std::string> tx_savepoint_named(Transaction& tx, std::string_view name);

// Rolls back to the named savepoint and ends it and every newer one.
Status<std::string> tx_rollback_to(Transaction& tx, std::string_view name);

// The savepoint around one statement of a script run inside the transaction
// ("SAVEPOINT __nuxo_statement_<serial>"). It sits on the transaction's
// savepoint stack like the host's, so savepoints the host opens meanwhile
// nest inside it; it takes no Catalog snapshot. Returns its serial.
Result<std::uint64_t, std::string> tx_statement_savepoint(const TransactionRef& tx);
// Releases the statement's savepoint (and any newer one); nothing when it has
// already ended.
Status<std::string> tx_statement_release(const TransactionRef& tx, std::uint64_t serial);
// Rolls back to the statement's savepoint and ends it, ignoring failures, and
// resets the Catalog: the statement leaves nothing behind.
void tx_statement_rollback(const TransactionRef& tx, std::uint64_t serial);

// Release and rollback consume the savepoint; on a consumed savepoint they
// succeed without SQL. On one that has already ended (by tx_rollback_to, by
// the end of an older savepoint or of the transaction) they run no SQL either
// and fail with "no such savepoint '<name>'" or "savepoint requires an active
// transaction".
Status<std::string> savepoint_release(Savepoint sp);
Status<std::string> savepoint_rollback(Savepoint sp);

}  // namespace nuxo::core
