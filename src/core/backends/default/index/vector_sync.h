#pragma once
// Bringing vector indexes up to date with the graph: the synchronisation
// that works off the dirty queue after writes, and the rebuild of a sidecar
// from the stored vectors.

#include <string_view>

#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

// POPULATING, a new sidecar of every stored vector, published (ONLINE,
// generation + 1), the queue of the index emptied.
[[nodiscard]] IndexResult rebuild_source_backed_vector_index(const Connection& conn, std::string_view root,
                                                             const VectorIndexDefinition& definition);

// Every index with queued entities or not ONLINE, in name order. A failed
// rebuild marks its index FAILED and ends the synchronisation with its error.
[[nodiscard]] IndexResult sync_vector_indexes(const Connection& conn, std::string_view root);

// Once per open of a file database whose vector root requires no identity:
// every index's sidecar must open, else it is rebuilt from the stored values
// (an index that cannot be is FAILED and the open fails); files of older
// generations are removed.
[[nodiscard]] IndexResult reconcile_vector_indexes_at_open(const Connection& conn, std::string_view root);

}  // namespace nuxo::core
