/*
 * Joins JSON arrays or objects by cutting off each argument's outer brackets and putting the
 * insides, separated by commas, between one pair. The insides are copied without being parsed, so
 * repeated object keys all stay.
 */
#include "core/backends/default/value/json_concat.h"

#include <string>
#include <string_view>

namespace nuxo::core {

namespace {

constexpr std::string_view kNotJsonContainer = "nuxo_json_concat: arguments must all be JSON arrays or all objects";

bool is_json_text_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed_json(std::string_view text) {
  while (!text.empty() && is_json_text_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_text_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

FunctionResult json_concat(SqlArgs args, int) {
  std::string out;
  // The closing bracket set by the first argument; 0 until then. Later arguments must end with the
  // same one.
  char close = 0;
  for (const types::SqlValueRef& arg : args) {
    if (arg.storage_class() != types::SqlStorageClass::Text) return Err(function_error(std::string(kNotJsonContainer)));
    const std::string_view text = trimmed_json(std::get<std::string_view>(arg));
    // The size test comes first because front() and back() need a non-empty text.
    const bool array = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    const bool object = text.size() >= 2 && text.front() == '{' && text.back() == '}';
    if ((!array && !object) || (close != 0 && close != text.back())) {
      return Err(function_error(std::string(kNotJsonContainer)));
    }
    if (close == 0) {
      out.push_back(text.front());
      close = text.back();
    }
    const std::string_view inner = trimmed_json(text.substr(1, text.size() - 2));
    if (inner.empty()) continue;
    // Only the opening bracket is there until something is appended, so [1,2], [] and [3] give
    // [1,2,3].
    if (out.size() > 1) out.push_back(',');
    out.append(inner);
  }
  // Reached with 0 only when there were no arguments.
  if (close == 0) return Err(function_error(std::string(kNotJsonContainer)));
  out.push_back(close);
  return types::SqlValue(std::move(out));
}

}  // namespace nuxo::core
