/*
 * Pins the exact text that DebugWriter appends to a string for floating-point values, quoted
 * strings and nested composites. Each expectation goes through render, which hands a callback a
 * new writer over an empty string, so nothing written by one check can reach the next. The
 * comparisons cover whole strings, which means a change in spacing, separators or escapes fails
 * here too.
 */
#include "ql/support/debug_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

template <class F>
std::string render(F&& body) {
  std::string out;
  DebugWriter w(out);
  body(w);
  return out;
}

TEST(DebugWriter, Floats) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep a ".0" so they cannot be read as integers, the sign of zero survives, and
  // very small or large values are spelled out without an exponent.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000.0"},
      {123456789012345680.0, "123456789012345680.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render([&](DebugWriter& w) { w.real(c.value); }), c.text);
  }
}

TEST(DebugWriter, TextsAreQuotedAndEscaped) {
  EXPECT_EQ(render([](DebugWriter& w) { w.text("it's \"x\" a\\b"); }), R"("it's \"x\" a\\b")");
  // The explicit length 7 keeps the bytes after the embedded NUL; built from the literal alone,
  // the string would end after the tab.
  EXPECT_EQ(render([](DebugWriter& w) { w.text(std::string("\n\r\t\0\x01\x1f\x7f", 7)); }),
            R"("\n\r\t\0\u{1}\u{1f}\u{7f}")");
  // Multi-byte UTF-8 characters pass through unescaped, unlike the control bytes above.
  EXPECT_EQ(render([](DebugWriter& w) { w.text("grüße"); }), "\"grüße\"");
}

TEST(DebugWriter, Composites) {
  const std::optional<int> none;
  const std::optional<int> three = 3;
  const std::vector<int> items = {1, 2};
  EXPECT_EQ(render([&](DebugWriter& w) {
              w.record("R", [&] {
                w.field("a", [&] { w.optional(none, [&](int v) { w.integer(v); }); });
                w.field("b", [&] { w.optional(three, [&](int v) { w.integer(v); }); });
                w.field("c", [&] { w.list_of(items, [&](int v) { w.integer(v); }); });
                w.field("d", [&] {
                  w.pair([&] {
                    w.text("k");
                    w.unit("U");
                  });
                });
              });
              // Written straight after the record with no enclosing list, so the expected text
              // also shows the ", " placed between two top-level values.
              w.tuple("T", [&] {
                w.boolean(true);
                w.list([] {});
                // The smallest 64-bit integer is reached by subtraction because
                // 9223372036854775808 does not fit a signed 64-bit literal.
                w.integer(-9223372036854775807 - 1);
              });
            }),
            R"(R { a: None, b: Some(3), c: [1, 2], d: ("k", U) }, T(true, [], -9223372036854775808))");
}

}  // namespace
}  // namespace nuxo::ql
