// Vector embedders: registration on a database handle.

#include <memory>
#include <string>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "capi/vector_embedder_bridge.h"
#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/database/schema_version.h"
#include "nuxo.h"

namespace {

namespace core = nuxo::core;
using nuxo::capi::fail;
using nuxo::capi::guarded;

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_register_vector_embedder(nuxo_db* db, NuxoTextView name, nuxo_vector_embedder_fn callback,
                                               void* user_data, nuxo_vector_embedder_release_fn release, char** err) {
  // A null callback is refused before any embedder exists, so on this path release is not called
  // and user_data stays with the caller.
  if (callback == nullptr) return fail(err, NUXO_EARG, "vector embedder callback is null");
  // From here on the embedder owns user_data: every failure releases it.
  std::shared_ptr<core::VectorEmbedder> embedder;
  try {
    embedder = nuxo::capi::make_host_vector_embedder(callback, user_data, release);
  } catch (...) {
    // Only the allocation can throw here, so no embedder was built whose destructor would release
    // user_data, and it has to be released by hand.
    if (release != nullptr) release(user_data);
    return fail(err, NUXO_EERR, "out of memory");
  }
  // The lambda works on the local embedder by reference. If it returns before the move below, that
  // local is the last holder, and its destructor releases user_data when this function ends.
  return guarded(err, [&] {
    if (db == nullptr) return fail(err, NUXO_EARG, "db is null");
    auto text = nuxo::capi::text_view_arg(name, "vector embedder name");
    if (!text) return fail(err, NUXO_EUTF, text.error());
    const std::string trimmed(core::trim_ascii_whitespace(*text));
    if (trimmed.empty()) return fail(err, NUXO_EARG, "vector embedder name cannot be empty");
    // The borrow is taken before db->db is touched and is held until the lambda returns, so it
    // covers the registration and the synchronisation below.
    nuxo::capi::CallBorrow call(db->borrow);
    if (!call) return nuxo::capi::handle_in_use(err);
    core::Database& d = *db->db;
    // From here the registry holds the embedder. An error from the index check or the
    // synchronisation is reported, but it does not take the registration back.
    core::vector_index_host(d)->embedders.put(trimmed, std::move(embedder));
    // Indexes waiting for this embedder are filled now, unless a host
    // transaction is open (its commit synchronises).
    if (d.schema_version() != core::kCurrentSchemaVersion || d.connection().in_transaction() || !d.vector_root())
      return NUXO_OK;
    auto any = core::any_vector_index_exists(d.connection());
    if (!any) return fail(err, NUXO_EERR, any.error());
    if (!*any) return NUXO_OK;
    if (auto r = core::sync_vector_indexes_now(d.connection(), *d.vector_root(), *core::vector_index_host(d)); !r)
      return fail(err, NUXO_EERR, r.error());
    return NUXO_OK;
  });
}

}  // extern "C"
