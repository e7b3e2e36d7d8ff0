#include "ql/unicode/case_mapping.h"

#include <utf8proc.h>

#include <algorithm>

#include "ql/unicode/unicode_tables.h"
#include "ql/unicode/utf8.h"

namespace nuxo::ql::unicode {

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto specials = special_upper_mappings();
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++pos;
      continue;
    }
    Decoded d = decode_at(text, pos);
    if (d.length == 0) {  // not UTF-8: keep the byte as it is
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    pos += d.length;
    auto it = std::lower_bound(specials.begin(), specials.end(), d.code_point,
                               [](const SpecialUpper& s, char32_t cp) { return s.code_point < cp; });
    if (it != specials.end() && it->code_point == d.code_point) {
      for (std::uint8_t i = 0; i < it->length; ++i) append_utf8(out, it->upper[i]);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(d.code_point))));
    }
  }
  return out;
}

}  // namespace nuxo::ql::unicode
