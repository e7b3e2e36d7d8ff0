/*
 * Decides whether a statement may start: another stream's open table refuses it first, then any
 * cursor mid-table, which blocks even the stream holding the table.
 */
#include "core/backends/default/runtime/handle_activity.h"

#include "core/backends/default/runtime/runtime_messages.h"

namespace nuxo::core {

Status<std::string> check_statement_may_start(const HandleActivity& activity, const StatementStream* starter) {
  if (activity.table_holder != nullptr && activity.table_holder != starter) {
    return Err(std::string(msg::kStreamTableOpen));
  }
  if (activity.cursors_mid_table != 0) return Err(std::string(msg::kCursorMidTable));
  return {};
}

}  // namespace nuxo::core
