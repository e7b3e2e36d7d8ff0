/*
 * Checks the text of error reports, from single labels to long lists. Diagnostics of several kinds
 * are passed with the source text to build_error_report, which writes a header line for each and,
 * where a location is known, a frame quoting the source with its labels. Small helpers create
 * locations from byte offsets and return the finished text, which is compared in full or searched.
 * The later tests cover the limits: a capped number of reports, bounded size on long lines, and
 * stopping at the first report that cannot be rendered.
 */
#include "ql/diagnostics/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using K = DiagnosticKind;

// Sets only the byte offsets, with an exclusive end. The line and column seen in the reports
// therefore have to be worked out from the offsets and the text.
SourceLocation at(std::size_t start, std::size_t end) {
  SourceLocation l;
  l.byte_start = start;
  l.byte_end = end;
  return l;
}

// Used where rendering must succeed. It uses EXPECT because ASSERT returns without a value and
// cannot be used in a function that returns a string. The error text is read only on failure.
std::string report(const std::vector<SyntaxDiagnostic>& diagnostics, std::string_view text) {
  std::string out;
  auto st = build_error_report(diagnostics, text, out);
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text);
  return out;
}

TEST(ParseFailureLabelText, ExpectedAndFound) {
  struct Case {
    std::optional<std::string> expected, found;
    std::string text;
  };
  // All four combinations of the two optional parts. Only the found text is put in quotes, and
  // "but got" appears only when both are present.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "unexpected token(s)"},
      {std::nullopt, "x", "unexpected token(s) \"x\""},
      {"Punct(Comma)", std::nullopt, "expected: Punct(Comma)"},
      {"Punct(Comma)", "x", "expected: Punct(Comma) but got \"x\""},
  };
  for (const auto& c : cases) {
    CompliantFailure f;
    f.expected = c.expected;
    f.found = c.found;
    EXPECT_EQ(parse_failure_label_text(f), c.text);
  }
}

TEST(ErrorReport, CompliantFailureWithoutLocationIsOneLine) {
  // The rule and the expected token are set but no location is, and neither of them shows up in
  // the output.
  CompliantFailure f;
  f.expected = "Punct(Comma)";
  f.rule = GrammarRule::Match;
  EXPECT_EQ(report({{f}}, "MATCH"), "Error: Failed to determine location of syntax error\n");
}

TEST(ErrorReport, CompliantFailureWithRuleStart) {
  const std::string text = "MATCH (a) x";
  CompliantFailure f;
  // Byte 10 is the x, shown as column 11. The rule start covers "MATCH", bytes 0 to 4, and gets
  // the lower label.
  f.location = at(10, 11);
  f.rule_start = at(0, 5);
  f.rule = GrammarRule::Match;
  f.rule_path = "Statement > Query > Match";
  f.expected = "Punct(Comma)";
  f.found = "x";
  EXPECT_EQ(report({{f}}, text),
            "Error: Invalid Syntax\n"
            "  ╭─[:1:11]\n"
            "  │\n"
            "1 │ MATCH (a) x\n"
            "  │ ──┬──     ┬\n"
            "  │   │       ╰── expected: Punct(Comma) but got \"x\"\n"
            "  │   ╰── tried to match Match starting here\n"
            "──╯\n");
}

TEST(ErrorReport, RuleLabelNeedsBothRuleAndStart) {
  // Each failure lacks one half of what the second label needs: one has a rule without a start,
  // the other a start without a rule.
  CompliantFailure no_start;
  no_start.location = at(2, 3);
  no_start.rule = GrammarRule::Match;
  CompliantFailure no_rule;
  no_rule.location = at(2, 3);
  no_rule.rule_start = at(0, 1);
  for (const auto& f : {no_start, no_rule}) {
    // Looks at the rendered structure before any drawing. std::get also checks that a located
    // failure takes the Labelled form.
    const auto r = std::get<RenderedDiagnostic::Labelled>(render_parse_failure(f).value);
    EXPECT_EQ(r.header, "Invalid Syntax");
    EXPECT_EQ(r.primary_text, "unexpected token(s)");
    EXPECT_TRUE(r.secondary.empty());
  }
}

TEST(ErrorReport, MessagesWithAndWithoutLocation) {
  const std::string text = "RETURN 1 / 0";
  // Bytes 7 to 11 hold "1 / 0", hence column 8. The message serves both as header and as label
  // text.
  ResolvedSpan span{at(7, 12), "1 / 0"};
  EXPECT_EQ(report({{DiagnosticMessage{"Integer division by zero", span}}}, text),
            "Error: Integer division by zero\n"
            "  ╭─[:1:8]\n"
            "  │\n"
            "1 │ RETURN 1 / 0\n"
            "  │        ──┬──\n"
            "  │          ╰── Integer division by zero\n"
            "──╯\n");
  EXPECT_EQ(report({{DiagnosticMessage{"Not supported yet", std::nullopt}}}, text),
            "Error: Not supported yet\n");
  // Even on an empty script.
  EXPECT_EQ(report({{DiagnosticMessage{"Not supported yet", std::nullopt}}}, ""),
            "Error: Not supported yet\n");
}

TEST(ErrorReport, LocationLineNamesTheThirdLine) {
  const std::string text = "MATCH (a)\nWITH a\n  RETURN a a";
  const auto table = testing::spans_of_words(text);
  ASSERT_EQ(table.size(), 7u);
  CompliantFailure f;
  // Word 6 is the last a. On the third line two spaces, "RETURN" and " a " come before it, which
  // makes 11 characters and so column 12.
  f.location = table[6];
  const std::string out = report({{f}}, text);
  EXPECT_EQ(out.rfind("Error: Invalid Syntax\n", 0), 0u) << out;
  EXPECT_NE(out.find("╭─[:3:12]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("3 │   RETURN a a\n"), std::string::npos) << out;
}

TEST(ErrorReport, ReportsFollowTheListOrder) {
  const std::string text = "RETURN 1 RETURN 2";
  // Three kinds are mixed, two without a location and one with two labels. Its frame must sit
  // between the one-line reports, and its location line names the second RETURN at byte 9, not the
  // first.
  const std::vector<SyntaxDiagnostic> diagnostics = {
      {DiagnosticMessage{"Not supported yet", std::nullopt}},
      {K{K::SuperfluousOccurrence{NamedLabel::ReturnClause, at(9, 17), at(0, 8), SyntaxContext::SingleQuery}}},
      {CompliantFailure{}},
  };
  EXPECT_EQ(report(diagnostics, text),
            "Error: Not supported yet\n"
            "Error: superfluous occurence of RETURN Clause in SingleQuery\n"
            "  ╭─[:1:10]\n"
            "  │\n"
            "1 │ RETURN 1 RETURN 2\n"
            "  │ ───┬──── ───┬────\n"
            "  │    │        ╰── superfluous occurence of RETURN Clause\n"
            "  │    ╰── first RETURN Clause\n"
            "──╯\n"
            "Error: Failed to determine location of syntax error\n");
}

TEST(ErrorReport, NoEscapeBytesInAnyReport) {
  // The script itself holds an escape character (an unsupported character).
  const std::string text = "RETURN \x1b[31m x";
  // The escape byte can reach a report by several ways: the quoted source line, the list of
  // unsupported characters and the excerpt "\x1b[31m" in a header. Bytes 7 to 11 are that
  // sequence.
  const std::vector<SyntaxDiagnostic> diagnostics = {
      {K{K::UnsupportedCharacters{"\x1b", at(7, 8)}}},
      {K{K::ExpectedButGot{PunctKind::Comma, SyntaxLabel::none(), ResolvedSpan{at(7, 12), "\x1b[31m"},
                           SyntaxContext::Projection}}},
      {K{K::MissingGroupEndDelimiter{at(9, 10)}}},
      {DiagnosticMessage{"Not supported yet", std::nullopt}},
      {CompliantFailure{at(13, 14), at(0, 6), GrammarRule::Return, "", "Punct(Comma)", "x"}},
  };
  const std::string out = report(diagnostics, text);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("Error: Unsupported character(s)\n"), std::string::npos) << out;
  // The escape byte is replaced by the visible symbol U+241B, while the harmless "[31m" after it
  // stays as plain text.
  EXPECT_NE(out.find("Error: Expected , but got '\u241b[31m' in Projection\n"), std::string::npos) << out;
}

// "#" on every line: one unsupported-character diagnostic per line.
std::vector<SyntaxDiagnostic> one_per_line(std::size_t lines) {
  // Goes with lines_of_hash: each line is "#" and a newline, two bytes, so the one with index i
  // starts at byte 2 * i and is shown as line i + 1.
  std::vector<SyntaxDiagnostic> out;
  for (std::size_t i = 0; i < lines; ++i) out.push_back({K{K::UnsupportedCharacters{"#", at(2 * i, 2 * i + 1)}}});
  return out;
}

// The two-byte line length is what one_per_line counts on, so both must change together.
std::string lines_of_hash(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "#\n";
  return text;
}

// Counts occurrences of a non-empty string. The search resumes one byte after each hit, so
// overlapping matches would count too.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(ErrorReport, TheFirstHundredReportsThenACount) {
  struct Case {
    std::size_t diagnostics;
    std::size_t reports;
    const char* last_line;  // nullptr: the text ends with a report
  };
  // The cap is 100 reports. Exactly 100 gives no closing line, 101 gives the singular "1 more
  // error", and 4421 leaves 4321.
  const Case cases[] = {
      {100, 100, nullptr},
      {101, 100, "... and 1 more error\n"},
      {4421, 100, "... and 4321 more errors\n"},
  };
  for (const Case& c : cases) {
    const std::string text = lines_of_hash(c.diagnostics);
    const std::string out = report(one_per_line(c.diagnostics), text);
    EXPECT_EQ(count(out, "Error: "), c.reports) << c.diagnostics;
    EXPECT_NE(out.find("[:100:1]"), std::string::npos) << c.diagnostics;
    EXPECT_EQ(out.find("[:101:1]"), std::string::npos) << c.diagnostics;
    if (c.last_line == nullptr) {
      EXPECT_TRUE(out.ends_with("──╯\n")) << c.diagnostics;
    } else {
      EXPECT_TRUE(out.ends_with(std::string("──╯\n") + c.last_line)) << c.diagnostics;
    }
  }
}

TEST(ErrorReport, DiagnosticsNotKeptAreCountedToo) {
  std::string out;
  // The last argument is the number of diagnostics dropped before the call. All 100 given are
  // shown, so just those 5 remain.
  ASSERT_TRUE(build_error_report(one_per_line(100), lines_of_hash(100), out, 5).ok());
  EXPECT_EQ(count(out, "Error: "), 100u);
  EXPECT_TRUE(out.ends_with("──╯\n... and 5 more errors\n"));
  // Emptied so that the second check sees only the output of its own call.
  out.clear();
  ASSERT_TRUE(build_error_report(one_per_line(120), lines_of_hash(120), out, 5).ok());
  // Of the 120 given, 20 are over the cap, and the 5 dropped earlier bring the count to 25.
  EXPECT_TRUE(out.ends_with("──╯\n... and 25 more errors\n"));
}

// Every "# " of one long line is an error: the text stays bounded.
TEST(ErrorReport, ManyErrorsOnOneLongLineStayBounded) {
  std::string text;
  std::vector<SyntaxDiagnostic> diagnostics;
  for (std::size_t i = 0; i < 20'000; ++i) {
    // text.size() is read before the append, so it is the offset of the "#" about to be added.
    diagnostics.push_back({K{K::UnsupportedCharacters{"#", at(text.size(), text.size() + 1)}}});
    text += "# ";
  }
  const std::string out = report(diagnostics, text);
  EXPECT_EQ(count(out, "Error: "), 100u);
  // The line is 40,000 bytes long, so quoting it whole in 100 reports would take at least
  // 4,000,000 bytes. The limit of 800,000 can only be met if each report shows part of the line.
  EXPECT_LT(out.size(), 100u * 8'000);
  EXPECT_TRUE(out.ends_with("... and 19900 more errors\n"));
}

TEST(ErrorReport, RenderingFailureStopsTheLoop) {
  const std::string text = "RETURN";
  // The middle span ends at byte 40 in a text of 6 bytes, so it cannot be drawn. The entries
  // around it have no location and would render without trouble.
  const std::vector<SyntaxDiagnostic> diagnostics = {
      {DiagnosticMessage{"first", std::nullopt}},
      {DiagnosticMessage{"broken", ResolvedSpan{at(3, 40), std::nullopt}}},
      {DiagnosticMessage{"never", std::nullopt}},
  };
  std::string out;
  auto st = build_error_report(diagnostics, text, out);
  ASSERT_FALSE(st.ok());
  // What was rendered before the failure stays in the output, and the third message is never
  // reached.
  EXPECT_EQ(out, "Error: first\n");
}

}  // namespace
}  // namespace nuxo::ql
