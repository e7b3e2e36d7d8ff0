#pragma once
// The records behind the opaque C handles. Only src/capi/ sees them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "capi/boundary.h"
#include "capi/handle_borrow.h"
#include "capi/slot.h"
#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/row_cursor.h"
#include "core/backends/default/runtime/statement_stream.h"
#include "core/database/database.h"
#include "core/database/transaction.h"
#include "core/query_params.h"
#include "nuxo.h"

// Every handle opened from a database shares the database's borrow record
// (see HandleBorrow): one call at a time on all of them.
//
// Every handle opened from a database also holds the database itself, as its
// first member so that it is let go after what the handle owns (a
// transaction rolls back, a statement finalizes on an open connection). The
// database closes when nuxo_close and the last of those handles have let go,
// whatever the order of the releases.

// Holds the open database; freed only by nuxo_close.
struct nuxo_db {
  std::shared_ptr<nuxo::core::Database> db;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

// Owns a transaction until nuxo_tx_commit or nuxo_tx_rollback takes it out;
// dropping it (nuxo_tx_close) rolls an unfinished transaction back.
struct nuxo_tx {
  std::shared_ptr<nuxo::core::Database> db;
  nuxo::capi::Slot<nuxo::core::Transaction> tx;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

// Owns a savepoint until nuxo_sp_release or nuxo_sp_rollback takes it out.
struct nuxo_sp {
  std::shared_ptr<nuxo::core::Database> db;
  nuxo::capi::Slot<nuxo::core::Savepoint> sp;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

// Holds one reference to a shared parameter set; runs started with the set
// hold further references (see QueryParams).
struct nuxo_query_params {
  nuxo::core::QueryParams params;
};

// A stream started on the database; its statements run in their own
// transactions. Closing it early rolls back the statement it is inside.
struct nuxo_stream {
  std::shared_ptr<nuxo::core::Database> db;
  std::unique_ptr<nuxo::core::StatementStream> stream;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

// A stream started inside a host transaction.
struct nuxo_tx_stream {
  std::shared_ptr<nuxo::core::Database> db;
  std::unique_ptr<nuxo::core::StatementStream> stream;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

// One result table; its cursors share it, so a cursor never outlives it.
struct nuxo_table {
  static constexpr std::size_t kSpareKind = 0;  // records reused (make_handle)
  std::shared_ptr<nuxo::core::Database> db;
  std::shared_ptr<nuxo::core::ResultTable> table;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

namespace nuxo::capi {

// A result cell whose text is still an offset into the cursor's buffer, which
// may move until a fetch is complete.
struct PendingCell {
  int32_t kind;
  int64_t int_value;
  double float_value;
  size_t offset;
  size_t len;
};

}  // namespace nuxo::capi

// A row cursor with the text buffer its cells point into and the scratch
// cells of a fetch, both reused from fetch to fetch.
struct nuxo_rows {
  static constexpr std::size_t kSpareKind = 1;  // records reused (make_handle)
  std::shared_ptr<nuxo::core::Database> db;
  nuxo::core::RowCursor cursor;
  std::string text;
  std::vector<nuxo::capi::PendingCell> scratch;
  std::shared_ptr<nuxo::capi::HandleBorrow> borrow;
};

namespace nuxo::capi {

inline constexpr const char* kNullArgument = "null argument";
inline constexpr const char* kTxConsumed = "tx already consumed";
inline constexpr const char* kSavepointConsumed = "savepoint already consumed";

// Refuses a call that finds its handle borrowed by another call.
inline std::int32_t handle_in_use(char** err) noexcept { return fail(err, NUXO_ESTATE, kHandleInUse); }

}  // namespace nuxo::capi
