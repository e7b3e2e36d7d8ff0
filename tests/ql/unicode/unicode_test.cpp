#include <gtest/gtest.h>

#include <string>

#include "ql/unicode/case_mapping.h"
#include "ql/unicode/char_properties.h"
#include "ql/unicode/display_width.h"
#include "ql/unicode/utf8.h"

namespace nuxo::ql::unicode {
namespace NUXO_FILE_LOCAL {

TEST(CharProperties, IdentifierClasses) {
  struct Case {
    char32_t cp;
    bool start;
    bool cont;
  };
  const Case cases[] = {
      {U'a', true, true},     {U'Z', true, true},      {U'0', false, true},     {U'_', false, true},
      {U'$', false, false},   {U' ', false, false},    {U'\u00E9', true, true},  // é
      {U'\u4E2D', true, true},                                                  // 中
      {U'\u0301', false, true},                                                 // combining acute
      {U'\u00B7', false, true},                                                 // middle dot
      {U'\u2212', false, false},                                                // minus sign
      {U'\U0001D400', true, true},                                              // math bold A
      {U'\u00AA', true, true},  {U'\u2E2F', false, false},  // vertical tilde: Lm but not XID
      {U'\u309B', false, false},  // katakana voiced mark: excluded by NFKC closure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_xid_start(c.cp), c.start) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_xid_continue(c.cp), c.cont) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(CaseMapping, FullUpperCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"match", "MATCH"},
      {"\u017Fet", "SET"},              // long s
      {"stra\u00DFe", "STRASSE"},       // sharp s grows to two letters
      {"\uFB01nd", "FIND"},             // fi ligature
      {"\u0149", "\u02BCN"},            // n preceded by apostrophe
      {"\u00E9t\u00E9", "\u00C9T\u00C9"},
      {"\u0131f", "IF"},                // dotless i
      {"\u4E2D", "\u4E2D"},             // no case
  };
  for (const Case& c : cases) EXPECT_EQ(to_upper_full(c.in), c.out) << c.in;
}

TEST(CaseMapping, FullLowerCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"MATCH", "match"},
      {"\u00D1O\u00D1O", "\u00F1o\u00F1o"},         // ÑOÑO
      {"\u00C0\u00C9\u00CE", "\u00E0\u00E9\u00EE"},
      {"\u0130stanbul", "i\u0307stanbul"},       // capital I with dot: i and a combining dot
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // ΟΔΟΣ: the final sigma
      {"\u03A3\u039F", "\u03C3\u03BF"},            // a sigma that starts a word
      {"\u039F\u03A3 \u039F", "\u03BF\u03C2 \u03BF"},
      {"\u041F\u0420\u0418\u0412\u0415\u0422", "\u043F\u0440\u0438\u0432\u0435\u0442"},
      {"\u4E2D", "\u4E2D"},                     // no case
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(DisplayWidth, Widths) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},         {"abc", 3},         {"\u4E2D\u6587", 4},  {"e\u0301", 1},
      {"\uFF21", 2},   {"\u200B", 0},      {"\t", 0},            {"\U0001F600", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

TEST(Utf8, DecodeRejectsMalformedAndRoundTrips) {
  for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_EQ(decode_at(bad, 0).length, 0u) << bad.size();
  }
  for (char32_t cp : {U'A', U'\u00E9', U'\u4E2D', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, cp);
    Decoded d = decode_at(s, 0);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, s.size());
  }
}

}  // namespace
}  // namespace nuxo::ql::unicode
