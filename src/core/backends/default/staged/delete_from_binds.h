#pragma once
// DELETE and DETACH DELETE from the binds table: the ids of the targets go
// to two temporary id tables, a plain DELETE of a node that keeps a
// relationship fails on a guard table before anything goes, relationships
// are deleted before nodes and properties before their owners, and the
// type of every deleted relationship is kept for the projection.

#include <cstdint>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/delete_write.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The batch that creates the block's deleted-relationship table `table`
// (edge_id, type_id).
std::string deleted_edge_types_table_sql(const std::string& table);

// `deleted_edge_types` is the block's deleted-relationship table, unquoted.
[[nodiscard]] Status<QueryError> delete_from_binds(const Stage4Context& ctx, std::uint64_t& counter,
                                                   const WriteBinds& binds, const std::string& deleted_edge_types,
                                                   const DeleteWrite& write, std::vector<Op>& ops);

}  // namespace nuxo::core
