/*
 * Checks bytes for well-formed UTF-8 and words the first fault as an SQL function error.
 */
#include "core/backends/default/value/utf8_text.h"

#include <fmt/format.h>

#include "types/utf8.h"

namespace nuxo::core {

std::optional<std::string> utf8_error_message(std::string_view bytes) {
  const auto fault = types::first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  // A length of 0 marks a sequence that the input ends in the middle of, so there is no count of
  // bad bytes to report.
  if (fault->length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", fault->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->index);
}

Result<std::string_view, SqlFunctionError> checked_utf8(std::string_view bytes) {
  if (auto message = utf8_error_message(bytes)) return Err(function_error(std::move(*message)));
  return bytes;
}

}  // namespace nuxo::core
