#include "core/backends/default/runtime/union_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {
namespace {

// ["a", "b"]: each name double-quoted, quotes and backslashes escaped.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

std::string union_duplicate_column(std::string_view name) {
  return fmt::format("UNION result contains duplicate column '{}'", name);
}

std::string union_different_columns(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  return fmt::format("DifferentColumnsInUnion: expected columns {}, got {}", quoted_list(expected), quoted_list(got));
}

std::string union_op_after_return(std::string_view op) {
  return fmt::format("UNION branch has non-transaction operation after RETURN: {}", op);
}

}  // namespace nuxo::core::msg
