/*
 * Takes a script from text to analysed statements, located diagnostics or internal error codes.
 * run_front_end moves the work onto a known stack, where run_front_end_folding parses the script
 * and hands the result to analyze_script. A rejection by the analysis of a script with folded
 * lists starts the whole run again without folding. parse_and_analyze_script wraps this for
 * callers that want a single error text, which render_report builds from the diagnostics.
 */
#include "ql/front_end/front_end.h"

#include <utility>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/messages.h"
#include "ql/support/known_stack.h"
#include "ql/support/overloaded.h"
#include "types/utf8.h"

namespace nuxo::ql {
namespace {

FrontEndResult analyze_script(const ParsedScript& parsed, std::string_view text, const AnalyzeStatement& analyze) {
  // One table serves every statement, since their spans all count tokens of the same list.
  const TokenSpanTable table(parsed.tokens);
  FrontEndResult::Analyzed analyzed;
  FrontEndDiagnostics errors;
  analyzed.statements.reserve(parsed.statements.size());
  for (const syntax::Statement& statement : parsed.statements) {
    analyzer::StatementAnalysis analysis = analyze(statement, text, table);
    // An internal failure discards everything gathered so far, including errors already found in
    // earlier statements.
    if (auto* fatal = std::get_if<analyzer::StatementAnalysis::Fatal>(&analysis.outcome)) {
      return {FrontEndInternal{{fatal->code}}};
    }
    // The Fatal arm is empty because that case has returned above; the visit still has to name
    // every alternative. Both other arms push one entry to notes, which keeps notes in step with
    // the statements of the script.
    std::visit(Overloaded{
                   [&](analyzer::StatementAnalysis::Analyzed& ok) {
                     analyzed.statements.push_back(std::move(ok.statement));
                     analyzed.notes.push_back(std::move(ok.warnings));
                   },
                   [&](analyzer::StatementAnalysis::Rejected& rejected) {
                     for (DiagnosticMessage& e : rejected.errors) errors.diagnostics.push_back({std::move(e)});
                     analyzed.notes.push_back(std::move(rejected.warnings));
                   },
                   [](analyzer::StatementAnalysis::Fatal&) {},
               },
               analysis.outcome);
  }
  // A single rejected statement makes the whole script fail. With three statements and two errors
  // in the second, the third is still analysed, but the result holds only the two errors and no
  // statements.
  if (!errors.diagnostics.empty()) return {std::move(errors)};
  return {std::move(analyzed)};
}

std::string render_report(const FrontEndDiagnostics& failed, std::string_view text) {
  std::string report;
  // The omitted count is passed along so the report can account for faults that were counted but
  // not kept.
  if (auto written = build_error_report(failed.diagnostics, text, report, failed.omitted); !written) {
    return msg::failed_to_create_error_report(written.error().text);
  }
  // The finished report must be valid UTF-8. If it isn't, the caller gets a failure message
  // instead, with the index of the first fault within the report, not within the script.
  if (const auto fault = types::first_utf8_fault(report)) {
    return msg::failed_to_create_error_report(msg::invalid_utf8_at(fault->index));
  }
  return report;
}

// The front end over `text`, its long literal lists folded or not. A script
// whose folded lists leave it rejected is run again without folding: then
// every item is a token and is located as such.
FrontEndResult run_front_end_folding(std::string_view text, const FrontEndSteps& steps, ListFolding folding) {
  ScriptParse parsed = parse_script(text, steps.diagnose, folding);
  // Parse failures return without a retry here because parse_script has already done its own
  // unfolded run when lists were folded.
  if (auto* failed = std::get_if<FrontEndDiagnostics>(&parsed)) return {std::move(*failed)};
  if (auto* faults = std::get_if<FrontEndInternal>(&parsed)) return {std::move(*faults)};
  const ParsedScript& script = std::get<ParsedScript>(parsed);
  FrontEndResult result = analyze_script(script, text, steps.analyze);
  // A rerun is worth its cost only if some list was really folded. When parse_script has already
  // fallen back to unfolded tokens, the count is zero and the result stands.
  if (std::holds_alternative<FrontEndResult::Analyzed>(result.value) || script.tokens.literal_list_count() == 0) {
    return result;
  }
  // The assignment destroys the ParsedScript that script refers to, so script must not be used
  // from here on. The result of the first run is dropped as well.
  parsed = FrontEndInternal{};  // frees the folded script first
  return run_front_end_folding(text, steps, ListFolding::Off);
}

}  // namespace

FrontEndResult run_front_end(std::string_view text, const FrontEndSteps& steps) {
  // The recursive rules and the analysis then measure one known stack.
  return on_known_stack([&] { return run_front_end_folding(text, steps, steps.folding); });
}

Result<std::vector<analyzer::AnalyzedStatement>, std::string> parse_and_analyze_script(std::string_view text,
                                                                                       const FrontEndSteps& steps) {
  FrontEndResult result = run_front_end(text, steps);
  return std::visit(
      Overloaded{
          [](FrontEndResult::Analyzed& analyzed) -> Result<std::vector<analyzer::AnalyzedStatement>, std::string> {
            // The notes are left behind here, so warnings don't reach callers of this function.
            return std::move(analyzed.statements);
          },
          [&](FrontEndDiagnostics& failed) -> Result<std::vector<analyzer::AnalyzedStatement>, std::string> {
            return Err(render_report(failed, text));
          },
          [](FrontEndInternal& faults) -> Result<std::vector<analyzer::AnalyzedStatement>, std::string> {
            return Err(msg::parser_is_unsound(front_end_error_list_display(faults.codes)));
          },
      },
      result.value);
}

}  // namespace nuxo::ql
