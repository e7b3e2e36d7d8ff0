// The front end's entry over whole scripts: what stops a script before the
// parse, when the diagnostic parser runs, how the analysis step's outcomes
// become one result, and that every thread parses alike.
#include "ql/front_end/front_end.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ql/diagnostics/source_location.h"
#include "ql/support/known_stack.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

using analyzer::AnalyzedStatement;
using analyzer::StatementAnalysis;

// The analysis double: ANALYZE, VACUUM and MIGRATE analyse to themselves, a
// query to an empty one;
// PRAGMA error.* is rejected with one error per name part located at the
// statement, PRAGMA note.* succeeds with a note, PRAGMA fatal is an internal
// failure. Counts its calls.
struct AnalyzerDouble {
  int calls = 0;

  StatementAnalysis operator()(const syntax::Statement& s, std::string_view text, const TokenSpanTable& table) {
    ++calls;
    auto located = [&](std::string message) {
      auto span = resolve_span_location(s.span, text, table);
      return DiagnosticMessage{std::move(message), span && *span ? std::optional<ResolvedSpan>(**span) : std::nullopt};
    };
    if (const auto* pragma = std::get_if<syntax::Pragma>(&s.node)) {
      if (pragma->name == "fatal") return {StatementAnalysis::Fatal{FrontEndError::TokenSpanLookupFailed}};
      if (pragma->name.starts_with("note")) {
        return {StatementAnalysis::Analyzed{{analyzer::Pragma{pragma->name, std::nullopt}}, {located("a note")}}};
      }
      return {StatementAnalysis::Rejected{{located("a note")}, {located("error in " + pragma->name)}}};
    }
    if (std::holds_alternative<syntax::Analyze>(s.node)) return {StatementAnalysis::Analyzed{{analyzer::Analyze{}}, {}}};
    if (std::holds_alternative<syntax::Query>(s.node)) return {StatementAnalysis::Analyzed{{analyzer::Query{}}, {}}};
    const auto& command = std::get<syntax::Command>(s.node);
    if (std::holds_alternative<syntax::Vacuum>(command.node)) {
      return {StatementAnalysis::Analyzed{{analyzer::Vacuum{}}, {}}};
    }
    return {StatementAnalysis::Analyzed{{analyzer::Migrate{}}, {}}};
  }
};

// The diagnostic parser double: yields `records` (nothing: it fails) and
// counts its calls.
struct DiagnoseDouble {
  std::optional<std::vector<DiagnosticRecord>> records = std::vector<DiagnosticRecord>{};
  int calls = 0;

  std::optional<parser::Diagnosis> operator()(const TokenList&) {
    ++calls;
    if (!records) return std::nullopt;
    return parser::Diagnosis{parser::DiagnosedScript{*records, 0}};
  }
};

struct Pipeline {
  AnalyzerDouble analyzer;
  DiagnoseDouble diagnose;

  FrontEndSteps steps() {
    return {[this](const syntax::Statement& s, std::string_view text, const TokenSpanTable& table) {
              return analyzer(s, text, table);
            },
            [this](const TokenList& tokens) { return diagnose(tokens); }};
  }
  // "ok: <n> statements" or the error text.
  std::string run(std::string_view text) {
    auto r = parse_and_analyze_script(text, steps());
    if (!r) return r.error();
    return "ok: " + std::to_string(r->size()) + " statements";
  }
};

TEST(FrontEnd, ScriptsWithoutStatements) {
  for (const char* text : {"", " ", ";", " ; // only a comment", "/* block */"}) {
    Pipeline p;
    EXPECT_EQ(p.run(text), "ok: 0 statements") << text;
    EXPECT_EQ(p.diagnose.calls, 0) << text;
  }
}

// Lexical and bracket-group problems are reported before any parse.
TEST(FrontEnd, LexicalProblemsStopTheScriptBeforeTheParse) {
  struct Case {
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"RETURN #",
       "Error: Unsupported character(s)\n"
       "  ╭─[:1:8]\n"
       "  │\n"
       "1 │ RETURN #\n"
       "  │        ┬\n"
       "  │        ╰── Unsupported character(s)\n"
       "──╯\n"},
      {"VACUUM DATABASE; RETURN (1",
       "Error: Missing group end delimiter\n"
       "  ╭─[:1:25]\n"
       "  │\n"
       "1 │ VACUUM DATABASE; RETURN (1\n"
       "  │                         ┬\n"
       "  │                         ╰── Start delimiter\n"
       "──╯\n"},
  };
  for (const Case& c : cases) {
    Pipeline p;
    EXPECT_EQ(p.run(c.text), c.report) << c.text;
    EXPECT_EQ(p.diagnose.calls, 0) << c.text;
    EXPECT_EQ(p.analyzer.calls, 0) << c.text;
  }
}

constexpr const char* kVacuumDbReport =
    "Error: Invalid Syntax\n"
    "  ╭─[:1:8]\n"
    "  │\n"
    "1 │ VACUUM DB\n"
    "  │ ──┬─── ┬─\n"
    "  │   │    ╰── unexpected token(s) \"DB\"\n"
    "  │   ╰── tried to match Command starting here\n"
    "──╯\n";

TEST(FrontEnd, DiagnosticParserRunsOnlyAfterTheCompliantParserFails) {
  Pipeline parsed;
  EXPECT_EQ(parsed.run("VACUUM DATABASE; MIGRATE DATABASE"), "ok: 2 statements");
  EXPECT_EQ(parsed.diagnose.calls, 0);

  Pipeline suggests;
  suggests.diagnose.records =
      std::vector<DiagnosticRecord>{{DiagnosticRecord::DidYouMean{{"DATABASE"}, {1, 2}, SyntaxContext::Statement}}};
  EXPECT_EQ(suggests.run("VACUUM DB"),
            "Error: Did you mean DATABASE? in Statement\n"
            "  ╭─[:1:8]\n"
            "  │\n"
            "1 │ VACUUM DB\n"
            "  │        ┬─\n"
            "  │        ╰── Did you mean DATABASE?\n"
            "──╯\n");
  EXPECT_EQ(suggests.diagnose.calls, 1);
  EXPECT_EQ(suggests.analyzer.calls, 0);
}

// What stands when the diagnostic parser has nothing to say, fails, or says
// something that cannot be shown; and when there is none yet.
TEST(FrontEnd, DiagnosticParserOutcomes) {
  Pipeline silent;
  EXPECT_EQ(silent.run("VACUUM DB"), kVacuumDbReport);

  Pipeline failing;
  failing.diagnose.records.reset();
  EXPECT_EQ(failing.run("VACUUM DB"), "parser is unsound: [NegativeParserFailed]");

  Pipeline unshowable;
  unshowable.diagnose.records = std::vector<DiagnosticRecord>{
      {DiagnosticRecord::DidYouMean{{"DATABASE"}, {1, 2}, SyntaxContext::Statement}},
      {DiagnosticRecord::InternalError{PseudoParserError::Unreachable, std::nullopt}},
      {DiagnosticRecord::Malformed{SyntaxLabel{}, {5, 5}, SyntaxContext::Statement}},
  };
  EXPECT_EQ(unshowable.run("VACUUM DB"),
            "parser is unsound: [DiagnosticParser(Unreachable), SpanHadNegativeLength]");

  Pipeline none;
  FrontEndSteps steps = none.steps();
  steps.diagnose = nullptr;
  auto r = parse_and_analyze_script("VACUUM DB", steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kVacuumDbReport);
}

TEST(FrontEnd, AnalysisOfEveryStatement) {
  Pipeline p;
  EXPECT_EQ(p.run("PRAGMA error.a; ANALYZE; PRAGMA error.b"),
            "Error: error in error.a\n"
            "  ╭─[:1:1]\n"
            "  │\n"
            "1 │ PRAGMA error.a; ANALYZE; PRAGMA error.b\n"
            "  │ ──────┬───────\n"
            "  │       ╰── error in error.a\n"
            "──╯\n"
            "Error: error in error.b\n"
            "  ╭─[:1:26]\n"
            "  │\n"
            "1 │ PRAGMA error.a; ANALYZE; PRAGMA error.b\n"
            "  │                          ──────┬───────\n"
            "  │                                ╰── error in error.b\n"
            "──╯\n");
  EXPECT_EQ(p.analyzer.calls, 3);

  Pipeline notes;
  FrontEndResult noted = run_front_end("PRAGMA note; ANALYZE", notes.steps());
  ASSERT_TRUE(std::holds_alternative<FrontEndResult::Analyzed>(noted.value));
  const auto& analyzed = std::get<FrontEndResult::Analyzed>(noted.value);
  EXPECT_EQ(analyzed.statements,
            (std::vector<AnalyzedStatement>{{analyzer::Pragma{"note", std::nullopt}}, {analyzer::Analyze{}}}));
  ASSERT_EQ(analyzed.notes.size(), 2u);
  EXPECT_EQ(analyzed.notes[0].size(), 1u);
  EXPECT_EQ(notes.run("PRAGMA note; ANALYZE"), "ok: 2 statements");

  Pipeline fatal;
  EXPECT_EQ(fatal.run("PRAGMA error; PRAGMA fatal; PRAGMA error"), "parser is unsound: [TokenSpanLookupFailed]");
  EXPECT_EQ(fatal.analyzer.calls, 2);
}

// The grammar holds no per-thread state: a script gives the same bytes on a
// thread of its own, first use there included.
TEST(FrontEnd, SecondThreadGivesIdenticalResults) {
  const char* scripts[] = {
      "ANALYZE; VACUUM DATABASE; MIGRATE DATABASE",
      "MATCH (a)-[r:T]->(b) WHERE a.x > 1 RETURN a, count(*) ORDER BY a.x DESC LIMIT 3",
      "MATCH (n) RETURN n RETURN n",
      "CREATE INDEX FOR (n:A|B) ON n.x",
      "VACUUM DB",
      "VACUUM",
      "PRAGMA x = ON",
      "RETURN #",
      "PRAGMA error.a; PRAGMA error.b",
  };
  auto run_all = [&] {
    std::vector<std::string> out;
    for (const char* text : scripts) out.push_back(Pipeline{}.run(text));
    return out;
  };
  const std::vector<std::string> here = run_all();
  std::vector<std::string> there;
  std::thread other([&] { there = run_all(); });
  other.join();
  EXPECT_EQ(here, there);
}

// A host on a stack whose bounds the library cannot know (a coroutine, a
// runtime's own stack) costs one move to a segment per call, not one per
// outermost recursion of the parsers and the analyzer.
TEST(FrontEnd, OneStackSwitchPerCallOnAForeignStack) {
  const std::string text =
      "MATCH (a:Person {name: 'Ann'})-[:KNOWS]->(b) WHERE b.age > 30 AND NOT b.name IN ['x', 'y'] "
      "WITH a, collect(b) AS friends UNWIND friends AS f RETURN f.name, [x IN range(1, 3) | x * 2] AS xs; "
      "RETURN CASE WHEN 1 < 2 THEN {a: [1, (2 + 3)]} ELSE null END AS y";
  std::size_t switches = 0;
  bool analysed = false;
  testing::run_on_foreign_stack([&] {
    const std::size_t before = stack_switches();
    analysed = parse_and_analyze_script(text).ok();
    switches = stack_switches() - before;
  });
  EXPECT_TRUE(analysed);
  EXPECT_EQ(switches, 1u);
}

// Lists as deep as the budget of expression levels allows, each holding
// parentheses, which are no levels, and more parentheses inside, as many as
// their own count allows (960 in all).
TEST(FrontEnd, DeepNestingOnA256KiBStack) {
  constexpr int kLists = 900;
  constexpr int kParentheses = 60;
  std::string text = "RETURN ";
  for (int i = 0; i < kLists; ++i) text += "[(";
  for (int i = 0; i < kParentheses; ++i) text += "(";
  text += "1";
  for (int i = 0; i < kParentheses; ++i) text += ")";
  for (int i = 0; i < kLists; ++i) text += ")]";
  std::string outcome;
  testing::run_on_small_stack([&] { outcome = Pipeline{}.run(text); });
  EXPECT_EQ(outcome, "ok: 1 statements");
}

}  // namespace
}  // namespace nuxo::ql
