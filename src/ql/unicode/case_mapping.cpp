/*
 * Changes the case of UTF-8 text in one pass from left to right, handling ASCII by arithmetic and
 * decoding other characters one at a time. Upper-casing consults a sorted table of special
 * mappings before falling back to utf8proc's one-to-one mapping. Lower-casing depends on context:
 * it remembers whether a cased letter came before and scans ahead at a capital sigma to pick the
 * right form. Bytes that do not decode are copied through.
 */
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
    // The search needs the table sorted by code point. It stops at the first entry not below the
    // character, which may be a later one, hence the equality test.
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

namespace {

constexpr char32_t kCapitalSigma = U'\u03A3';
constexpr char32_t kFinalSigma = U'\u03C2';
constexpr char32_t kCapitalIWithDot = U'\u0130';

bool is_cased(char32_t cp) {
  const auto c = static_cast<utf8proc_int32_t>(cp);
  // Titlecase letters such as ǅ count as neither lower nor upper, so their category is tested too.
  return utf8proc_islower(c) || utf8proc_isupper(c) || utf8proc_category(c) == UTF8PROC_CATEGORY_LT;
}

// Marks, format characters, modifiers and the word-internal punctuation that
// a word's case looks through.
bool is_case_ignorable(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: break;
  }
  // Listed singly because their categories also hold characters that do end a word, such as the
  // comma.
  return cp == U'\'' || cp == U'.' || cp == U':' || cp == U'\u00B7' || cp == U'\u2019';
}

// Whether no cased letter follows byte `after`, looking past case-ignorable
// characters: with a cased letter before it, a Σ there ends a word.
bool no_cased_after(std::string_view text, std::size_t after) {
  for (std::size_t pos = after; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (d.length == 0) return true;
    // The first character that is not ignorable decides; the end of the text or an undecodable
    // byte ends the word.
    if (!is_case_ignorable(d.code_point)) return !is_cased(d.code_point);
    pos += d.length;
  }
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool cased_before = false;  // the last character that is not case-ignorable is cased
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      // An apostrophe leaves the flag as it was, while a digit or space clears it.
      if (letter || !is_case_ignorable(c)) cased_before = letter;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
      ++pos;
      continue;
    }
    const Decoded d = decode_at(text, pos);
    if (d.length == 0) {  // not UTF-8: keep the byte as it is
      out.push_back(static_cast<char>(c));
      cased_before = false;
      ++pos;
      continue;
    }
    // Advance before the sigma test, which must look from the following character.
    pos += d.length;
    if (d.code_point == kCapitalIWithDot) {
      // The one-to-one mapping cannot give two code points, so the dot would be lost.
      out += "i\u0307";
    } else if (d.code_point == kCapitalSigma && cased_before && no_cased_after(text, pos)) {
      // In ΟΔΟΣ the last letter becomes ς; a Σ standing alone becomes σ.
      append_utf8(out, kFinalSigma);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code_point))));
    }
    // Updated last, so the sigma test above sees only what came before.
    if (!is_case_ignorable(d.code_point)) cased_before = is_cased(d.code_point);
  }
  return out;
}

}  // namespace nuxo::ql::unicode
