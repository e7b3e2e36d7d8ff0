#include "core/database/transaction.h"

#include <set>

#include <fmt/format.h>

#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/database/messages.h"
#include "core/database/schema_version.h"
#include "core/database/sidecar_upkeep.h"
#include "core/database/sql_exec.h"

namespace nuxo::core {
namespace {

using tx_detail::OpenSavepoint;
using tx_detail::TransactionState;

// SQLite matches savepoint names with ASCII case folding; the stack follows
// the same rule so that it always names the savepoint SQLite acts on.
bool same_savepoint_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Index of the newest open savepoint that SQLite would match to `name`.
std::optional<std::size_t> find_newest(const TransactionState& st, std::string_view name) {
  for (std::size_t i = st.savepoints.size(); i-- > 0;) {
    if (same_savepoint_name(st.savepoints[i].name, name)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_serial(const TransactionState& st, std::uint64_t serial) {
  for (std::size_t i = 0; i < st.savepoints.size(); ++i) {
    if (st.savepoints[i].serial == serial) return i;
  }
  return std::nullopt;
}

const Connection& conn_of(const TransactionState& st) { return st.db->connection(); }

Status<std::string> run(const Connection& conn, std::string_view sql) {
  if (auto r = run_single_statement(conn, sql); !r) return Err(storage_error_to_text(r.error()));
  return {};
}

bool is_no_such_savepoint(const std::string& message) {
  return message.find("no such savepoint") != std::string::npos;
}

// "ROLLBACK TO" then "RELEASE": the savepoint's work is undone and it ends.
Status<std::string> rollback_and_release(const Connection& conn, const std::string& sql_name) {
  if (auto r = run(conn, "ROLLBACK TO " + sql_name); !r) return r;
  return run(conn, "RELEASE " + sql_name);
}

// Ends the savepoints from `index` to the newest in the stack and in the
// Catalog, newest first.
void cut_stack(TransactionState& st, std::size_t index, bool restore) {
  while (st.savepoints.size() > index) {
    const bool statement = st.savepoints.back().statement;
    st.savepoints.pop_back();
    if (statement) {
      if (restore) st.db->catalog().discard_caches();
    } else if (restore) {
      st.db->catalog().rollback_to_savepoint();
    } else {
      st.db->catalog().release_savepoint();
    }
  }
}

// Rolls back and ends every open savepoint, newest first. "no such savepoint"
// failures are expected (the savepoint may already be gone) and skipped.
Status<std::string> unwind_savepoints(TransactionState& st) {
  const Connection& conn = conn_of(st);
  while (!st.savepoints.empty()) {
    OpenSavepoint sp = std::move(st.savepoints.back());
    st.savepoints.pop_back();
    for (const char* verb : {"ROLLBACK TO ", "RELEASE "}) {
      auto r = run(conn, verb + sp.sql_name);
      if (!r && !is_no_such_savepoint(r.error())) return r;
    }
    if (sp.statement) {
      st.db->catalog().discard_caches();
    } else {
      st.db->catalog().rollback_to_savepoint();
    }
  }
  return {};
}

// Drops the transaction's bound tables and views and every leftover
// "__binds_" / "__pad_" temporary object, then lets the backings go.
Status<std::string> drop_transaction_temp_objects(TransactionState& st) {
  const Connection& conn = conn_of(st);
  std::set<std::string> tables, views;
  auto classify = [&](std::string_view type, std::string_view name) {
    if (type == "table") tables.emplace(name);
    if (type == "view") views.emplace(name);
  };
  if (!st.bind_backings.empty()) {
    auto stmt = conn.prepare("SELECT type FROM sqlite_temp_master WHERE name = ?1 LIMIT 1");
    if (!stmt) return Err(storage_error_to_text(stmt.error()));
    for (const auto& backing : st.bind_backings) {
      stmt->reset();
      if (auto r = stmt->bind_text(1, backing.table_name); !r) return Err(storage_error_to_text(r.error()));
      auto row = stmt->step();
      if (!row) return Err(storage_error_to_text(row.error()));
      if (*row) classify(stmt->column_text(0), backing.table_name);
    }
  }
  {
    auto stmt = conn.prepare(
        "SELECT type, name FROM sqlite_temp_master WHERE (type='table' OR type='view') AND "
        "(name LIKE '__binds_%' OR name LIKE '__pad_%')");
    if (!stmt) return Err(storage_error_to_text(stmt.error()));
    while (true) {
      auto row = stmt->step();
      if (!row) return Err(storage_error_to_text(row.error()));
      if (!*row) break;
      classify(stmt->column_text(0), stmt->column_text(1));
    }
  }
  if (!tables.empty() || !views.empty()) {
    std::string sql;
    for (const auto& v : views) sql += "DROP VIEW IF EXISTS temp." + sql_quote_ident(v) + ";";
    for (const auto& t : tables) sql += "DROP TABLE IF EXISTS temp." + sql_quote_ident(t) + ";";
    if (auto r = conn.exec(sql); !r) return Err(storage_error_to_text(r.error()));
  }
  st.bind_backings.clear();
  return {};
}

// SQLite has ended the transaction by itself (the connection is back in
// autocommit mode, for example after a disk-full or I/O error): no SQL of the
// transaction is left to undo, but the Catalog may cache rows that are gone.
void abandon_rolled_back(TransactionState& st) {
  cut_stack(st, 0, /*restore=*/true);
  (void)drop_transaction_temp_objects(st);
  (void)drop_tx_clock_table(conn_of(st));
  st.bind_backings.clear();
  st.active = false;
  st.db->catalog().rollback_transaction();
}

void tx_drop(TransactionState& st) {
  if (!st.active) return;
  if (!conn_of(st).in_transaction()) {
    abandon_rolled_back(st);
    return;
  }
  (void)unwind_savepoints(st);
  cut_stack(st, 0, /*restore=*/true);  // names an unwinding failure left behind
  (void)drop_transaction_temp_objects(st);
  (void)conn_of(st).exec("ROLLBACK");
  (void)drop_tx_clock_table(conn_of(st));
  st.bind_backings.clear();
  st.active = false;
  st.db->catalog().rollback_transaction();
}

Status<std::string> require_active_transaction(const TransactionState* st) {
  if (st == nullptr || !st->active || !conn_of(*st).in_transaction()) {
    return Err(std::string(msg::kSavepointNeedsTransaction));
  }
  return {};
}

// Runs SAVEPOINT and records it; returns the new savepoint's serial.
Result<std::uint64_t, std::string> open_savepoint(TransactionState& st, const std::string& name,
                                                  std::string sql_name);

void drop_quietly(TransactionState& st) noexcept {
  try {
    tx_drop(st);
  } catch (...) {  // out of memory while rolling back; SQLite ends the transaction at close
  }
}

}  // namespace

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    if (state_) drop_quietly(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

Transaction::~Transaction() {
  if (state_) drop_quietly(*state_);
}

TransactionRef Transaction::ref() const { return TransactionRef(state_); }

std::vector<std::string> Transaction::savepoint_names() const {
  std::vector<std::string> names;
  if (state_) {
    for (const auto& sp : state_->savepoints) names.push_back(sp.name);
  }
  return names;
}

Result<Transaction, std::string> tx_begin(Database& db) {
  if (db.catalog().holds_transaction_snapshot()) return Err(std::string(msg::kHostTransactionOpen));
  if (auto r = check_statement_may_start(*db.activity()); !r) return Err(std::move(r).error());
  const Connection& conn = db.connection();
  if (auto r = run(conn, "BEGIN IMMEDIATE"); !r) return Err(std::move(r).error());
  // The transaction instant: the statement clock step keeps this row for
  // every statement of the transaction.
  constexpr std::string_view clock =
      "DROP TABLE IF EXISTS temp.__nuxo_tx_clock;\n"
      "CREATE TEMP TABLE __nuxo_tx_clock(epoch_millis INTEGER NOT NULL);\n"
      "INSERT INTO temp.__nuxo_tx_clock(epoch_millis) VALUES (nuxo_cypher_realtime_millis());";
  if (auto r = exec_sql_batch(conn, clock); !r) {
    (void)conn.exec("ROLLBACK");
    return Err(std::move(r).error());
  }
  db.catalog().begin_transaction();
  auto state = std::make_shared<TransactionState>();
  state->db = &db;
  return Transaction(std::move(state));
}

Status<std::string> tx_commit(Transaction tx) {
  if (!tx.state_ || !tx.state_->active) return {};
  TransactionState& st = *tx.state_;
  const Connection& conn = conn_of(st);
  if (!conn.in_transaction()) {
    abandon_rolled_back(st);
    return Err(std::string(msg::kTransactionRolledBackBySqlite));
  }
  if (auto r = unwind_savepoints(st); !r) return r;
  if (auto r = drop_transaction_temp_objects(st); !r) return r;
  // Vector indexes follow the transaction's writes before COMMIT; a failure
  // fails the commit.
  if (st.db->vector_root() && st.db->schema_version() == kCurrentSchemaVersion) {
    Database& db = *st.db;
    if (auto r = sync_vector_indexes(conn, *db.vector_root(), *vector_index_host(db)); !r) {
      // Rolled back here, so the FAILED state it wrote can be kept.
      (void)tx_rollback(std::move(tx));
      write_vector_sync_failure(db.connection(), *vector_index_host(db));
      return r;
    }
  }
  if (auto r = run(conn, "COMMIT"); !r) return r;  // the drop of `tx` rolls back
  // COMMIT has taken effect: whatever follows, the transaction is over.
  st.active = false;
  st.db->catalog().commit_transaction();
  if (auto r = drop_tx_clock_table(conn); !r) return Err(storage_error_to_text(r.error()));
  // Full-text indexes follow the committed data; what cannot be brought up
  // to date now stays queued, and the commit has succeeded.
  if (st.db->schema_version() == kCurrentSchemaVersion) {
    catch_up_sidecars(conn, st.db->fulltext_root(), st.db->vector_root());
  }
  return {};
}

Status<std::string> tx_rollback(Transaction tx) {
  if (!tx.state_ || !tx.state_->active) return {};
  TransactionState& st = *tx.state_;
  const Connection& conn = conn_of(st);
  if (!conn.in_transaction()) {
    abandon_rolled_back(st);
    return {};
  }
  (void)unwind_savepoints(st);
  cut_stack(st, 0, /*restore=*/true);
  (void)drop_transaction_temp_objects(st);
  if (auto r = run(conn, "ROLLBACK"); !r) return r;
  st.active = false;
  st.db->catalog().rollback_transaction();
  if (auto r = drop_tx_clock_table(conn); !r) return Err(storage_error_to_text(r.error()));
  return {};
}

namespace {

Result<std::uint64_t, std::string> open_savepoint(TransactionState& st, const std::string& name,
                                                  std::string sql_name) {
  if (auto r = run(conn_of(st), "\nSAVEPOINT " + sql_name); !r) return Err(std::move(r).error());
  st.db->catalog().push_savepoint();
  std::uint64_t serial = st.next_serial++;
  st.savepoints.push_back(OpenSavepoint{name, std::move(sql_name), serial});
  return serial;
}
}  // namespace

Result<Savepoint, std::string> tx_savepoint(Transaction& tx) {
  if (auto r = require_active_transaction(tx.state_.get()); !r) return Err(std::move(r).error());
  TransactionState& st = *tx.state_;
  std::string name = fmt::format("sp{}", st.anonymous_counter++);
  std::string sql_name = name;  // engine-generated, a plain identifier
  auto serial = open_savepoint(st, name, std::move(sql_name));
  if (!serial) return Err(std::move(serial).error());
  return Savepoint(std::move(name), *serial, tx.state_);
}

Result<Savepoint, std::string> tx_savepoint_named(Transaction& tx, std::string_view name) {
  if (auto r = require_active_transaction(tx.state_.get()); !r) return Err(std::move(r).error());
  if (name.find('\0') != std::string_view::npos) return Err(std::string(msg::kSavepointNameHasNul));
  TransactionState& st = *tx.state_;
  if (find_newest(st, name)) return Err(msg::savepoint_exists(name));
  auto serial = open_savepoint(st, std::string(name), sql_quote_ident(name));
  if (!serial) return Err(std::move(serial).error());
  return Savepoint(std::string(name), *serial, tx.state_);
}

Status<std::string> tx_rollback_to(Transaction& tx, std::string_view name) {
  if (auto r = require_active_transaction(tx.state_.get()); !r) return r;
  TransactionState& st = *tx.state_;
  auto at = name.find('\0') == std::string_view::npos ? find_newest(st, name) : std::nullopt;
  if (!at) return Err(msg::no_such_savepoint(name));
  if (auto r = rollback_and_release(conn_of(st), st.savepoints[*at].sql_name); !r) return r;
  cut_stack(st, *at, /*restore=*/true);
  return {};
}

namespace {

// Release or roll back one savepoint. A savepoint that is no longer on the
// stack (ended by tx_rollback_to, an enclosing rollback or the end of its
// transaction) runs no SQL, so it can never act on a newer savepoint that
// reuses its name.
// `dropping`: SQL failures are ignored and the stack is cut regardless.
Status<std::string> end_savepoint(Savepoint& sp, const std::shared_ptr<TransactionState>& state,
                                  std::uint64_t serial, bool restore, bool dropping = false) {
  if (auto r = require_active_transaction(state.get()); !r) return r;
  TransactionState& st = *state;
  auto own = find_serial(st, serial);
  if (!own) return Err(msg::no_such_savepoint(sp.name()));
  // SQLite acts on the newest savepoint of that name.
  std::size_t at = find_newest(st, st.savepoints[*own].name).value_or(*own);
  const std::string& sql_name = st.savepoints[at].sql_name;
  auto r = restore ? rollback_and_release(conn_of(st), sql_name) : run(conn_of(st), "RELEASE " + sql_name);
  if (!r && !dropping) return r;
  cut_stack(st, at, restore);
  return {};
}

}  // namespace

Result<std::uint64_t, std::string> tx_statement_savepoint(const TransactionRef& tx) {
  if (auto r = require_active_transaction(tx.state_.get()); !r) return Err(std::move(r).error());
  TransactionState& st = *tx.state_;
  const std::uint64_t serial = st.next_serial++;
  std::string name = fmt::format("__nuxo_statement_{}", serial);
  if (find_newest(st, name)) return Err(msg::savepoint_exists(name));
  if (auto r = run(conn_of(st), "SAVEPOINT " + name); !r) return Err(std::move(r).error());
  std::string sql_name = name;  // engine-generated, a plain identifier
  st.savepoints.push_back(OpenSavepoint{std::move(name), std::move(sql_name), serial, /*statement=*/true});
  return serial;
}

Status<std::string> tx_statement_release(const TransactionRef& tx, std::uint64_t serial) {
  if (!tx.active()) return {};
  TransactionState& st = *tx.state_;
  auto at = find_serial(st, serial);
  if (!at) return {};
  if (auto r = run(conn_of(st), "RELEASE " + st.savepoints[*at].sql_name); !r) return r;
  cut_stack(st, *at, /*restore=*/false);
  return {};
}

void tx_statement_rollback(const TransactionRef& tx, std::uint64_t serial) {
  if (tx.state_ == nullptr) return;
  TransactionState& st = *tx.state_;
  st.db->catalog().discard_caches();
  if (!st.active) return;
  if (auto at = find_serial(st, serial)) {
    (void)rollback_and_release(conn_of(st), st.savepoints[*at].sql_name);
    cut_stack(st, *at, /*restore=*/true);
  }
}

Savepoint& Savepoint::operator=(Savepoint&& other) noexcept {
  if (this != &other) {
    Savepoint dropped(std::move(*this));
    name_ = std::move(other.name_);
    serial_ = other.serial_;
    state_ = std::move(other.state_);
    consumed_ = other.consumed_;
    other.consumed_ = true;
  }
  return *this;
}

Savepoint::~Savepoint() {
  if (consumed_ || !state_) return;
  consumed_ = true;
  TransactionState& st = *state_;
  if (!st.active || !conn_of(st).in_transaction() || !find_serial(st, serial_)) return;
  try {
    (void)end_savepoint(*this, state_, serial_, /*restore=*/true, /*dropping=*/true);
  } catch (...) {  // out of memory; the enclosing transaction's end unwinds it
  }
}

Status<std::string> savepoint_release(Savepoint sp) {
  if (sp.consumed_ || !sp.state_) return {};
  sp.consumed_ = true;
  return end_savepoint(sp, sp.state_, sp.serial_, /*restore=*/false);
}

Status<std::string> savepoint_rollback(Savepoint sp) {
  if (sp.consumed_ || !sp.state_) return {};
  sp.consumed_ = true;
  return end_savepoint(sp, sp.state_, sp.serial_, /*restore=*/true);
}

}  // namespace nuxo::core
