// Syntax errors as users read them: scripts the compliant parser rejects,
// explained by the diagnostic parser and rendered through the front end's
// entry, compared as whole report texts.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/front_end/front_end.h"
#include "ql/lexer/postprocess.h"
#include "ql/parser/diagnostic/query_diagnostics.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// Syntax errors never reach the analysis.
FrontEndSteps steps() {
  FrontEndSteps s;
  // Replaces the analysis step alone, so lexing, parsing and diagnosis run as they do by default.
  // A script that gets this far was accepted by the parser, which is a failure for the cases here.
  s.analyze = [](const syntax::Statement&, std::string_view, const TokenSpanTable&) {
    ADD_FAILURE() << "a rejected script was analysed";
    // ADD_FAILURE records the failure without leaving the lambda, so a well-formed result still
    // has to be returned: one empty query is enough for the front end to carry on with.
    return analyzer::StatementAnalysis{analyzer::StatementAnalysis::Analyzed{{analyzer::Query{}}, {}}};
  };
  return s;
}

// Runs one script through the front end and returns the whole error text. An accepted script fails
// the expectation with its text and then yields "accepted", which also differs from the expected
// report; error() is read only when there is an error.
std::string report_of(std::string_view text) {
  auto r = parse_and_analyze_script(text, steps());
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string("accepted") : r.error();
}

// One script and the exact report it should give. Both views point at string literals, which live
// as long as the program, so no copy is needed.
struct Case {
  std::string_view text;
  // Compared as a whole, including the box-drawing characters, the spacing and the final newline.
  // A script with two findings has both reports here, one directly after the other.
  std::string_view report;
};

// Takes a span so that the tests can pass their local arrays of differing length directly.
// EXPECT_EQ does not stop at a mismatch, so one run shows the failing cases of a table together,
// each with its script.
void expect_reports(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(report_of(c.text), c.report) << c.text;
}

// Operators spelt as in other languages, a misspelt keyword operator, NOT without operand.
TEST(SyntaxErrorReports, Operators) {
  // The header gives line and column counted from 1: in `RETURN a == b` the operator starts at
  // column 10. The underline covers the whole operator, so `===` is one finding of width 3 and not
  // several. Its tee stands (width - 1) / 2 places in, rounded down: 0 for `==`, 1 for `===` and
  // for the four letters of ANDD. In `NOT NOT` the first NOT has the second as its operand, so the
  // finding belongs to the second, at column 12.
  const Case cases[] = {
      {"RETURN a == b",
       "Error: Did you mean =? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a == b\n"
       "  │          ┬─\n"
       "  │          ╰── Did you mean =?\n"
       "──╯\n"
      },
      {"RETURN a === b",
       "Error: Did you mean =? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a === b\n"
       "  │          ─┬─\n"
       "  │           ╰── Did you mean =?\n"
       "──╯\n"
      },
      {"RETURN a != b",
       "Error: Did you mean <>? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a != b\n"
       "  │          ┬─\n"
       "  │          ╰── Did you mean <>?\n"
       "──╯\n"
      },
      {"RETURN a => b",
       "Error: Did you mean >=? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a => b\n"
       "  │          ┬─\n"
       "  │          ╰── Did you mean >=?\n"
       "──╯\n"
      },
      {"RETURN a && b",
       "Error: Did you mean AND? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a && b\n"
       "  │          ┬─\n"
       "  │          ╰── Did you mean AND?\n"
       "──╯\n"
      },
      {"RETURN a ** b",
       "Error: Did you mean ^? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a ** b\n"
       "  │          ┬─\n"
       "  │          ╰── Did you mean ^?\n"
       "──╯\n"
      },
      {"RETURN a ANDD b",
       "Error: Did you mean AND? in InfixOperation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN a ANDD b\n"
       "  │          ─┬──\n"
       "  │           ╰── Did you mean AND?\n"
       "──╯\n"
      },
      {"RETURN NOT NOT",
       "Error: Missing Expression after 'NOT' in PrefixOperation\n"
       "  ╭─[:1:12]\n"
       "  │\n"
       "1 │ RETURN NOT NOT\n"
       "  │            ─┬─\n"
       "  │             ╰── Missing Expression after 'NOT'\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// Map entries and the inside of node patterns.
TEST(SyntaxErrorReports, MapsAndNodes) {
  // Something absent has no text to underline, so the report points at a neighbour: for both a
  // missing key and a missing value that is the colon. Two strings side by side form no value, so
  // `{b: 'x' 'y', c: 2}` reads like an empty one. With two labels the header takes the position of
  // the offending part, not the leftmost: `(n m)` gives column 10 although n stands at 8. In the
  // last case c breaks two rules, being a second name and standing after the label, and gets a
  // report for each.
  const Case cases[] = {
      {"RETURN {: 1}",
       "Error: Missing Key before ':' in MapLiteral\n"
       "  ╭─[:1:9]\n"
       "  │\n"
       "1 │ RETURN {: 1}\n"
       "  │         ┬\n"
       "  │         ╰── Missing Key before ':'\n"
       "──╯\n"
      },
      {"RETURN {a: }",
       "Error: Missing Value after ':' in MapLiteral\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN {a: }\n"
       "  │          ┬\n"
       "  │          ╰── Missing Value after ':'\n"
       "──╯\n"
      },
      {"RETURN {1: 2}",
       "Error: malformed Key in MapLiteral\n"
       "  ╭─[:1:9]\n"
       "  │\n"
       "1 │ RETURN {1: 2}\n"
       "  │         ┬\n"
       "  │         ╰── malformed Key\n"
       "──╯\n"
      },
      {"MATCH (n:Person +) RETURN n",
       "Error: expected Properties after :Person in NodePattern\n"
       "  ╭─[:1:17]\n"
       "  │\n"
       "1 │ MATCH (n:Person +) RETURN n\n"
       "  │         ───┬─── ┬\n"
       "  │            │    ╰── expected Properties after :Person\n"
       "  │            ╰── unexpected + after :Person\n"
       "──╯\n"
      },
      {"MATCH (+) RETURN 1",
       "Error: Expected Variable Name or Node Labels or Properties but got '+' in NodePattern\n"
       "  ╭─[:1:8]\n"
       "  │\n"
       "1 │ MATCH (+) RETURN 1\n"
       "  │        ┬\n"
       "  │        ╰── Expected Variable Name or Node Labels or Properties but got '+'\n"
       "──╯\n"
      },
      {"MATCH (n m) RETURN n",
       "Error: superfluous occurence of Variable Name in NodePattern\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ MATCH (n m) RETURN n\n"
       "  │        ┬ ┬\n"
       "  │        │ ╰── superfluous occurence of Variable Name\n"
       "  │        ╰── first Variable Name\n"
       "──╯\n"
      },
      // A node's malformed property map explains itself (no "parser is unsound").
      {"CREATE (n {a: })",
       "Error: Missing Value after ':' in MapLiteral\n"
       "  ╭─[:1:13]\n"
       "  │\n"
       "1 │ CREATE (n {a: })\n"
       "  │             ┬\n"
       "  │             ╰── Missing Value after ':'\n"
       "──╯\n"
      },
      {"CREATE (n {b: 'x' 'y', c: 2})",
       "Error: Missing Value after ':' in MapLiteral\n"
       "  ╭─[:1:13]\n"
       "  │\n"
       "1 │ CREATE (n {b: 'x' 'y', c: 2})\n"
       "  │             ┬\n"
       "  │             ╰── Missing Value after ':'\n"
       "──╯\n"
      },
      {"MATCH (n:A {b: 1} c) RETURN n",
       "Error: superfluous occurence of Variable Name in NodePattern\n"
       "  ╭─[:1:19]\n"
       "  │\n"
       "1 │ MATCH (n:A {b: 1} c) RETURN n\n"
       "  │        ┬          ┬\n"
       "  │        │          ╰── superfluous occurence of Variable Name\n"
       "  │        ╰── first Variable Name\n"
       "──╯\n"
       "Error: wrong position of c in NodePattern\n"
       "  ╭─[:1:19]\n"
       "  │\n"
       "1 │ MATCH (n:A {b: 1} c) RETURN n\n"
       "  │         ┬─        ┬\n"
       "  │         │         ╰── wrong position of c\n"
       "  │         ╰── expected before :A\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// Separators in the wrong place, and AS without a name.
TEST(SyntaxErrorReports, Lists) {
  // A stray separator is underlined itself: in `RETURN a, , b` that is the second comma, at column
  // 11, since the first is in its right place. The name after "in" tells which level was being
  // read, so a doubled comma belongs to Projection but a doubled semicolon to StatementSeparation.
  // AS at the end of the text has nothing behind it and is its own anchor.
  const Case cases[] = {
      {"RETURN a,",
       "Error: trailing , in Projection\n"
       "  ╭─[:1:9]\n"
       "  │\n"
       "1 │ RETURN a,\n"
       "  │         ┬\n"
       "  │         ╰── trailing ,\n"
       "──╯\n"
      },
      {"RETURN a, , b",
       "Error: repeating , in Projection\n"
       "  ╭─[:1:11]\n"
       "  │\n"
       "1 │ RETURN a, , b\n"
       "  │           ┬\n"
       "  │           ╰── repeating ,\n"
       "──╯\n"
      },
      {"RETURN 1;; RETURN 2",
       "Error: repeating ; in StatementSeparation\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN 1;; RETURN 2\n"
       "  │          ┬\n"
       "  │          ╰── repeating ;\n"
       "──╯\n"
      },
      {"RETURN x AS",
       "Error: Missing Variable Name after 'AS' in Projection\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ RETURN x AS\n"
       "  │          ┬─\n"
       "  │          ╰── Missing Variable Name after 'AS'\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// Clauses missing, repeated or out of order.
TEST(SyntaxErrorReports, ClauseOrder) {
  // A missing clause is reported at the last clause present. Reports are not sorted by position:
  // in `RETURN 1 MATCH (n) RETURN n` the superfluous RETURN at column 20 comes before the
  // misplaced one at column 1. A misplaced clause gets one report for each clause it should have
  // followed, so CREATE before two MATCH clauses gives two, both headed 1:1 and differing in the
  // MATCH they point to. A clause is underlined as a whole, from its keyword to its last token.
  const Case cases[] = {
      {"MATCH (n)",
       "Error: Missing RETURN Clause after 'MATCH (n)' in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ MATCH (n)\n"
       "  │ ────┬────\n"
       "  │     ╰── Missing RETURN Clause after 'MATCH (n)'\n"
       "──╯\n"
      },
      {"MATCH (n) RETURN n RETURN n",
       "Error: superfluous occurence of RETURN Clause in SingleQuery\n"
       "  ╭─[:1:20]\n"
       "  │\n"
       "1 │ MATCH (n) RETURN n RETURN n\n"
       "  │           ───┬──── ───┬────\n"
       "  │              │        ╰── superfluous occurence of RETURN Clause\n"
       "  │              ╰── first RETURN Clause\n"
       "──╯\n"
      },
      {"RETURN 1 MATCH (n) RETURN n",
       "Error: superfluous occurence of RETURN Clause in SingleQuery\n"
       "  ╭─[:1:20]\n"
       "  │\n"
       "1 │ RETURN 1 MATCH (n) RETURN n\n"
       "  │ ───┬────           ───┬────\n"
       "  │    │                  ╰── superfluous occurence of RETURN Clause\n"
       "  │    ╰── first RETURN Clause\n"
       "──╯\n"
       "Error: wrong position of RETURN 1 in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ RETURN 1 MATCH (n) RETURN n\n"
       "  │ ───┬──── ────┬────\n"
       "  │    │         ╰── expected after MATCH (n)\n"
       "  │    ╰── wrong position of RETURN 1\n"
       "──╯\n"
      },
      {"CREATE (a) MATCH (b) MATCH (c) RETURN c",
       "Error: wrong position of CREATE (a) in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ CREATE (a) MATCH (b) MATCH (c) RETURN c\n"
       "  │ ────┬───── ────┬────\n"
       "  │     │          ╰── expected after MATCH (b)\n"
       "  │     ╰── wrong position of CREATE (a)\n"
       "──╯\n"
       "Error: wrong position of CREATE (a) in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ CREATE (a) MATCH (b) MATCH (c) RETURN c\n"
       "  │ ────┬─────           ────┬────\n"
       "  │     │                    ╰── expected after MATCH (c)\n"
       "  │     ╰── wrong position of CREATE (a)\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// Statement words, commands and extension statements; only the bad statement of two reports.
TEST(SyntaxErrorReports, StatementLevel) {
  // Columns count from the start of the script even when a later part is explained by itself: the
  // RETURN behind EXPLAIN is at column 19, not at 11 as it would be without the prefix, and the
  // trailing comma of the second statement is at column 29. A statement malformed as a whole is
  // underlined from end to end and has no "in ..." after its name, as nothing encloses it in the
  // report.
  const Case cases[] = {
      {"CREAT (n)",
       "Error: Did you mean CREATE? in Statement\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ CREAT (n)\n"
       "  │ ──┬──\n"
       "  │   ╰── Did you mean CREATE?\n"
       "──╯\n"
      },
      {"CREATE OR REPLACE INDX i FOR (n:A) ON (n.x)",
       "Error: Did you mean INDEX? in Statement\n"
       "  ╭─[:1:19]\n"
       "  │\n"
       "1 │ CREATE OR REPLACE INDX i FOR (n:A) ON (n.x)\n"
       "  │                   ─┬──\n"
       "  │                    ╰── Did you mean INDEX?\n"
       "──╯\n"
      },
      // The statement after EXPLAIN is explained as if it stood alone.
      {"EXPLAIN MATCH (n) RETURN",
       "Error: Missing Projection after 'RETURN' in ReturnClause\n"
       "  ╭─[:1:19]\n"
       "  │\n"
       "1 │ EXPLAIN MATCH (n) RETURN\n"
       "  │                   ──┬───\n"
       "  │                     ╰── Missing Projection after 'RETURN'\n"
       "──╯\n"
      },
      // One EXPLAIN cannot take stays malformed as a whole.
      {"EXPLAIN CREATE INDEX FOR (n:A) ON (n.x)",
       "Error: malformed NuxoExtExplain\n"
       "  ╭─[:1:9]\n"
       "  │\n"
       "1 │ EXPLAIN CREATE INDEX FOR (n:A) ON (n.x)\n"
       "  │         ───────────────┬───────────────\n"
       "  │                        ╰── malformed NuxoExtExplain\n"
       "──╯\n"
      },
      {"MATCH (n) RETURN n; RETURN a,",
       "Error: trailing , in Projection\n"
       "  ╭─[:1:29]\n"
       "  │\n"
       "1 │ MATCH (n) RETURN n; RETURN a,\n"
       "  │                             ┬\n"
       "  │                             ╰── trailing ,\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// An anchor is quoted while it has at most 20 characters (not bytes); a longer one is named by its element.
TEST(SyntaxErrorReports, Anchors) {
  // The first two scripts stand on either side of the limit: "MATCH (" and ")" take 8 characters,
  // so 12 letters make 20 and are quoted, while 13 make 21 and give "MATCH Clause". The third has
  // 20 characters again but 32 bytes, as each umlaut takes two in UTF-8. Its underline is 20 wide,
  // so the drawing counts characters too.
  const Case cases[] = {
      {"MATCH (abcdefghijkl)",
       "Error: Missing RETURN Clause after 'MATCH (abcdefghijkl)' in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ MATCH (abcdefghijkl)\n"
       "  │ ─────────┬──────────\n"
       "  │          ╰── Missing RETURN Clause after 'MATCH (abcdefghijkl)'\n"
       "──╯\n"
      },
      {"MATCH (abcdefghijklm)",
       "Error: Missing RETURN Clause after 'MATCH Clause' in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ MATCH (abcdefghijklm)\n"
       "  │ ──────────┬──────────\n"
       "  │           ╰── Missing RETURN Clause after 'MATCH Clause'\n"
       "──╯\n"
      },
      {"MATCH (äöüäöüäöüäöü)",
       "Error: Missing RETURN Clause after 'MATCH (äöüäöüäöüäöü)' in SingleQuery\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ MATCH (äöüäöüäöüäöü)\n"
       "  │ ─────────┬──────────\n"
       "  │          ╰── Missing RETURN Clause after 'MATCH (äöüäöüäöüäöü)'\n"
       "──╯\n"
      },
  };
  expect_reports(cases);
}

// QueryDiagnostics' form for one element nothing explains, then UNION [ALL]
// and nothing after. Through the entry a statement is a query only when it
// begins with a clause word, and a part of one clause word is always
// explained, so the form is shown on the tokens of a query alone.
std::string query_report(std::string_view text) {
  const TokenList tokens = testing::tokens_of(text);
  parser::Parser p(tokens);
  std::optional<parser::DiagnosticResult> r = parser::query_diagnostics(p);
  // An explanation that leaves tokens unread covers just part of the text, so it counts as no
  // explanation. The words returned here and below show up in the failed comparison and tell which
  // stage gave up.
  if (!r || !p.at_end()) return "not explained";
  // The records are turned into source positions with a span table made from the very tokens that
  // were parsed; a table of other tokens would put the underlines in the wrong place.
  auto diagnostics = diagnostic_records_to_syntax_diagnostics(r->list(), text, TokenSpanTable(tokens));
  if (!diagnostics) return "not converted";
  std::string out;
  EXPECT_TRUE(build_error_report(*diagnostics, text, out).ok());
  return out;
}

TEST(SyntaxErrorReports, UnionWithoutAQuery) {
  // The lone 1 gets no report of its own; the one finding is the query missing behind UNION, at
  // column 3.
  EXPECT_EQ(query_report("1 UNION"),
            "Error: Missing Query after 'UNION' in RegularQuery\n"
            "  ╭─[:1:3]\n"
            "  │\n"
            "1 │ 1 UNION\n"
            "  │   ──┬──\n"
            "  │     ╰── Missing Query after 'UNION'\n"
            "──╯\n");
  // Both words form a single anchor, so the quoted text and the underline of 9 characters include
  // ALL.
  EXPECT_EQ(query_report("1 UNION ALL"),
            "Error: Missing Query after 'UNION ALL' in RegularQuery\n"
            "  ╭─[:1:3]\n"
            "  │\n"
            "1 │ 1 UNION ALL\n"
            "  │   ────┬────\n"
            "  │       ╰── Missing Query after 'UNION ALL'\n"
            "──╯\n");
}

// Ordinary mistakes at a clause's edge: a misspelt word where a clause ends,
// a broken relationship, a pattern that is no node, a second WHERE, a UNION
// without its query, a command's words out of place. Each is reported where
// it stands, never as a defect of the front end.
TEST(SyntaxErrorReports, MistakesAtTheEdgeOfAClause) {
  // The name after "in" follows the place where the misspelt word would belong: WHRE is put down
  // to MatchClause, RETRUN to SingleQuery, though both stand at column 11 behind the same pattern.
  // The same characters can also read differently by context: `=>` between nodes is a malformed
  // relationship, whereas between two operands, as in the Operators test, it suggests `>=`. A
  // second WHERE is handled like a second RETURN, with both clauses underlined. The DROP command
  // is malformed as a whole, so its underline runs over its 23 characters.
  const Case cases[] = {
      {"MATCH (n) WHRE n.x = 1 RETURN n",
       "Error: Did you mean WHERE? in MatchClause\n"
       "  ╭─[:1:11]\n"
       "  │\n"
       "1 │ MATCH (n) WHRE n.x = 1 RETURN n\n"
       "  │           ─┬──\n"
       "  │            ╰── Did you mean WHERE?\n"
       "──╯\n"},
      {"MATCH (n) RETRUN n",
       "Error: Did you mean RETURN? in SingleQuery\n"
       "  ╭─[:1:11]\n"
       "  │\n"
       "1 │ MATCH (n) RETRUN n\n"
       "  │           ──┬───\n"
       "  │             ╰── Did you mean RETURN?\n"
       "──╯\n"},
      // The relationship is read, so the mistake after it is found.
      {"MATCH (a)-->(b) WHERE a.x == 1 RETURN a",
       "Error: Did you mean =? in InfixOperation\n"
       "  ╭─[:1:27]\n"
       "  │\n"
       "1 │ MATCH (a)-->(b) WHERE a.x == 1 RETURN a\n"
       "  │                           ┬─\n"
       "  │                           ╰── Did you mean =?\n"
       "──╯\n"},
      {"MATCH (a)=>(b) RETURN a",
       "Error: malformed Relationship Pattern in GraphMatchPattern\n"
       "  ╭─[:1:10]\n"
       "  │\n"
       "1 │ MATCH (a)=>(b) RETURN a\n"
       "  │          ┬─\n"
       "  │          ╰── malformed Relationship Pattern\n"
       "──╯\n"},
      {"MATCH n RETURN n",
       "Error: Expected Node Pattern but got 'n' in GraphMatchPattern\n"
       "  ╭─[:1:7]\n"
       "  │\n"
       "1 │ MATCH n RETURN n\n"
       "  │       ┬\n"
       "  │       ╰── Expected Node Pattern but got 'n'\n"
       "──╯\n"},
      {"MATCH (n) WHERE n.x = 1 WHERE n.y = 2 RETURN n",
       "Error: superfluous occurence of WHERE Clause in MatchClause\n"
       "  ╭─[:1:25]\n"
       "  │\n"
       "1 │ MATCH (n) WHERE n.x = 1 WHERE n.y = 2 RETURN n\n"
       "  │           ──────┬────── ──────┬──────\n"
       "  │                 │             ╰── superfluous occurence of WHERE Clause\n"
       "  │                 ╰── first WHERE Clause\n"
       "──╯\n"},
      {"MATCH (n) RETURN n UNION",
       "Error: Missing Query after 'UNION' in RegularQuery\n"
       "  ╭─[:1:20]\n"
       "  │\n"
       "1 │ MATCH (n) RETURN n UNION\n"
       "  │                    ──┬──\n"
       "  │                      ╰── Missing Query after 'UNION'\n"
       "──╯\n"},
      // DROP takes no OR REPLACE.
      {"DROP OR REPLACE INDEX i",
       "Error: malformed CommandDropIndex\n"
       "  ╭─[:1:1]\n"
       "  │\n"
       "1 │ DROP OR REPLACE INDEX i\n"
       "  │ ───────────┬───────────\n"
       "  │            ╰── malformed CommandDropIndex\n"
       "──╯\n"},
  };
  expect_reports(cases);
}

}  // namespace
}  // namespace nuxo::ql
