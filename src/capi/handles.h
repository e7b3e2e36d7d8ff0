#pragma once
// The records behind the opaque C handles. Only src/capi/ sees them.

#include <memory>

#include "capi/slot.h"
#include "core/database/database.h"
#include "core/database/transaction.h"
#include "core/query_params.h"
#include "nuxo.h"

// Owns one open database; freed only by nuxo_close.
struct nuxo_db {
  std::unique_ptr<nuxo::core::Database> db;
};

// Owns a transaction until nuxo_tx_commit or nuxo_tx_rollback takes it out;
// dropping it (nuxo_tx_close) rolls an unfinished transaction back.
struct nuxo_tx {
  nuxo::capi::Slot<nuxo::core::Transaction> tx;
};

// Owns a savepoint until nuxo_sp_release or nuxo_sp_rollback takes it out.
struct nuxo_sp {
  nuxo::capi::Slot<nuxo::core::Savepoint> sp;
};

// Holds one reference to a shared parameter set; runs started with the set
// hold further references (see QueryParams).
struct nuxo_query_params {
  nuxo::core::QueryParams params;
};

namespace nuxo::capi {

inline constexpr const char* kNullArgument = "null argument";
inline constexpr const char* kTxConsumed = "tx already consumed";
inline constexpr const char* kSavepointConsumed = "savepoint already consumed";

}  // namespace nuxo::capi
