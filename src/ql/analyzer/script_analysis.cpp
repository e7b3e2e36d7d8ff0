/*
 * Analyses the statements of a script one by one and folds the outcomes into a single result, in
 * which one error-class finding outweighs all the statements analysed successfully.
 */
#include "ql/analyzer/script_analysis.h"

#include <utility>

#include "ql/analyzer/statement_analyzer.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {

ScriptAnalysis analyze_script(std::span<const syntax::Statement> statements, std::string_view text,
                              const TokenSpanTable& table) {
  std::vector<AnalyzedStatement> analyzed;
  analyzed.reserve(statements.size());
  ScriptAnalysis::Rejected findings;
  auto append = [](std::vector<DiagnosticMessage>& to, std::vector<DiagnosticMessage>& from) {
    for (auto& d : from) to.push_back(std::move(d));
  };
  for (const auto& statement : statements) {
    StatementAnalysis outcome = analyze_statement(statement, text, table);
    // Handled ahead of the visit because it must leave the loop: what was gathered so far is
    // discarded and only the code is kept. The Fatal handler below exists just to make the visit
    // complete.
    if (auto* fatal = std::get_if<StatementAnalysis::Fatal>(&outcome.outcome)) {
      return {ScriptAnalysis::Fatal{fatal->code}};
    }
    std::visit(Overloaded{
                   [&](StatementAnalysis::Analyzed& a) {
                     analyzed.push_back(std::move(a.statement));
                     append(findings.warnings, a.warnings);
                   },
                   [&](StatementAnalysis::Rejected& r) {
                     append(findings.errors, r.errors);
                     append(findings.warnings, r.warnings);
                   },
                   [](StatementAnalysis::Fatal&) {},
               },
               outcome.outcome);
  }
  // Only errors decide here; a script with nothing but warnings still counts as analysed.
  if (!findings.errors.empty()) return {std::move(findings)};
  return {ScriptAnalysis::Analyzed{std::move(analyzed)}};
}

}  // namespace nuxo::ql::analyzer
