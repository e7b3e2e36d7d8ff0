/*
 * Moves a kept statement between its owner and one lease at a time, with lent_ set for as long as
 * the lease lives.
 */
#include "core/backends/default/runtime/prepared_select.h"

#include <utility>

namespace nuxo::core {

SelectLease PreparedSelect::keep_and_lend(const std::shared_ptr<PreparedSelect>& self, Statement stmt) {
  self->stmt_ = std::move(stmt);
  return SelectLease(self);
}

std::optional<SelectLease> PreparedSelect::lend(const std::shared_ptr<PreparedSelect>& self) {
  if (!self->stmt_ || self->lent_) return std::nullopt;
  return SelectLease(self);
}

SelectLease::SelectLease(std::shared_ptr<PreparedSelect> owner) : owner_(std::move(owner)) { owner_->lent_ = true; }

SelectLease& SelectLease::operator=(SelectLease&& other) noexcept {
  if (this != &other) {
    give_back();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

// Reset, so that a half-read table holds no read transaction open.
void SelectLease::give_back() {
  // A moved-from or already ended lease has no owner. The owner is released last, since that may
  // destroy the statement being reset.
  if (!owner_) return;
  owner_->stmt_->reset();
  owner_->lent_ = false;
  owner_.reset();
}

}  // namespace nuxo::core
