#pragma once
// Bringing vector indexes up to date with the graph: the synchronisation
// that works off the dirty queue after writes, and the rebuild of a sidecar
// from the stored vectors.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/backends/default/index/vector_embedder.h"
#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

// A new sidecar file of every stored vector under the next token, which it
// returns; the catalog is not touched.
[[nodiscard]] IndexValue<std::string> rebuild_vector_sidecar_from_source(const Connection& conn,
                                                                       std::string_view root,
                                                                       const VectorIndexDefinition& definition);

// POPULATING, a new sidecar of every stored vector, published (ONLINE,
// generation + 1), the queue of the index emptied.
[[nodiscard]] IndexResult rebuild_source_backed_vector_index(const Connection& conn, std::string_view root,
                                                             const VectorIndexDefinition& definition);

// Every index not ONLINE, or with entities noted since the connection's last
// synchronisation, or an embedder index with queued entities, in name
// order, inside the caller's transaction. An ONLINE source-backed index
// checks the noted vectors and leaves them queued (its queries merge the
// queue) until the queue passes a share of the index; then it is drained. An embedder index whose embedder is not registered
// in `host` waits in NEEDS_EMBEDDER. A failed rebuild marks its index FAILED,
// notes it in `host.failure` and ends the synchronisation with its error.
[[nodiscard]] IndexResult sync_vector_indexes(const Connection& conn, std::string_view root, VectorIndexHost& host);

// An ONLINE source-backed index drains its queue once it holds more than
// max(floor, the file's vectors / 32) entities.
inline constexpr std::uint64_t kVectorDrainFloor = 256;
// The floor for every index of the process (for tests: 0 drains at every
// write).
void set_vector_drain_floor(std::uint64_t floor);

// After the caller has rolled back a failed synchronisation: the FAILED state
// and message it noted, written again on their own (autocommit only).
void write_vector_sync_failure(const Connection& conn, VectorIndexHost& host);

// sync_vector_indexes in its own BEGIN IMMEDIATE .. COMMIT; a failure is
// rolled back and its FAILED state kept.
[[nodiscard]] IndexResult sync_vector_indexes_now(const Connection& conn, std::string_view root,
                                                  VectorIndexHost& host);

// Once per open of a file database whose vector root requires no identity,
// under the writer's lock: every index's sidecar must open, else it is
// rebuilt from the stored values (an embedder index from its row cache,
// else queued whole and NEEDS_EMBEDDER); a file saved before entities with
// one vector shared a point is rebuilt once (and kept while it cannot be);
// files of older generations are removed. A source-backed index that
// cannot be rebuilt ends the reconciliation with its error, its name in
// `failure` (the caller marks it with write_vector_reconcile_failure once
// its transaction is rolled back).
[[nodiscard]] IndexResult reconcile_vector_indexes_at_open(const Connection& conn, std::string_view root,
                                                         std::optional<VectorSyncFailure>& failure);

// After the caller has rolled back a failed reconciliation: the index it
// named FAILED with the error, on its own (autocommit only).
void write_vector_reconcile_failure(const Connection& conn, const std::optional<VectorSyncFailure>& failure);

}  // namespace nuxo::core
