#pragma once
// Every statement of a parsed script analysed in source order, before
// anything runs: the analysed statements when no statement is rejected; the
// error-class findings of every rejected statement (with the warnings of
// all) otherwise; an internal failure ends the script at once.

#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/token_span_table.h"
#include "ql/syntax/statement.h"

namespace nuxo::ql::analyzer {

struct ScriptAnalysis {
  struct Analyzed {
    std::vector<AnalyzedStatement> statements;  // warnings are dropped
  };
  struct Rejected {
    std::vector<DiagnosticMessage> errors;    // reported, statement by statement
    std::vector<DiagnosticMessage> warnings;  // never reported
  };
  struct Fatal {
    FrontEndError code;
  };

  std::variant<Analyzed, Rejected, Fatal> outcome;
};

[[nodiscard]] ScriptAnalysis analyze_script(std::span<const syntax::Statement> statements, std::string_view text,
                                            const TokenSpanTable& table);

}  // namespace nuxo::ql::analyzer
