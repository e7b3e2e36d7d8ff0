#pragma once
// The row outputs of a variable-length read: values of the end node of
// every path (ProjectedRows), and values of whole paths (PathValues: the
// path, its node and relationship lists, its length, values of its first or
// last node), each row with the hidden values its ORDER BY needs. With a
// literal LIMIT and no SKIP, path values are sorted and cut to the LIMIT
// while the walk runs.

#include "core/backends/default/runtime/varlen_plan.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

[[nodiscard]] Status<StorageError> run_projected_rows(const VarlenPathPlan& plan,
                                                      const VarlenOutput::ProjectedRows& output,
                                                      const Connection& conn);
[[nodiscard]] Status<StorageError> run_path_values(const VarlenPathPlan& plan, const VarlenOutput::PathValues& output,
                                                   const Connection& conn);

}  // namespace nuxo::core
