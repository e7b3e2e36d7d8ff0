// Running scripts: the one-table and no-table runs and the starts of
// streams, on the database and inside a host transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/database/script_run.h"
#include "nuxo.h"

namespace {

using nuxo::capi::CallBorrow;
using nuxo::capi::fail;
using nuxo::capi::guarded;
using nuxo::capi::handle_in_use;
using nuxo::capi::kNullArgument;
using nuxo::capi::kTxConsumed;

// Runs Cypher text given by C callers in three forms: for no table, for one table, or as a stream
// of tables. The exported functions forward to one helper per form, with null options in the plain
// variants, and run_options turns null into the defaults. The database helpers check pointers,
// then the text, then the borrow; the transaction helpers leave all but the pointer check to
// in_transaction, which tests the borrow and state before the text. Handles made here carry the
// database and borrow of the handle they came from, and output pointers are written only on
// success.
nuxo::core::RunOptions run_options(const NuxoExecOptions* options) {
  if (options == nullptr) return {};
  std::optional<std::uint64_t> row_limit;
  if (options->has_row_limit != 0) row_limit = options->row_limit;
  // Shares the host's set; no empty set is made to be replaced.
  if (options->params != nullptr) return {row_limit, options->params->params};
  return {row_limit, {}};
}

// The checks every transaction-level entry makes, in their order: the
// handle's borrow and the transaction's state before the text's UTF-8.
template <class Body>
int32_t in_transaction(nuxo_tx* tx, const char* cypher, char** err, Body body) {
  // Held until `body` returns, so the whole run counts as one use of the handle.
  CallBorrow call(tx->borrow);
  if (!call) return handle_in_use(err);
  // Null once the transaction has been taken out of its slot.
  auto* t = tx->tx.get();
  if (t == nullptr) return fail(err, NUXO_ESTATE, kTxConsumed);
  auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
  if (!text) return fail(err, NUXO_EUTF, text.error());
  // The text is a view of the caller's string, not a copy, so `body` must not keep it beyond the
  // call.
  return body(t->ref(), *text);
}

// The UTF-8 check precedes the borrow, so malformed text yields NUXO_EUTF even while the handle is
// in use.
int32_t exec_one(nuxo_db* db, const char* cypher, const NuxoExecOptions* options, nuxo_table** out_table,
                 char** err) {
  return guarded(err, [&] {
    if (db == nullptr || cypher == nullptr || out_table == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
    if (!text) return fail(err, NUXO_EUTF, text.error());
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    auto table = nuxo::core::exec_one(*db->db, *text, run_options(options));
    if (!table) return fail(err, NUXO_EERR, table.error());
    *out_table = nuxo::capi::make_handle<nuxo_table>(*db->borrow, db->db, std::move(*table), db->borrow);
    return NUXO_OK;
  });
}

// Reports success or an error only; there is no output through which a table could reach the
// caller.
int32_t run(nuxo_db* db, const char* cypher, const NuxoExecOptions* options, char** err) {
  return guarded(err, [&] {
    if (db == nullptr || cypher == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
    if (!text) return fail(err, NUXO_EUTF, text.error());
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    if (auto r = nuxo::core::run_script(*db->db, *text, run_options(options)); !r) {
      return fail(err, NUXO_EERR, r.error());
    }
    return NUXO_OK;
  });
}

// The stream handle keeps db->borrow, which next_table in stream.cpp takes again for each table.
// The borrow taken here covers just the start.
int32_t exec_start(nuxo_db* db, const char* cypher, const NuxoExecOptions* options, nuxo_stream** out_stream,
                   char** err) {
  return guarded(err, [&] {
    if (db == nullptr || cypher == nullptr || out_stream == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
    if (!text) return fail(err, NUXO_EUTF, text.error());
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    auto stream = nuxo::core::exec_start(*db->db, *text, run_options(options));
    if (!stream) return fail(err, NUXO_EERR, stream.error());
    *out_stream = new nuxo_stream{db->db, std::move(*stream), db->borrow};
    return NUXO_OK;
  });
}

int32_t tx_run(nuxo_tx* tx, const char* cypher, const NuxoExecOptions* options, char** err) {
  return guarded(err, [&] {
    // Has to come before in_transaction, which reads tx->borrow at once and measures `cypher` with
    // strlen.
    if (tx == nullptr || cypher == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    return in_transaction(tx, cypher, err, [&](const nuxo::core::TransactionRef& ref, std::string_view text) {
      if (auto r = nuxo::core::tx_run_script(ref, text, run_options(options)); !r) {
        return fail(err, NUXO_EERR, r.error());
      }
      return NUXO_OK;
    });
  });
}

// As exec_start, but the handle is a nuxo_tx_stream built from the transaction's database and
// borrow. The transaction itself stays in its slot.
int32_t tx_exec_start(nuxo_tx* tx, const char* cypher, const NuxoExecOptions* options, nuxo_tx_stream** out_stream,
                      char** err) {
  return guarded(err, [&] {
    if (tx == nullptr || cypher == nullptr || out_stream == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    return in_transaction(tx, cypher, err, [&](const nuxo::core::TransactionRef& ref, std::string_view text) {
      auto stream = nuxo::core::tx_exec_start(ref, text, run_options(options));
      if (!stream) return fail(err, NUXO_EERR, stream.error());
      *out_stream = new nuxo_tx_stream{tx->db, std::move(*stream), tx->borrow};
      return NUXO_OK;
    });
  });
}

}  // namespace

extern "C" {

// Null options mean no row limit and default parameters.
NUXO_API int32_t nuxo_run(nuxo_db* db, const char* cypher, char** err) { return run(db, cypher, nullptr, err); }

// `options` may be null, which gives the same run as nuxo_run. A row_limit counts only when
// has_row_limit is non-zero, so a limit of 0 can be told from no limit.
NUXO_API int32_t nuxo_run_with_options(nuxo_db* db, const char* cypher, const NuxoExecOptions* options,
                                       char** err) {
  return run(db, cypher, options, err);
}

// On success the caller owns the table handle and gives it back with nuxo_table_close.
NUXO_API int32_t nuxo_exec_one(nuxo_db* db, const char* cypher, nuxo_table** out_table, char** err) {
  return exec_one(db, cypher, nullptr, out_table, err);
}

NUXO_API int32_t nuxo_exec_one_with_options(nuxo_db* db, const char* cypher, const NuxoExecOptions* options,
                                            nuxo_table** out_table, char** err) {
  return exec_one(db, cypher, options, out_table, err);
}

// Tables are then fetched with nuxo_stream_next_table, and the handle is given back with
// nuxo_exec_close.
NUXO_API int32_t nuxo_exec_start(nuxo_db* db, const char* cypher, nuxo_stream** out_stream, char** err) {
  return exec_start(db, cypher, nullptr, out_stream, err);
}

NUXO_API int32_t nuxo_exec_start_with_options(nuxo_db* db, const char* cypher, const NuxoExecOptions* options,
                                              nuxo_stream** out_stream, char** err) {
  return exec_start(db, cypher, options, out_stream, err);
}

// Leaves the transaction in its slot, so `tx` can be used again and still has to be committed,
// rolled back or closed.
NUXO_API int32_t nuxo_tx_run(nuxo_tx* tx, const char* cypher, char** err) { return tx_run(tx, cypher, nullptr, err); }

NUXO_API int32_t nuxo_tx_run_with_options(nuxo_tx* tx, const char* cypher, const NuxoExecOptions* options,
                                          char** err) {
  return tx_run(tx, cypher, options, err);
}

// Yields a different handle type from nuxo_exec_start: read it with nuxo_stream_tx_next_table and
// close it with nuxo_exec_tx_close.
NUXO_API int32_t nuxo_tx_exec_start(nuxo_tx* tx, const char* cypher, nuxo_tx_stream** out_stream, char** err) {
  return tx_exec_start(tx, cypher, nullptr, out_stream, err);
}

NUXO_API int32_t nuxo_tx_exec_start_with_options(nuxo_tx* tx, const char* cypher, const NuxoExecOptions* options,
                                                 nuxo_tx_stream** out_stream, char** err) {
  return tx_exec_start(tx, cypher, options, out_stream, err);
}

}  // extern "C"
