// Arrow columns and Arrow IPC files bound as temporary tables, on the handle
// or in a transaction.

#include <span>
#include <string>
#include <vector>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/arrow/arrow_c_import.h"
#include "core/arrow/ipc_file_reader.h"
#include "core/bound/bound_tables.h"
#include "nuxo.h"

namespace {

using nuxo::capi::CallBorrow;
using nuxo::capi::fail;
using nuxo::capi::handle_in_use;
using nuxo::core::ArrowArrayView;

// Carries a failed check up to bind_arrow_on_db or bind_arrow_in_tx, which pass both parts to
// fail(). The status travels with the text because the checks differ in kind: a bad argument is
// NUXO_EARG, bad UTF-8 is NUXO_EUTF and a failed import or file read is NUXO_EERR.
struct BindArrowFailure {
  std::int32_t status;
  std::string message;
};

// The columns to bind: names and, per column, its chunks.
struct BindArrowColumns {
  std::vector<std::string> names;
  // For host arrays, chunks[i] holds the data of names[i], because both are filled in column
  // order. A column given as a single array is stored as a list of one chunk, so the engine call
  // takes one shape for every source.
  std::vector<std::vector<ArrowArrayView>> chunks;
  // Tells the engine how the columns arrived: Arrays for the single-array calls, Chunks for the
  // chunked and the IPC calls. The chunk lists alone can't show this, since a chunked column may
  // also hold just one chunk.
  nuxo::core::ArrowColumnsForm form;
};

// The logical name and column names checked as UTF-8.
nuxo::Result<std::vector<std::string>, BindArrowFailure> bind_arrow_names(const char* logical_name,
                                                                          const NuxoTextView* column_names,
                                                                          size_t col_count) {
  // Both pointers must be non-null by now, and column_names must have col_count entries; each
  // caller checks the pointers first. The logical name is tested before the columns, so when it
  // and a column name are both bad, the host is told about the logical name.
  if (nuxo::capi::utf8_fault(logical_name)) return nuxo::Err(BindArrowFailure{NUXO_EUTF, "logical name not utf-8"});
  std::vector<std::string> names;
  names.reserve(col_count);
  for (size_t i = 0; i < col_count; ++i) {
    auto bytes = nuxo::capi::text_view_bytes(column_names[i], "column name " + std::to_string(i));
    // A view that can't be turned into bytes is NUXO_EARG, while bytes that can be read but aren't
    // UTF-8 are NUXO_EUTF. The steps can't be swapped, because the second one needs the bytes that
    // the first one yields.
    if (!bytes) return nuxo::Err(BindArrowFailure{NUXO_EARG, bytes.error()});
    if (nuxo::capi::utf8_fault(*bytes)) return nuxo::Err(BindArrowFailure{NUXO_EUTF, "column name not utf-8"});
    // Makes an owned copy, so the result doesn't depend on the host's name buffers.
    names.emplace_back(*bytes);
  }
  return names;
}

// One chunk: the field read from the schema, then the array taken over.
nuxo::Result<ArrowArrayView, BindArrowFailure> bind_arrow_import(const ArrowSchema& schema, ArrowArray& array) {
  // The schema comes first because the array's buffers can only be interpreted with its type. It
  // also means that a schema that fails to import returns before the array is touched, while the
  // type of a good one is moved into the array import.
  auto type = nuxo::core::import_arrow_c_schema(schema);
  if (!type) return nuxo::Err(BindArrowFailure{NUXO_EERR, type.error()});
  auto view = nuxo::core::import_arrow_c_array(std::move(*type), array);
  if (!view) return nuxo::Err(BindArrowFailure{NUXO_EERR, view.error()});
  return std::move(*view);
}

// Checks 2 to 6 of the single-array calls.
nuxo::Result<BindArrowColumns, BindArrowFailure> bind_arrow_single(const char* logical_name, ArrowSchema* const* schemas,
                                                                   ArrowArray* const* arrays, const NuxoTextView* column_names,
                                                                   size_t col_count) {
  // Covers every pointer that bind_arrow_names or the loop below dereferences, so it has to stay
  // ahead of both.
  if (logical_name == nullptr || schemas == nullptr || arrays == nullptr || column_names == nullptr) {
    return nuxo::Err(BindArrowFailure{NUXO_EARG, "null argument"});
  }
  if (col_count == 0) return nuxo::Err(BindArrowFailure{NUXO_EARG, "col_count == 0"});
  auto names = bind_arrow_names(logical_name, column_names, col_count);
  if (!names) return nuxo::Err(std::move(names.error()));
  BindArrowColumns out{std::move(*names), {}, nuxo::core::ArrowColumnsForm::Arrays};
  for (size_t i = 0; i < col_count; ++i) {
    // The entries are checked as the loop reaches them, not up front. If entry 2 is null, columns
    // 0 and 1 have already been imported, and their views are destroyed together with out on
    // return.
    if (schemas[i] == nullptr || arrays[i] == nullptr) {
      return nuxo::Err(BindArrowFailure{NUXO_EARG, "schemas[i] or arrays[i] is null"});
    }
    auto view = bind_arrow_import(*schemas[i], *arrays[i]);
    if (!view) return nuxo::Err(std::move(view.error()));
    // The inner braces build a one-element chunk list for this column.
    out.chunks.push_back({std::move(*view)});
  }
  return out;
}

// Checks 4 and 5 of the chunked calls.
nuxo::Result<BindArrowColumns, BindArrowFailure> bind_arrow_chunked(const char* logical_name, const NuxoArrowChunkedColumn* cols,
                                                                    const NuxoTextView* column_names, size_t col_count) {
  // Makes no null check of its own on logical_name, cols or column_names: both chunked exports
  // reject null pointers and a zero col_count before they call it. A new caller has to do the
  // same.
  auto names = bind_arrow_names(logical_name, column_names, col_count);
  if (!names) return nuxo::Err(std::move(names.error()));
  BindArrowColumns out{std::move(*names), {}, nuxo::core::ArrowColumnsForm::Chunks};
  for (size_t i = 0; i < col_count; ++i) {
    const NuxoArrowChunkedColumn& col = cols[i];
    // The column type is read from the schemas of its chunks, so a column with no chunks would
    // have no type at all.
    if (col.chunk_count == 0) return nuxo::Err(BindArrowFailure{NUXO_EARG, "cols[i].chunk_count == 0"});
    if (col.schemas == nullptr || col.arrays == nullptr) {
      return nuxo::Err(BindArrowFailure{NUXO_EARG, "cols[i].schemas or cols[i].arrays is null"});
    }
    // Collects one column before it is added to out. With two columns of 3 and 1 chunks, the inner
    // loop imports four arrays, and out.chunks ends up with two lists, of sizes 3 and 1. Each
    // chunk is imported with its own schema.
    std::vector<ArrowArrayView> chunks;
    for (uint64_t j = 0; j < col.chunk_count; ++j) {
      if (col.schemas[j] == nullptr || col.arrays[j] == nullptr) {
        return nuxo::Err(BindArrowFailure{NUXO_EARG, "cols[i].{schemas,arrays}[j] is null"});
      }
      auto view = bind_arrow_import(*col.schemas[j], *col.arrays[j]);
      if (!view) return nuxo::Err(std::move(view.error()));
      chunks.push_back(std::move(*view));
    }
    out.chunks.push_back(std::move(chunks));
  }
  return out;
}

// Checks 2 and 3 of the IPC calls (after the handle checks).
nuxo::Result<BindArrowColumns, BindArrowFailure> bind_arrow_ipc_columns(const char* logical_name, const uint8_t* ipc_ptr,
                                                                        size_t ipc_len) {
  if (logical_name == nullptr) return nuxo::Err(BindArrowFailure{NUXO_EARG, "logical name is null"});
  if (ipc_ptr == nullptr) return nuxo::Err(BindArrowFailure{NUXO_EARG, "ipc_ptr is null"});
  if (ipc_len == 0) return nuxo::Err(BindArrowFailure{NUXO_EARG, "ipc_len == 0"});
  // Tested before the file is read, so a bad logical name costs no parsing. The null test above
  // must come first, because this reads the string.
  if (nuxo::capi::utf8_fault(logical_name)) return nuxo::Err(BindArrowFailure{NUXO_EUTF, "logical name not utf-8"});
  auto file = nuxo::core::read_arrow_ipc_for_bind(std::span<const std::uint8_t>(ipc_ptr, ipc_len));
  if (!file) return nuxo::Err(BindArrowFailure{NUXO_EERR, file.error()});
  return BindArrowColumns{std::move(file->names), std::move(file->chunks), nuxo::core::ArrowColumnsForm::Chunks};
}

// Takes the conversion result by value, so the columns are complete, or have failed, before the
// engine is called. A failed conversion keeps its own status; an engine failure becomes NUXO_EERR.
// Names and chunks are moved out, so columns must not be used after the bind. The caller holds the
// borrow on db.
int32_t bind_arrow_on_db(nuxo_db* db, const char* logical_name,
                         nuxo::Result<BindArrowColumns, BindArrowFailure> columns, char** err) {
  if (!columns) return fail(err, columns.error().status, columns.error().message);
  if (auto r = nuxo::core::bind_arrow_vtab_owned(*db->db, logical_name, std::move(columns->names),
                                                 std::move(columns->chunks), columns->form);
      !r) {
    return nuxo::capi::engine_error(err, r.error());
  }
  return NUXO_OK;
}

// The transaction counterpart of bind_arrow_on_db, with the same error mapping. It expects a live
// transaction, which the exports get from bind_arrow_live_tx.
int32_t bind_arrow_in_tx(nuxo::core::Transaction& tx, const char* logical_name,
                         nuxo::Result<BindArrowColumns, BindArrowFailure> columns, char** err) {
  if (!columns) return fail(err, columns.error().status, columns.error().message);
  if (auto r = nuxo::core::bind_arrow_tx_vtab_owned(tx, logical_name, std::move(columns->names),
                                                    std::move(columns->chunks), columns->form);
      !r) {
    return nuxo::capi::engine_error(err, r.error());
  }
  return NUXO_OK;
}

// The live transaction of a handle, or nothing once it is consumed.
nuxo::core::Transaction* bind_arrow_live_tx(nuxo_tx* tx) {
  // Two states count as consumed: the handle no longer holds a transaction, or it holds one that
  // isn't active. The null test has to come first, since active() is called through the pointer.
  auto* t = tx->tx.get();
  return t == nullptr || !t->active() ? nullptr : t;
}

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_bind_arrow(nuxo_db* db, const char* logical_name, struct ArrowSchema* const* schemas,
                                 struct ArrowArray* const* arrays, const NuxoTextView* column_names, size_t col_count,
                                 char** err) {
  return nuxo::capi::guarded(err, [&] {
    // The handle is tested on its own because the borrow is a member of it. The other pointers are
    // left to bind_arrow_single.
    if (db == nullptr) return fail(err, NUXO_EARG, "null argument");
    // Stays in scope until the lambda returns, so the borrow covers both the import of the arrays
    // and the engine call.
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    return bind_arrow_on_db(db, logical_name, bind_arrow_single(logical_name, schemas, arrays, column_names, col_count), err);
  });
}

NUXO_API int32_t nuxo_tx_bind_arrow(nuxo_tx* tx, const char* logical_name, struct ArrowSchema* const* schemas,
                                    struct ArrowArray* const* arrays, const NuxoTextView* column_names,
                                    size_t col_count, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (tx == nullptr) return fail(err, NUXO_EARG, "null tx");
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    auto* t = bind_arrow_live_tx(tx);
    // Comes before the argument checks, which run inside bind_arrow_single. A consumed transaction
    // passed with null schemas therefore gives NUXO_ESTATE, not NUXO_EARG.
    if (t == nullptr) return fail(err, NUXO_ESTATE, nuxo::capi::kTxConsumed);
    return bind_arrow_in_tx(*t, logical_name, bind_arrow_single(logical_name, schemas, arrays, column_names, col_count), err);
  });
}

NUXO_API int32_t nuxo_bind_arrow_chunks(nuxo_db* db, const char* logical_name, const NuxoArrowChunkedColumn* cols,
                                        const NuxoTextView* column_names, size_t col_count, char** err) {
  return nuxo::capi::guarded(err, [&] {
    // In the chunked calls the argument checks come before the borrow, so a null cols is NUXO_EARG
    // even while the handle is in use. bind_arrow_chunked relies on these checks.
    if (db == nullptr || logical_name == nullptr || cols == nullptr || column_names == nullptr) {
      return fail(err, NUXO_EARG, "null argument");
    }
    if (col_count == 0) return fail(err, NUXO_EARG, "col_count == 0");
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    return bind_arrow_on_db(db, logical_name, bind_arrow_chunked(logical_name, cols, column_names, col_count), err);
  });
}

NUXO_API int32_t nuxo_tx_bind_arrow_chunks(nuxo_tx* tx, const char* logical_name, const NuxoArrowChunkedColumn* cols,
                                           const NuxoTextView* column_names, size_t col_count, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (tx == nullptr || logical_name == nullptr || cols == nullptr || column_names == nullptr) {
      return fail(err, NUXO_EARG, "null argument");
    }
    // Because this precedes the state check, a consumed transaction with col_count 0 gives
    // NUXO_EARG here, unlike in nuxo_tx_bind_arrow, where the state is checked first.
    if (col_count == 0) return fail(err, NUXO_EARG, "col_count == 0");
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    auto* t = bind_arrow_live_tx(tx);
    if (t == nullptr) return fail(err, NUXO_ESTATE, nuxo::capi::kTxConsumed);
    return bind_arrow_in_tx(*t, logical_name, bind_arrow_chunked(logical_name, cols, column_names, col_count), err);
  });
}

NUXO_API int32_t nuxo_bind_arrow_ipc(nuxo_db* db, const char* logical_name, const uint8_t* ipc_ptr, size_t ipc_len,
                                     char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (db == nullptr) return fail(err, NUXO_EARG, "null db");
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    return bind_arrow_on_db(db, logical_name, bind_arrow_ipc_columns(logical_name, ipc_ptr, ipc_len), err);
  });
}

NUXO_API int32_t nuxo_tx_bind_arrow_ipc(nuxo_tx* tx, const char* logical_name, const uint8_t* ipc_ptr,
                                        size_t ipc_len, char** err) {
  return nuxo::capi::guarded(err, [&] {
    if (tx == nullptr) return fail(err, NUXO_EARG, "null tx");
    CallBorrow call(tx->borrow);
    if (!call) return handle_in_use(err);
    auto* t = bind_arrow_live_tx(tx);
    if (t == nullptr) return fail(err, NUXO_ESTATE, nuxo::capi::kTxConsumed);
    return bind_arrow_in_tx(*t, logical_name, bind_arrow_ipc_columns(logical_name, ipc_ptr, ipc_len), err);
  });
}

}  // extern "C"
