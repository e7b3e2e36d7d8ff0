#pragma once
// A result SELECT that a reused plan keeps prepared across runs, lent to one
// result table at a time. A table that finds it lent prepares its own copy,
// so two tables of one text can be open at once.
//
// Lifetime: shared by the plan that keeps it and the table that borrows it;
// the statement is finalized when the last of them goes. Used on the
// handle's thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite/connection.h"

namespace nuxo::core {

class ResultTable;
class SelectLease;

class PreparedSelect {
 public:
  PreparedSelect() = default;
  PreparedSelect(const PreparedSelect&) = delete;
  PreparedSelect& operator=(const PreparedSelect&) = delete;

  // Nothing has been prepared yet.
  bool empty() const { return !stmt_; }
  // The first prepare found that the SELECT reads the engine's temporary
  // objects: it is never kept.
  bool reads_temp() const { return reads_temp_; }
  bool lent() const { return lent_; }

  // Keeps `stmt`, the first prepare of the text, and lends it straight away.
  // REQUIRES: empty().
  static SelectLease keep_and_lend(const std::shared_ptr<PreparedSelect>& self, Statement stmt);
  // The kept statement (reset when its last lease ended), unless it is
  // empty or lent.
  static std::optional<SelectLease> lend(const std::shared_ptr<PreparedSelect>& self);
  void mark_reads_temp() { reads_temp_ = true; }
  // Whether the kept statement's program begins a read of the main
  // database, once told (kept_read.h).
  std::optional<bool> begins_main_read() const { return begins_main_read_; }
  void set_begins_main_read(bool begins) { begins_main_read_ = begins; }
  // The kept statement's column names, once read by a table: they follow
  // from its text alone, so every table it is lent to shares them.
  const std::shared_ptr<const std::vector<std::string>>& column_names() const { return column_names_; }
  void set_column_names(std::shared_ptr<const std::vector<std::string>> names) { column_names_ = std::move(names); }
  // The table of the last kept read, whose rows were read ahead: taken out
  // for the next kept read to fill again once nobody else holds it
  // (reopen_kept_result_table), else null. A table kept here holds no lease.
  std::shared_ptr<ResultTable> take_last_table() {
    if (last_table_.use_count() != 1) return nullptr;
    return std::move(last_table_);
  }
  void keep_last_table(std::shared_ptr<ResultTable> table) { last_table_ = std::move(table); }

 private:
  friend class SelectLease;
  std::optional<Statement> stmt_;
  bool reads_temp_ = false;
  bool lent_ = false;
  std::optional<bool> begins_main_read_;
  std::shared_ptr<const std::vector<std::string>> column_names_;
  std::shared_ptr<ResultTable> last_table_;
};

// A borrowed kept statement: given back, reset, when the lease ends.
class SelectLease {
 public:
  SelectLease() = default;
  SelectLease(SelectLease&& other) noexcept : owner_(std::move(other.owner_)) {}
  SelectLease& operator=(SelectLease&& other) noexcept;
  SelectLease(const SelectLease&) = delete;
  SelectLease& operator=(const SelectLease&) = delete;
  ~SelectLease() { give_back(); }

  explicit operator bool() const { return owner_ != nullptr; }
  // REQUIRES: *this holds a lease.
  Statement& statement() const { return *owner_->stmt_; }

 private:
  friend class PreparedSelect;
  explicit SelectLease(std::shared_ptr<PreparedSelect> owner);
  void give_back();

  std::shared_ptr<PreparedSelect> owner_;
};

}  // namespace nuxo::core
