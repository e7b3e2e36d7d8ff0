// A result table exported as the bytes of an Arrow IPC file.

#include <cstdlib>
#include <cstring>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "core/arrow/table_export.h"
#include "nuxo.h"

extern "C" {

// Exports a whole table as an Arrow IPC file in three ways: its length, a malloc copy the caller
// owns, or a copy into the caller's buffer. Each call builds the file anew, so asking for the
// length and then writing does the work twice, while the malloc form does it once.
NUXO_API int32_t nuxo_table_ipc_file_len(nuxo_table* table, size_t* out_len, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (table == nullptr || out_len == nullptr) return nuxo::capi::fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    auto file = nuxo::core::table_to_arrow_ipc(table->table);
    if (!file) return nuxo::capi::engine_error(err, file.error());
    *out_len = file->size();
    return NUXO_OK;
  });
}

// Both outputs are set only after the copy has succeeded.
NUXO_API int32_t nuxo_table_ipc_file_malloc(nuxo_table* table, uint8_t** out_ptr, size_t* out_len, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (table == nullptr || out_ptr == nullptr || out_len == nullptr) {
      return nuxo::capi::fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    auto file = nuxo::core::table_to_arrow_ipc(table->table);
    if (!file) return nuxo::capi::engine_error(err, file.error());
    auto* bytes = static_cast<uint8_t*>(std::malloc(file->size()));
    if (bytes == nullptr) return nuxo::capi::fail(err, NUXO_EERR, "out of memory");
    std::memcpy(bytes, file->data(), file->size());
    *out_ptr = bytes;
    *out_len = file->size();
    return NUXO_OK;
  });
}

// `dst` must not be null even when dst_len is 0, so a pure size query belongs to
// nuxo_table_ipc_file_len.
NUXO_API int32_t nuxo_table_ipc_file_write(nuxo_table* table, uint8_t* dst, size_t dst_len, size_t* out_len,
                                           char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (table == nullptr || dst == nullptr || out_len == nullptr) {
      return nuxo::capi::fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    auto file = nuxo::core::table_to_arrow_ipc(table->table);
    if (!file) return nuxo::capi::engine_error(err, file.error());
    *out_len = file->size();
    // out_len is already set, so a refused caller learns the size it needs: for a file of 1000
    // bytes and a buffer of 800 it reads 1000, and `dst` stays untouched.
    if (dst_len < file->size()) return nuxo::capi::fail(err, NUXO_ESTATE, "destination buffer too small");
    std::memcpy(dst, file->data(), file->size());
    return NUXO_OK;
  });
}

}  // extern "C"
