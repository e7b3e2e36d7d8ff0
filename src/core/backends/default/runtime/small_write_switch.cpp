/*
 * Splits the switch into reading the environment and judging the text, with on as the answer for
 * any text that is not an off word.
 */
#include "core/backends/default/runtime/small_write_switch.h"

#include <array>
#include <cstdlib>

#include "core/backends/default/runtime/statement_text.h"
#include "types/ascii.h"
#include "types/utf8.h"

namespace nuxo::core {

bool small_write_fast_path_setting(std::optional<std::string_view> value) {
  if (!value || !types::is_valid_utf8(*value)) return true;
  const std::string_view word = trim_ascii_whitespace(*value);
  constexpr std::array<std::string_view, 4> kOff = {"0", "false", "off", "no"};
  for (std::string_view off : kOff) {
    if (types::ascii_iequals(word, off)) return false;
  }
  return true;
}

bool small_write_fast_path_enabled() {
  const char* value = std::getenv(kSmallWriteFastPathVariable);
  // A string_view must not be built from a null pointer, so an unset variable is passed on as
  // nullopt.
  return small_write_fast_path_setting(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace nuxo::core
