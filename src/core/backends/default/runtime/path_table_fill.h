#pragma once
// The side table of a named path that runs over variable-length
// relationships, filled per binds row: from the path's first node, each
// step is a single relationship (its id and the node it reaches are binds
// columns) or a walk over the row's relationship ids ("|id|id|...|").

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/pattern.h"

namespace nuxo::core {

struct PathFillStep {
  std::string rels_column;  // a relationship id, or the walk's id text
  bool walk = false;
  // A single relationship: the pattern's arrow (written as dir 1, -1 or 0).
  // A walk: decides where the current node is neither end of a relationship.
  EdgeDirection direction = EdgeDirection::Any;
  std::string node_column;  // a single relationship: the node it reaches
};

struct PathTableFill {
  std::string path_table;    // "__path_<i>"
  std::string start_column;  // the first node's id column
  std::vector<PathFillStep> steps;
  std::string binds_table;
};

// Rows (__rn, idx, node_id, rel_id, dir): even idx the nodes, odd idx the
// relationships. A walked relationship gets dir 1 when walked from its start
// to its end, -1 backwards. A walk without relationship ids adds nothing, so
// a path of only such walks is its start node alone; a row whose start node
// or any step column is NULL gets nothing. An id without a relationship
// fails the call.
RuntimeCallback fill_path_table_callback(PathTableFill fill);

}  // namespace nuxo::core
