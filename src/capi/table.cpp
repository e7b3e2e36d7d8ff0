// Result table handle: column names, the JSON rows of the whole table, close.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "core/backends/default/runtime/json_rows.h"
#include "nuxo.h"

namespace {

using nuxo::capi::fail;
using nuxo::capi::kNoBytes;

// Gives C callers a result table's column names and its rows as one JSON document. Both JSON entry
// points go through json_rows, which holds the table's borrow while the document is built and
// copied into malloc memory that then belongs to the caller. Column names are lent instead: the
// pointers lead into strings the table keeps, so the caller must not free them or use them after
// the table is gone.
int32_t json_rows(nuxo_table* table, int32_t parse_json_cells, const size_t* columns, size_t column_count,
                  uint8_t** out_ptr, size_t* out_len, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (table == nullptr || out_ptr == nullptr || out_len == nullptr) {
      return fail(err, NUXO_EARG, nuxo::capi::kNullArgument);
    }
    // A null list is fine with a count of zero, which is how the plain entry point calls.
    if (column_count != 0 && columns == nullptr) {
      return fail(err, NUXO_EARG, "json_text_columns is null with non-zero count");
    }
    nuxo::capi::CallBorrow call(table->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    nuxo::core::JsonRowsOptions options;
    options.parse_json_cells = parse_json_cells != 0;
    // With no columns listed the option keeps its default.
    if (column_count != 0) options.json_text_columns = std::span<const size_t>(columns, column_count);
    auto document = nuxo::core::result_json_rows(table->table, options);
    if (!document) return fail(err, NUXO_EERR, document.error());
    // Uses malloc because the bytes pass to a C caller, who can release them with free.
    auto* bytes = static_cast<uint8_t*>(std::malloc(document->size()));
    if (bytes == nullptr) return fail(err, NUXO_EERR, "out of memory");
    // The document dies when this lambda returns, so its bytes have to be copied out.
    std::memcpy(bytes, document->data(), document->size());
    *out_ptr = bytes;
    *out_len = document->size();
    return NUXO_OK;
  });
}

}  // namespace

extern "C" {

// The column functions read the handle's own copy of the names, fixed when
// the table was made: they take no borrow.
NUXO_API size_t nuxo_table_column_count(const nuxo_table* table) {
  // A null table counts as having no columns.
  return table != nullptr ? table->table->column_count() : 0;
}

NUXO_API int32_t nuxo_table_column_name(const nuxo_table* table, size_t index, const uint8_t** out_ptr,
                                        size_t* out_len) {
  if (table == nullptr || out_ptr == nullptr || out_len == nullptr) return NUXO_EARG;
  const auto& names = table->table->column_names();
  // Valid indexes run from 0 to the column count minus one. There is no message here, only the
  // code.
  if (index >= names.size()) return NUXO_EARG;
  // A reference, not a copy: out_ptr would dangle if it pointed into a local string.
  const std::string& name = names[index];
  *out_ptr = name.empty() ? kNoBytes : reinterpret_cast<const uint8_t*>(name.data());
  *out_len = name.size();
  return NUXO_OK;
}

NUXO_API void nuxo_table_close(nuxo_table* table) { nuxo::capi::close_handle(table); }

NUXO_API int32_t nuxo_table_json_rows_malloc(nuxo_table* table, int32_t parse_json_cells, uint8_t** out_ptr,
                                             size_t* out_len, char** err) {
  return json_rows(table, parse_json_cells, nullptr, 0, out_ptr, out_len, err);
}

// `json_text_columns` is read only during the call and must hold json_text_column_count entries.
NUXO_API int32_t nuxo_table_json_rows_with_options_malloc(nuxo_table* table, int32_t parse_json_cells,
                                                          const size_t* json_text_columns,
                                                          size_t json_text_column_count, uint8_t** out_ptr,
                                                          size_t* out_len, char** err) {
  return json_rows(table, parse_json_cells, json_text_columns, json_text_column_count, out_ptr, out_len, err);
}

}  // extern "C"
