#pragma once
// SET of one property whose value reads the graph, row after row: each binds
// row in row order computes its value against the graph as the earlier rows
// left it and writes it at once, so n.c = n.c + 1 over two rows that bind
// the same node adds two.

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/bound_constants.h"

namespace nuxo::core {

struct PerRowSetStatements {
  // One column: the row numbers to run, in order (or the numbers of steps
  // that each take a set of rows).
  std::string driver;
  // Run for every number, in this order; ?1 is the number where it occurs.
  std::vector<std::string> per_row;
  // Bound as ?2, ?3, ... of the per-row statements that hold them.
  std::vector<BoundBlob> constants;
};

RuntimeCallback per_row_set_callback(PerRowSetStatements statements);

}  // namespace nuxo::core
