#pragma once
// A write of a bound-row batch that runs once for every row and every node
// the row found before it (a MERGE whose ON MATCH items fire again for each
// repeat): the rows repeated so, in row order and then node order, with new
// dense rowids, and each earlier endpoint left with the one node of each
// repeated row.

#include <string>
#include <vector>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// Repeats the rows of bound_rows_table_sql() (its `columns`) per node of
// each of `endpoints` (quoted temp tables of (__bind_rowid, node_id,
// label_group_id)) when a row has two or more nodes in one of them; a row
// with none in one of them goes. Whether the rows were repeated: when each
// row has at most one node everywhere, nothing changes.
Result<bool, StorageError> repeat_rows_per_endpoint_node(const Connection& conn,
                                                        const std::vector<std::string>& endpoints,
                                                        const std::vector<std::string>& columns);

// The SQL of the repetition above, run unconditionally.
std::string repeat_rows_sql(const std::vector<std::string>& endpoints, const std::vector<std::string>& columns);

}  // namespace nuxo::core
