#pragma once
// Message texts of compilation and lowering: the function registry, the IR
// builders and block lowering. Callers wrap them in QueryError values.

#include <string>
#include <string_view>

namespace nuxo::core::msg {

// Argument counts of built-in functions; `name` is the canonical name.
std::string expects_exactly_one_argument(std::string_view name);
std::string expects_exactly_two_arguments(std::string_view name);
std::string expects_at_least_one_argument(std::string_view name);
std::string expects_two_or_three_arguments(std::string_view name);
std::string expects_zero_or_one_argument(std::string_view name);
std::string expects_one_argument(std::string_view name);
std::string expects_two_arguments(std::string_view name);
std::string distinct_not_supported(std::string_view name);

std::string unknown_variable(std::string_view name);

// The payload of an aborted expression resolver that carries no text.
inline constexpr std::string_view kResolverPanicked = "expression resolver panicked";

}  // namespace nuxo::core::msg
