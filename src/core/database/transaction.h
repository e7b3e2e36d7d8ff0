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

// Release and rollback consume the savepoint; on a consumed savepoint they
// succeed without SQL. On one that has already ended (by tx_rollback_to, by
// the end of an older savepoint or of the transaction) they run no SQL either
// and fail with "no such savepoint '<name>'" or "savepoint requires an active
// transaction".
Status<std::string> savepoint_release(Savepoint sp);
Status<std::string> savepoint_rollback(Savepoint sp);

}  // namespace nuxo::core
