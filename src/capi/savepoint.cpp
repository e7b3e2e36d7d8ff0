// Savepoint handle: release, rollback, close.

#include <memory>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "nuxo.h"

namespace {

using nuxo::capi::fail;

// Release and rollback: as end_transaction (transaction.cpp), a refused call
// still consumes its handle.
template <class End>
int32_t end_savepoint(nuxo_sp* sp, char** err, End end) {
  if (sp == nullptr) return fail(err, NUXO_EARG, "null savepoint");
  nuxo::capi::CallBorrow call(sp->borrow);
  if (!call) {
    // No unique_ptr owns the handle yet, so this path has to give it up through close_handle.
    nuxo::capi::close_handle(sp);
    return nuxo::capi::handle_in_use(err);
  }
  // From here each return frees the handle, including when `end` reports an error. It is declared
  // after `call` and so destroyed before it.
  std::unique_ptr<nuxo_sp> handle(sp);
  return nuxo::capi::guarded(err, [&] {
    // Empties the slot first, so the handle's destruction finds no savepoint left in it.
    auto taken = handle->sp.take();
    if (!taken) return fail(err, NUXO_ESTATE, nuxo::capi::kSavepointConsumed);
    if (auto r = end(std::move(*taken)); !r) return fail(err, NUXO_EERR, r.error());
    return NUXO_OK;
  });
}

}  // namespace

extern "C" {

// `sp` must not be used or closed after this call, whatever it returns.
NUXO_API int32_t nuxo_sp_release(nuxo_sp* sp, char** err) {
  return end_savepoint(sp, err, [](nuxo::core::Savepoint s) { return nuxo::core::savepoint_release(std::move(s)); });
}

NUXO_API int32_t nuxo_sp_rollback(nuxo_sp* sp, char** err) {
  return end_savepoint(sp, err,
                       [](nuxo::core::Savepoint s) { return nuxo::core::savepoint_rollback(std::move(s)); });
}

NUXO_API void nuxo_sp_close(nuxo_sp* sp) { nuxo::capi::close_handle(sp); }

}  // extern "C"
