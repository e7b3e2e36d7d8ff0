/*
 * Builds the UNION error texts that carry values from the statement; two are formatted here, while
 * the column mismatch text comes from ql::msg, so a change to its wording belongs there.
 */
#include "core/backends/default/runtime/union_messages.h"

#include <fmt/format.h>

#include "ql/diagnostics/messages.h"

namespace nuxo::core::msg {

std::string union_duplicate_column(std::string_view name) {
  return fmt::format("UNION result contains duplicate column '{}'", name);
}

std::string union_different_columns(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  return ql::msg::different_union_columns(expected, got);
}

std::string union_op_after_return(std::string_view op) {
  return fmt::format("UNION branch has non-transaction operation after RETURN: {}", op);
}

}  // namespace nuxo::core::msg
