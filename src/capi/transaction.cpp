// Transaction handle: begin, commit, rollback, close, savepoints.

#include <memory>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "nuxo.h"

namespace {

using nuxo::capi::CallBorrow;
using nuxo::capi::fail;
using nuxo::capi::guarded;
using nuxo::capi::handle_in_use;
using nuxo::capi::kNullArgument;
using nuxo::capi::kTxConsumed;

// Commit and rollback: take the transaction out, free the handle whatever
// happens, run `end` on what was taken. Refused while the handle is borrowed,
// the handle is still consumed: it is closed (rolled back) once free.
template <class End>
int32_t end_transaction(nuxo_tx* tx, char** err, End end) {
  if (tx == nullptr) return fail(err, NUXO_EARG, "null tx");
  CallBorrow call(tx->borrow);
  if (!call) {
    // Without the borrow this call may not delete the handle itself, so close_handle takes it
    // over.
    nuxo::capi::close_handle(tx);
    return handle_in_use(err);
  }
  // Wrapped only once the borrow is held. From here the handle is freed on each path, including a
  // failed `end`.
  std::unique_ptr<nuxo_tx> handle(tx);
  return guarded(err, [&] {
    // Leaves the slot empty before `end` runs, so the handle's destruction cannot meet the same
    // transaction again.
    auto taken = handle->tx.take();
    if (!taken) return fail(err, NUXO_ESTATE, kTxConsumed);
    if (auto r = end(std::move(*taken)); !r) return fail(err, NUXO_EERR, r.error());
    return NUXO_OK;
  });
}

// Shared by the named and unnamed forms. The new handle copies the transaction's database and
// borrow but holds no pointer to `tx`; sharing the borrow puts savepoint calls under the same
// in-use check as the transaction's own.
int32_t new_savepoint(const nuxo_tx* tx, nuxo::Result<nuxo::core::Savepoint, std::string> sp, nuxo_sp** out_sp,
                      char** err) {
  if (!sp) return fail(err, NUXO_EERR, sp.error());
  *out_sp = new nuxo_sp{tx->db, nuxo::capi::Slot<nuxo::core::Savepoint>(std::move(*sp)), tx->borrow};
  return NUXO_OK;
}

}  // namespace

extern "C" {

// out_tx is written only on success. The handle is then given up through exactly one of
// nuxo_tx_commit, nuxo_tx_rollback or nuxo_tx_close.
NUXO_API int32_t nuxo_tx_begin(nuxo_db* db, nuxo_tx** out_tx, char** err) {
  return guarded(err, [&] {
    if (db == nullptr || out_tx == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    auto tx = nuxo::core::tx_begin(*db->db);
    if (!tx) return fail(err, NUXO_EERR, tx.error());
    *out_tx = new nuxo_tx{db->db, nuxo::capi::Slot<nuxo::core::Transaction>(std::move(*tx)), db->borrow};
    return NUXO_OK;
  });
}

// Consumes `tx` even when the commit fails, so neither a retry nor a nuxo_tx_close may follow.
NUXO_API int32_t nuxo_tx_commit(nuxo_tx* tx, char** err) {
  return end_transaction(tx, err, [](nuxo::core::Transaction t) { return nuxo::core::tx_commit(std::move(t)); });
}

NUXO_API int32_t nuxo_tx_rollback(nuxo_tx* tx, char** err) {
  return end_transaction(tx, err, [](nuxo::core::Transaction t) { return nuxo::core::tx_rollback(std::move(t)); });
}

NUXO_API void nuxo_tx_close(nuxo_tx* tx) { nuxo::capi::close_handle(tx); }

NUXO_API int32_t nuxo_tx_savepoint(nuxo_tx* tx, nuxo_sp** out_sp, char** err) {
  return guarded(err, [&] {
    if (tx == nullptr || out_sp == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    // Uses get, not take: the transaction stays in its slot and remains usable after the savepoint
    // is made.
    auto* t = tx->tx.get();
    if (t == nullptr) return fail(err, NUXO_ESTATE, kTxConsumed);
    return new_savepoint(tx, nuxo::core::tx_savepoint(*t), out_sp, err);
  });
}

// The name is checked before the borrow and the state, so a malformed name yields NUXO_EUTF even
// when the handle is in use or its transaction was taken.
NUXO_API int32_t nuxo_tx_savepoint_named(nuxo_tx* tx, const char* name, nuxo_sp** out_sp, char** err) {
  return guarded(err, [&] {
    if (tx == nullptr || name == nullptr || out_sp == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(name, "savepoint name not utf-8");
    if (!text) return fail(err, NUXO_EUTF, text.error());
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    auto* t = tx->tx.get();
    if (t == nullptr) return fail(err, NUXO_ESTATE, kTxConsumed);
    return new_savepoint(tx, nuxo::core::tx_savepoint_named(*t, *text), out_sp, err);
  });
}

// Works by name and needs no nuxo_sp handle. Unlike nuxo_tx_rollback it leaves the transaction in
// its slot, so `tx` stays valid and still has to be ended.
NUXO_API int32_t nuxo_tx_rollback_to(nuxo_tx* tx, const char* name, char** err) {
  return guarded(err, [&] {
    if (tx == nullptr || name == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(name, "savepoint name not utf-8");
    if (!text) return fail(err, NUXO_EUTF, text.error());
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    auto* t = tx->tx.get();
    if (t == nullptr) return fail(err, NUXO_ESTATE, kTxConsumed);
    if (auto r = nuxo::core::tx_rollback_to(*t, *text); !r) return fail(err, NUXO_EERR, r.error());
    return NUXO_OK;
  });
}

}  // extern "C"
