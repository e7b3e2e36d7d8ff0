// Stream handles: the next result table and the close, for streams on the
// database and inside a host transaction.

#include <memory>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "nuxo.h"

namespace {

using nuxo::capi::fail;

// Either kind of stream handle.
template <class StreamHandle>
int32_t next_table(StreamHandle* handle, nuxo_table** out_table, int32_t* out_has_table, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (handle == nullptr || out_table == nullptr || out_has_table == nullptr) {
      return fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    nuxo::capi::CallBorrow call(handle->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    // Holds two layers: the outer one tells an error from success, the inner one a table from the
    // end of the stream.
    auto table = handle->stream->next_table();
    if (!table) return fail(err, NUXO_EERR, table.error());
    // The end is a success, so callers loop on out_has_table and not on the return code. A stream
    // of two tables reports 1, 1, then 0, with NUXO_OK each time.
    if (!*table) {
      *out_table = nullptr;
      *out_has_table = 0;
      return NUXO_OK;
    }
    *out_table = nuxo::capi::make_handle<nuxo_table>(
        *handle->borrow, handle->db, std::make_shared<nuxo::core::ResultTable>(std::move(**table)), handle->borrow);
    *out_has_table = 1;
    // The table was moved into a shared_ptr of its own, and its handle shares the stream's
    // database and borrow.
    return NUXO_OK;
  });
}

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_stream_next_table(nuxo_stream* stream, nuxo_table** out_table, int32_t* out_has_table,
                                        char** err) {
  return next_table(stream, out_table, out_has_table, err);
}

NUXO_API void nuxo_exec_close(nuxo_stream* stream) { nuxo::capi::close_handle(stream); }

// Shares next_table with the database streams, which works because both handle types have
// `stream`, `db` and `borrow` members.
NUXO_API int32_t nuxo_stream_tx_next_table(nuxo_tx_stream* stream, nuxo_table** out_table, int32_t* out_has_table,
                                           char** err) {
  return next_table(stream, out_table, out_has_table, err);
}

NUXO_API void nuxo_exec_tx_close(nuxo_tx_stream* stream) { nuxo::capi::close_handle(stream); }

}  // extern "C"
