#pragma once
// The side table of a named path over a variable-length relationship, filled
// per binds row by walking the row's relationship ids ("|id|id|...|") from
// the path's first node.

#include <string>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/pattern.h"

namespace nuxo::core {

struct PathTableFill {
  std::string path_table;    // "__path_<i>"
  std::string start_column;  // the first node's id column
  std::string rels_column;   // the relationship-id text column
  std::string binds_table;
  // Decides the walk where the current node is neither end of a relationship.
  EdgeDirection direction = EdgeDirection::Any;
};

// Rows (__rn, idx, node_id, rel_id, dir): even idx the nodes, odd idx the
// relationships, dir 1 when walked from start to end, -1 backwards. A row
// without relationship ids gets its start node alone; a row whose start or
// text is NULL gets nothing. An id without a relationship fails the call.
RuntimeCallback fill_path_table_callback(PathTableFill fill);

}  // namespace nuxo::core
