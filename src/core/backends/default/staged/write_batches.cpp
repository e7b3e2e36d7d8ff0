/*
 * Queues write SQL in call order, moving the text and its blobs into the new op.
 */
#include "core/backends/default/staged/write_batches.h"

namespace nuxo::core {

void push_exec_sql(std::vector<Op>& ops, std::string sql, std::vector<BoundBlob> blobs) {
  if (sql.find_first_not_of(" \t\r\n") == std::string::npos) return;
  ops.push_back(Op{Op::Exec{std::move(sql), std::move(blobs)}});
}

}  // namespace nuxo::core
