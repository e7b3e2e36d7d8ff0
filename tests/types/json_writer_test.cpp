/*
 * Checks how JSON text is produced: floats in fixed notation that read back to the same double,
 * escaped strings, and separators placed by JsonWriter. The free functions write into a string and
 * return a result that holds a JsonWriteError on refusal, while JsonWriter remembers its first
 * failure until ok() or status() is asked.
 */
#include "types/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

double read_double(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

struct FloatCase {
  double value;
  const char* text;   // write_float_text
  const char* plain;  // write_float_plain
};

TEST(JsonWriter, FloatFormsAreFixedNotationAndRoundTrip) {
  // The two forms part on whole numbers: text keeps .0 and plain drops it. For 2^64 text has the
  // exact digits, while plain is 384 higher and still rounds to 2^64, as the neighbouring doubles
  // are at least 2048 away.
  const FloatCase cases[] = {
      {3.0, "3.0", "3"},
      {-0.0, "-0.0", "-0"},
      {0.0, "0.0", "0"},
      {0.1, "0.1", "0.1"},
      {-2.5, "-2.5", "-2.5"},
      {1e-7, "0.0000001", "0.0000001"},
      {1e20, "100000000000000000000.0", "100000000000000000000"},
      {18446744073709551616.0, "18446744073709551616.0", "18446744073709552000"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
  };
  for (const FloatCase& c : cases) {
    std::string text, plain;
    ASSERT_TRUE(write_float_text(text, c.value));
    ASSERT_TRUE(write_float_plain(plain, c.value));
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_EQ(plain, c.plain) << c.plain;
    // -0.0 and 0.0 compare equal, so a lost sign is caught by the text comparison and not by this
    // one.
    EXPECT_EQ(read_double(text), c.value);
  }
  // Extremes fit the buffer and read back exactly.
  for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::denorm_min()}) {
    std::string text, plain;
    ASSERT_TRUE(write_float_text(text, v));
    ASSERT_TRUE(write_float_plain(plain, v));
    // Fixed notation makes these long: the largest double has 309 digits before its point, and the
    // smallest subnormal has 323 zeros after it.
    EXPECT_EQ(text.find('e'), std::string::npos);
    EXPECT_EQ(read_double(text), v);
    EXPECT_EQ(read_double(plain), v);
  }
}

TEST(JsonWriter, NonFiniteFloatsAreRefused) {
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    std::string out;
    auto r = write_float_text(out, v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), JsonWriteError::NonFinite);
    EXPECT_FALSE(write_float_plain(out, v));
  }
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001F")"},
      {"\x7f/caf\xc3\xa9 \xf0\x9f\x98\x80", "\"\x7f/caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(write_json_string(out, c.in));
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriter, InvalidUtf8IsRefused) {
  const std::string bad[] = {
      "\xff",              // never valid
      "\xc3",              // cut short
      "\xc0\xaf",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "ok\x80",            // stray continuation
  };
  for (const std::string& s : bad) {
    std::string out;
    auto r = write_json_string(out, s);
    ASSERT_FALSE(r) << s;
    EXPECT_EQ(r.error(), JsonWriteError::InvalidUtf8);
  }
}

TEST(JsonWriter, PlacesSeparatorsAndKeepsFirstFailure) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(-1);
  w.null();
  w.boolean(true);
  w.begin_array();
  w.end_array();
  w.number(2.0);
  w.string("x");
  // Raw text counts as one element, so the writer still puts the comma before it.
  w.raw("{}");
  w.end_array();
  w.key("b");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(out, R"({"a":[-1,null,true,[],2.0,"x",{}],"b":{}})");

  std::string bad;
  JsonWriter f(bad);
  f.begin_array();
  f.number(std::numeric_limits<double>::infinity());
  f.string("\xff");
  f.end_array();
  ASSERT_FALSE(f.ok());
  // The bad UTF-8 written after the infinity must not replace the first error, so one check at the
  // end reports the original cause.
  EXPECT_EQ(f.status().error(), JsonWriteError::NonFinite);
}

}  // namespace
}  // namespace nuxo::types
