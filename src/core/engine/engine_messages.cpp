#include "core/engine/engine_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

std::string expects_exactly_one_argument(std::string_view name) {
  return fmt::format("{}() expects exactly 1 argument", name);
}
std::string expects_exactly_two_arguments(std::string_view name) {
  return fmt::format("{}() expects exactly 2 arguments", name);
}
std::string expects_at_least_one_argument(std::string_view name) {
  return fmt::format("{}() expects at least 1 argument", name);
}
std::string expects_two_or_three_arguments(std::string_view name) {
  return fmt::format("{}() expects 2 or 3 arguments", name);
}
std::string expects_zero_or_one_argument(std::string_view name) {
  return fmt::format("{}() expects 0 or 1 argument", name);
}
std::string expects_one_argument(std::string_view name) { return fmt::format("{}() expects 1 argument", name); }
std::string expects_two_arguments(std::string_view name) { return fmt::format("{}() expects 2 arguments", name); }
std::string distinct_not_supported(std::string_view name) {
  return fmt::format("{}(DISTINCT ...) is not supported", name);
}

std::string unknown_variable(std::string_view name) { return fmt::format("unknown variable {}", name); }

}  // namespace nuxo::core::msg
