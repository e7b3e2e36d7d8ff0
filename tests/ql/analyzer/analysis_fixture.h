#pragma once
// Runs the analyzer on hand-built syntax trees and renders what it yields as
// text: the analysed expression and the kind in their debug forms, each
// finding as its message.

#include <string>
#include <vector>

#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/statement_analyzer.h"
#include "ql/syntax/tree_builders.h"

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

inline Analysed analyse(const syntax::Expression& e, AnalysisContext context = {}) {
  auto r = analyze_expression(context, e);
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

// Analyses with an empty text and span table: findings carry no location.
inline StatementOutcome analyse_statement(const syntax::Statement& s) {
  static const std::vector<TokenSpan> no_spans;
  return outcome_of(analyze_statement(s, "", no_spans));
}

}  // namespace nuxo::ql::analyzer::testing
