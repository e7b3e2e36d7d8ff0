/*
 * Collects constants behind numbered placeholders and can write them back into SQL text as
 * literals, in one pass that leaves quoted stretches untouched.
 */
#include "core/backends/default/sql/bound_constants.h"

#include <cctype>
#include <utility>

#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string BoundConstants::bind(std::string blob) {
  blobs_.push_back(BoundBlob::of(std::move(blob)));
  // The size already counts the new blob, hence the minus one: with first_ at 5, the first call
  // returns ?5.
  return "?" + std::to_string(first_ + blobs_.size() - 1);
}

std::string inline_bound_constants(std::string_view sql, const std::vector<BoundBlob>& constants) {
  std::string out;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // Quoted text or name, a doubled quote inside it.
      std::size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            // Skipping both quotes keeps 'a''?1' one literal, so its ?1 is not replaced.
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = end < sql.size() ? end + 1 : end;
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '?') {
      std::size_t end = i + 1;
      std::size_t n = 0;
      while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])) != 0) {
        n = n * 10 + static_cast<std::size_t>(sql[end] - '0');
        ++end;
      }
      // A bare ?, ?0 or a number past the list is copied unchanged.
      if (end > i + 1 && n >= 1 && n <= constants.size()) {
        const std::string_view blob = constants[n - 1].text();
        // The first byte is the tag and the rest the payload, so a blob must not be empty.
        out += runtime_value_blob_sql(static_cast<std::uint8_t>(blob[0]), sql_string_literal(blob.substr(1)));
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace nuxo::core
