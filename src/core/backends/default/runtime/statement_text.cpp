/*
 * Trims SQL text through views into the caller's string and reads a statement's leading keyword,
 * making a new string only for the two results returned by value.
 */
#include "core/backends/default/runtime/statement_text.h"

namespace nuxo::core {
namespace {

constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

std::string_view trim_end(std::string_view text) {
  const std::size_t last = text.find_last_not_of(kAsciiWhitespace);
  // Blank text gives an empty view that still points into `text`.
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

}  // namespace

std::string_view trim_ascii_whitespace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kAsciiWhitespace);
  if (first == std::string_view::npos) return text.substr(text.size());
  return trim_end(text.substr(first));
}

std::string skip_sql_comments(std::string_view sql) {
  std::string_view rest = sql;
  while (true) {
    const std::size_t first = rest.find_first_not_of(kAsciiWhitespace);
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
    std::string_view close;
    if (rest.starts_with("--")) {
      close = "\n";
    } else if (rest.starts_with("/*")) {
      close = "*/";
    } else {
      break;
    }
    const std::size_t end = rest.find(close, 2);
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + close.size());
  }
  std::string keyword;
  for (const char c : rest) {
    if (c >= 'a' && c <= 'z') {
      keyword.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (c >= 'A' && c <= 'Z') {
      keyword.push_back(c);
    } else {
      break;
    }
  }
  return keyword;
}

std::string strip_trailing_semicolons(std::string_view text) {
  // "x; ;" becomes "x;" and then "x", because each cut exposes new white space.
  std::string_view rest = trim_ascii_whitespace(text);
  while (rest.ends_with(';')) rest = trim_end(rest.substr(0, rest.size() - 1));
  return std::string(rest);
}

}  // namespace nuxo::core
