#pragma once
// Parses texts with the compliant grammar, runs the analyzer on what they
// parse to and renders what it yields as text: the analysed expression and
// the kind in their debug forms, each finding as its message.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/statement_analyzer.h"
#include "ql/front_end/front_end.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/parser.h"
#include "ql/parser/parser_fixture.h"

namespace nuxo::ql::analyzer::testing {

inline std::vector<std::string> finding_texts(const AnalysisContext& context) {
  std::vector<std::string> out;
  for (const auto& e : context.errors) out.push_back(semantic_error_text(e));
  return out;
}

struct Analysed {
  std::string expr;  // the debug form, or "fatal: " and the failure's message
  std::string kind;  // empty after a failure
  std::vector<std::string> findings;
};

// `text` parsed whole as one expression; nothing (and a failed test) when
// it does not parse.
inline std::optional<syntax::Expression> expression_of(std::string_view text) {
  const TokenList tokens = ql::testing::tokens_of(text);
  auto parsed = parser::parse_whole(tokens, parser::expression<parser::ParseMode::Emit>);
  EXPECT_TRUE(parsed.value) << "does not parse: " << text;
  return std::move(parsed.value);
}

inline Analysed analyse(std::string_view text, AnalysisContext context = {}) {
  const auto e = expression_of(text);
  if (!e) return {"does not parse", "", {}};
  auto r = analyze_expression(context, *e);
  if (!r) return {"fatal: " + std::string(analysis_error_text(r.error())), "", finding_texts(context)};
  return {debug_text(r->expr), debug_text(r->kind), finding_texts(context)};
}

// A context with `names` declared, each of kind `kind`.
inline AnalysisContext with_variables(std::vector<std::string> names, InferredType kind = InferredType::dyn()) {
  AnalysisContext context;
  for (const auto& n : names) declare_variable(context, n, std::nullopt, kind);
  return context;
}

// The outcome of a statement: its debug form with the warnings, or the
// errors and warnings of a rejected statement, as messages.
struct StatementOutcome {
  std::string statement;  // empty unless analysed
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

inline StatementOutcome outcome_of(const StatementAnalysis& a) {
  auto texts = [](const std::vector<DiagnosticMessage>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.text);
    return out;
  };
  if (const auto* ok = std::get_if<StatementAnalysis::Analyzed>(&a.outcome)) {
    return {debug_text(ok->statement), {}, texts(ok->warnings)};
  }
  if (const auto* rejected = std::get_if<StatementAnalysis::Rejected>(&a.outcome)) {
    return {"", texts(rejected->errors), texts(rejected->warnings)};
  }
  return {"fatal: " + front_end_error_display(std::get<StatementAnalysis::Fatal>(a.outcome).code), {}, {}};
}

// The one statement of `text` through the front end's pipeline, with the
// analyzer's outcome for it as the analysis step gave it. A text that does
// not parse is rejected with "does not parse" (and fails the test).
inline StatementAnalysis analyse_text(std::string_view text) {
  std::vector<StatementAnalysis> seen;
  FrontEndSteps steps;
  steps.analyze = [&](const syntax::Statement& s, std::string_view source, const TokenSpanTable& table) {
    seen.push_back(analyze_statement(s, source, table));
    return seen.back();
  };
  (void)run_front_end(text, steps);
  if (seen.size() != 1) {
    ADD_FAILURE() << "does not parse as one statement: " << text;
    return {StatementAnalysis::Rejected{{}, {DiagnosticMessage{"does not parse", std::nullopt}}}};
  }
  return std::move(seen.front());
}

inline StatementOutcome analyse_statement(std::string_view text) { return outcome_of(analyse_text(text)); }

}  // namespace nuxo::ql::analyzer::testing
