#pragma once
// The entry of the query-language library: the text of one script (any
// number of statements separated by ";") to its analysed statements, or to
// one error text.
//
// Pipeline: lexing; the compliant parse; after a parse failure only, the
// diagnostic parser; then the analysis of every statement in source order.
// A script with lexical errors is never parsed, one with syntax errors never
// analysed. The grammar is compiled code and holds no state, so threads share
// nothing and every thread parses alike.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/analyzer/statement_analysis.h"
#include "ql/analyzer/statement_analyzer.h"
#include "ql/front_end/script_parse.h"
#include "ql/lexer/token_span_table.h"
#include "ql/parser/diagnostic/diagnostic_script.h"
#include "types/result.h"

namespace nuxo::ql {

// The analysis of one parsed statement: the script text and its token-span
// table locate what it reports.
using AnalyzeStatement = std::function<analyzer::StatementAnalysis(
    const syntax::Statement& statement, std::string_view text, const TokenSpanTable& table)>;

// The replaceable steps of the pipeline; by default the semantic analyzer and
// the diagnostic parser.
struct FrontEndSteps {
  AnalyzeStatement analyze = [](const syntax::Statement& statement, std::string_view text,
                                const TokenSpanTable& table) {
    return analyzer::analyze_statement(statement, text, table);
  };  // REQUIRES: set
  // Explains a rejected script; unset, the compliant parser's failure is
  // reported as it stands.
  DiagnoseScript diagnose = parser::diagnose_script;
  // Long literal lists lexed as one token each (postprocess.h). A script
  // that is rejected so is run again without folding: diagnostics always
  // locate what they report at the tokens of the script as written.
  ListFolding folding = ListFolding::LiteralLists;
};

struct FrontEndResult {
  // Every statement analysed. The notes (warnings) of each statement, in
  // statement order, are kept beside them but never reported.
  struct Analyzed {
    std::vector<analyzer::AnalyzedStatement> statements;
    std::vector<std::vector<DiagnosticMessage>> notes;
  };

  std::variant<Analyzed, FrontEndDiagnostics, FrontEndInternal> value;
};

// Lexes, parses and analyses `text`. Analysis goes on after a statement that
// fails, so the diagnostics list the errors of every failed statement; an
// internal failure of the analysis stops at once.
FrontEndResult run_front_end(std::string_view text, const FrontEndSteps& steps = {});

// The analysed statements of `text`, or the error text: every diagnostic
// rendered as a report over the script, or "parser is unsound: ..." for a
// defect of the front end.
Result<std::vector<analyzer::AnalyzedStatement>, std::string> parse_and_analyze_script(
    std::string_view text, const FrontEndSteps& steps = {});

}  // namespace nuxo::ql
