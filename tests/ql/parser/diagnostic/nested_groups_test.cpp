// The diagnostic parser explains a group's contents as a nested input, level
// by level, and checks each level with the compliant grammar first. Nested
// inputs that record no errors share the memo of the input around them, so
// those checks replay what the level above found. Sharing must change no
// record, and an error deep inside groups must be reported quickly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "ql/front_end/script_parse.h"
#include "ql/parser/compliant/query_corpus.h"
#include "ql/parser/diagnostic/diagnostic_fixture.h"
#include "ql/parser/diagnostic/diagnostic_script.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;

// Each nested input with a memo of its own: what the parser did before
// inputs shared one.
std::string unshared(const TokenList& tokens) {
  Parser p(tokens, Recording::On);
  std::optional<DiagnosticResult> r = diagnostic_script(p);
  if (!r) return "fail";
  return describe(DiagnosticResult::records(std::move(*r).take_list()));
}

std::string shared(const TokenList& tokens) {
  std::optional<Diagnosis> diagnosis = diagnose_script(tokens);
  if (!diagnosis) return "fail";
  auto* diagnosed = std::get_if<DiagnosedScript>(&*diagnosis);
  if (diagnosed == nullptr) return "too deep";
  return describe(DiagnosticResult::records(std::move(diagnosed->records)));
}

// The corpus, and every text of it with one token left out: misplaced and
// missing parts at every depth of every construct.
TEST(DiagnosticNestedGroups, SharedMemoChangesNoRecord) {
  std::size_t runs = 0;
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    EXPECT_EQ(shared(tokens), unshared(tokens)) << text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string cut(text.substr(0, tokens[i].byte_start()));
      cut += text.substr(tokens[i].byte_end());
      auto lexed = tokenize(cut);
      if (!lexed) continue;
      auto* cut_tokens = std::get_if<TokenResult>(&*lexed);
      if (cut_tokens == nullptr || !cut_tokens->group_diagnostics.empty()) continue;
      EXPECT_EQ(shared(cut_tokens->tokens), unshared(cut_tokens->tokens)) << cut;
      ++runs;
    }
  }
  EXPECT_GT(runs, 1500u);
}

std::string repeated(std::string_view part, std::size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

struct NestedShape {
  std::string_view name;
  std::string (*text)(std::size_t depth);
};

// A fault at the bottom of nested lists, maps and parentheses, and a stray
// word between two runs of closers (the shape whose memory grew with the
// square of the depth).
const NestedShape kShapes[] = {
    {"lists", [](std::size_t n) { return "RETURN " + repeated("[", n) + "1 +" + repeated("]", n) + " AS x"; }},
    {"maps", [](std::size_t n) { return "RETURN " + repeated("{a: ", n) + "1 +" + repeated("}", n) + " AS x"; }},
    {"parentheses", [](std::size_t n) { return "RETURN " + repeated("(", n) + "1 +" + repeated(")", n) + " AS x"; }},
    {"stray word",
     [](std::size_t n) {
       return "RETURN [" + repeated("[", n) + "0" + repeated("]", n / 2) + " x " + repeated("]", n / 2) + "] AS x";
     }},
};

// The fastest of three parses of `text`, which must end in syntax records.
double seconds_to_report(const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ScriptParse parsed = parse_script(text, diagnose_script);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto* reported = std::get_if<FrontEndDiagnostics>(&parsed);
    EXPECT_TRUE(reported != nullptr && !reported->diagnostics.empty()) << text.substr(0, 40);
  }
  return best;
}

// Before inputs shared the memo, 3,000 levels of lists took 14 s, 3,500
// over 100 s, and 2,000 levels of maps over 190 s, with memory growing with
// the square of the depth. Groups nest no deeper than the budget of
// expression levels (900 here, so that the fault is reached). The bound
// leaves room for a loaded machine and sanitizer builds.
TEST(DiagnosticNestedGroups, FaultDeepInsideGroupsIsReportedQuickly) {
  for (const NestedShape& shape : kShapes) {
    const double seconds = seconds_to_report(shape.text(900));
    EXPECT_LT(seconds, 60.0) << shape.name;
  }
}

}  // namespace
}  // namespace nuxo::ql::testing
