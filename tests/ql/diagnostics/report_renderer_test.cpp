#include "ql/diagnostics/report_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

std::string render(const Report& report, std::string_view source) {
  ReportSource src(source);
  std::string out;
  auto st = write_report(report, src, out);
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text);
  return out;
}

TEST(ReportRenderer, MessageOnlyReportIsTheHeaderLine) {
  Report r{.message = "Not supported yet", .byte_start = 3, .byte_end = 4, .labels = {}};
  EXPECT_EQ(render(r, "abcd"), "Error: Not supported yet\n");
}

TEST(ReportRenderer, SingleLabelLayout) {
  Report r{.message = "Invalid Syntax", .byte_start = 9, .byte_end = 10,
           .labels = {{9, 10, "expected: X"}}};
  EXPECT_EQ(render(r, "RETURN x y"),
            "Error: Invalid Syntax\n"
            "  ╭─[:1:10]\n"
            "  │\n"
            "1 │ RETURN x y\n"
            "  │          ┬\n"
            "  │          ╰── expected: X\n"
            "──╯\n");
}

TEST(ReportRenderer, TwoLabelsOnOneLineDoNotCross) {
  // Primary label on the second RETURN, secondary on the first.
  Report r{.message = "m", .byte_start = 9, .byte_end = 15,
           .labels = {{9, 15, "second"}, {0, 6, "first"}}};
  EXPECT_EQ(render(r, "RETURN 1 RETURN 2"),
            "Error: m\n"
            "  ╭─[:1:10]\n"
            "  │\n"
            "1 │ RETURN 1 RETURN 2\n"
            "  │ ──┬───   ──┬───\n"
            "  │   │        ╰── second\n"
            "  │   ╰── first\n"
            "──╯\n");
}

TEST(ReportRenderer, LocationLineCountsLinesAndCharactersFromOne) {
  // Third line; "é" is two bytes but one column.
  const std::string_view src = "MATCH (n)\r\nWITH n\n\u00e9 RETURN x";
  const std::size_t at = src.find("RETURN");
  Report r{.message = "m", .byte_start = at, .byte_end = at + 6, .labels = {{at, at + 6, "here"}}};
  const std::string out = render(r, src);
  EXPECT_NE(out.find("╭─[:3:3]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("3 │ \u00e9 RETURN x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  │   ──┬───\n"), std::string::npos) << out;
}

TEST(ReportRenderer, TabsAndWideCharactersMoveTheMarks) {
  // Tab expands to the next multiple of 4; the CJK character is two cells wide.
  const std::string_view src = "\t\u4e2d x";
  const std::size_t at = src.find('x');
  Report r{.message = "m", .byte_start = at, .byte_end = at + 1, .labels = {{at, at + 1, "l"}}};
  const std::string out = render(r, src);
  EXPECT_NE(out.find("1 │     \u4e2d x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  │        ┬\n"), std::string::npos) << out;
}

TEST(ReportRenderer, DistantLinesAreSeparatedByAGapMark) {
  const std::string_view src = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk";
  const std::size_t first = 0, last = src.size() - 1;
  Report r{.message = "m", .byte_start = last, .byte_end = last + 1,
           .labels = {{last, last + 1, "end"}, {first, first + 1, "start"}}};
  EXPECT_EQ(render(r, src),
            "Error: m\n"
            "   ╭─[:11:1]\n"
            "   │\n"
            " 1 │ a\n"
            "   │ ┬\n"
            "   │ ╰── start\n"
            "   ┆\n"
            "11 │ k\n"
            "   │ ┬\n"
            "   │ ╰── end\n"
            "───╯\n");
}

TEST(ReportRenderer, LabelOverSeveralLinesShowsItsFirstAndLastLine) {
  // CRLF line ends: the carriage return is not part of the shown line.
  const std::string_view src = "MATCH (a {x: 1,\r\n  y: 2})\r\nRETURN a";
  Report r{.message = "m", .byte_start = 9, .byte_end = 25, .labels = {{9, 25, "map"}}};
  EXPECT_EQ(render(r, src),
            "Error: m\n"
            "  ╭─[:1:10]\n"
            "  │\n"
            "1 │ MATCH (a {x: 1,\n"
            "  │          ──┬───\n"
            "  │            ╰── map\n"
            "2 │   y: 2})\n"
            "──╯\n");
}

TEST(ReportRenderer, ControlCharactersAreShownAsPictures) {
  // An escape byte in the script must not reach a terminal raw.
  const std::string_view src = "RETURN \x1b[31m";
  Report r{.message = "bad \x1b[0m", .byte_start = 7, .byte_end = 8,
           .labels = {{7, 12, "unexpected '\x1b[31m'"}}};
  const std::string out = render(r, src);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("RETURN \u241b[31m"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: bad \u241b[0m\n"), std::string::npos) << out;
}

TEST(ReportRenderer, BidirectionalControlsAreShownVisibly) {
  // An override or isolate could make the shown line read reversed; each is
  // shown as one visible cell, like a control character without a picture.
  const char* const controls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                  "\u2066", "\u2067", "\u2068", "\u2069"};
  for (const char* c : controls) {
    const std::string src = std::string("RETURN '") + c + "x' y";
    const std::size_t at = src.find(" y") + 1;
    Report r{.message = std::string("bad ") + c, .byte_start = at, .byte_end = at + 1,
             .labels = {{at, at + 1, std::string("label ") + c}}};
    const std::string out = render(r, src);
    EXPECT_EQ(out.find(c), std::string::npos) << out;
    EXPECT_NE(out.find("1 │ RETURN '\uFFFDx' y\n  │             ┬\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: bad \uFFFD\n"), std::string::npos) << out;
    EXPECT_NE(out.find("── label \uFFFD\n"), std::string::npos) << out;
  }
}

TEST(ReportRenderer, InvisibleCharactersAreShownVisibly) {
  // Format characters show nothing: the zero-width space, the marks of
  // bidirectional text and a byte-order mark inside the text are each
  // shown as one visible cell.
  const char* const invisible[] = {"\u200B", "\u200E", "\u200F", "\u061C", "\uFEFF", "\u2060"};
  for (const char* c : invisible) {
    const std::string src = std::string("RETURN '") + c + "x' y";
    const std::size_t at = src.find(" y") + 1;
    Report r{.message = std::string("bad ") + c, .byte_start = at, .byte_end = at + 1,
             .labels = {{at, at + 1, std::string("label ") + c}}};
    const std::string out = render(r, src);
    EXPECT_EQ(out.find(c), std::string::npos) << out;
    EXPECT_NE(out.find("1 │ RETURN '\uFFFDx' y\n  │             ┬\n"), std::string::npos) << out;
    EXPECT_EQ(visible_text(std::string("a") + c), "a\uFFFD");
  }
  // Visible characters of other scripts stay as they are.
  EXPECT_EQ(visible_text("caf\u00E9 \u4E2D\u6587 \U0001F600"), "caf\u00E9 \u4E2D\u6587 \U0001F600");
}

TEST(ReportRenderer, ALeadingByteOrderMarkIsNoPartOfTheFirstLine) {
  const std::string src = "\uFEFFRETURN x";
  const std::size_t at = src.find('x');
  Report r{.message = "bad", .byte_start = at, .byte_end = at + 1, .labels = {{at, at + 1, "here"}}};
  EXPECT_EQ(render(r, src),
            "Error: bad\n"
            "  ╭─[:1:8]\n"
            "  │\n"
            "1 │ RETURN x\n"
            "  │        ┬\n"
            "  │        ╰── here\n"
            "──╯\n");
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A line of more than 1,000 characters is shown as 1,000 of them around the
// marks, cut where "…" stands; columns still count from the line's start.
TEST(ReportRenderer, LongLinesAreShownAsAWindowAroundTheMarks) {
  const std::string src = repeat("a", 3000) + "XYZ" + repeat("a", 2000);
  Report r{.message = "m", .byte_start = 3000, .byte_end = 3003, .labels = {{3000, 3003, "here"}}};
  EXPECT_EQ(render(r, src),
            "Error: m\n"
            "  ╭─[:1:3001]\n"
            "  │\n"
            "1 │ …" + repeat("a", 498) + "XYZ" + repeat("a", 499) + "…\n"
            "  │ " + repeat(" ", 499) + "─┬─\n"
            "  │ " + repeat(" ", 500) + "╰── here\n"
            "──╯\n");
}

TEST(ReportRenderer, AWindowAtTheStartOfALineIsCutAtItsEndOnly) {
  const std::string src = repeat("\u00e9", 1500) + "\nnext";
  Report r{.message = "m", .byte_start = 20, .byte_end = 22, .labels = {{20, 22, "l"}}};
  const std::string out = render(r, src);
  EXPECT_NE(out.find("1 │ " + repeat("\u00e9", 1000) + "…\n  │           ┬\n"), std::string::npos) << out;
}

TEST(ReportRenderer, LinesOfAThousandCharactersAreShownWhole) {
  // 1,000 characters in 3,000 bytes: not cut.
  const std::string src = repeat("\u4e2d", 999) + "x";
  Report r{.message = "m", .byte_start = 2997, .byte_end = 2998, .labels = {{2997, 2998, "l"}}};
  const std::string out = render(r, src);
  EXPECT_NE(out.find("1 │ " + src + "\n  │ " + repeat(" ", 1998) + "┬\n"), std::string::npos) << out;
}

// Marks wider apart than a window: it starts at the first; the other one is
// shown at the cut mark.
TEST(ReportRenderer, MarksWiderApartThanAWindow) {
  const std::string src = "A" + repeat("b", 3000) + "C" + repeat("d", 10);
  Report r{.message = "m", .byte_start = 3001, .byte_end = 3002, .labels = {{3001, 3002, "second"}, {0, 1, "first"}}};
  const std::string out = render(r, src);
  EXPECT_NE(out.find("1 │ A" + repeat("b", 999) + "…\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  │ ┬" + repeat(" ", 999) + "┬\n"), std::string::npos) << out;
  EXPECT_NE(out.find("╰── second"), std::string::npos) << out;
  EXPECT_NE(out.find("╰── first"), std::string::npos) << out;
}

// A report looks at the lines its labels touch, not at every line of the
// script: a hundred reports over 300,000 lines take a few milliseconds (a
// table per report as long as the script took seconds).
TEST(ReportRenderer, AReportCostsWhatItShows) {
  const std::string text = repeat("#\n", 300'000);
  const ReportSource source(text);
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < 100; ++i) {
    const std::size_t at = 2 * (i * 2'999);
    Report r{.message = "m", .byte_start = at, .byte_end = at + 1, .labels = {{at, at + 1, "l"}}};
    ASSERT_TRUE(write_report(r, source, out).ok());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_NE(out.find("[:296902:1]"), std::string::npos);
  EXPECT_LT(elapsed.count(), 0.5);
}

TEST(ReportRenderer, EmptyRangeAtEndOfTextGetsOneCell) {
  Report r{.message = "m", .byte_start = 3, .byte_end = 3, .labels = {{3, 3, "here"}}};
  const std::string out = render(r, "abc");
  EXPECT_NE(out.find("  │    ┬\n"), std::string::npos) << out;
}

TEST(ReportRenderer, RangesOutsideTheSourceFailWithoutWriting) {
  struct Case {
    std::size_t start, end;
  };
  // Past the end, reversed, and inside the two bytes of "é".
  for (Case c : {Case{2, 9}, Case{2, 1}, Case{1, 2}}) {
    ReportSource src("\u00e9xy");
    std::string out = "kept";
    Report r{.message = "m", .byte_start = 0, .byte_end = 1, .labels = {{c.start, c.end, "l"}}};
    r.byte_start = 0;
    r.byte_end = 2;
    auto st = write_report(r, src, out);
    EXPECT_FALSE(st.ok()) << c.start << ".." << c.end;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace nuxo::ql
