#pragma once
// CREATE VECTOR INDEX: the catalog row and a queue of every entity of the
// kind in the statement's transaction, then a synchronisation that builds the
// first sidecar before the commit.

#include <memory>
#include <string>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {
struct CreateVectorIndex;
}

namespace nuxo::core {

struct VectorIndexHost;

class Database;

[[nodiscard]] Result<StatementPlan, std::string> create_vector_index_plan(Database& db,
                                                                         const ql::analyzer::CreateVectorIndex& index);

// The op that synchronises the vector indexes of the database at `root`
// with the embedders of `host`.
RuntimeCallback sync_vector_indexes_callback(std::string root, std::shared_ptr<VectorIndexHost> host);

}  // namespace nuxo::core
