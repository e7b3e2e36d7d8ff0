#pragma once
// One SQL batch of the write stage as an Exec op; a batch of white space
// only is dropped.

#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

// `blobs` are the batch's bound values (?1, ?2, ...).
void push_exec_sql(std::vector<Op>& ops, std::string sql, std::vector<BoundBlob> blobs = {});

}  // namespace nuxo::core
