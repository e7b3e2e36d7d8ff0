#pragma once
// Fixed message texts of script compilation.

#include <string>
#include <string_view>

namespace nuxo::core::msg {

// "InvalidArgumentType: WHERE expects boolean operands, got ValueE(IntV(1))":
// `word` is WHERE, AND, OR, XOR or NOT; `operand` the refused operand's debug
// form.
std::string non_boolean_operand(std::string_view word, std::string_view operand);

}  // namespace nuxo::core::msg
