/*
 * Formats the operand refusal with fmt; both arguments are inserted exactly as given.
 */
#include "core/engine/messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

std::string non_boolean_operand(std::string_view word, std::string_view operand) {
  return fmt::format("InvalidArgumentType: {} expects boolean operands, got {}", word, operand);
}

}  // namespace nuxo::core::msg
