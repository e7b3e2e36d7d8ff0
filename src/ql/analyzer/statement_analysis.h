#pragma once
// The outcome of analysing one statement, as the front end collects it: the
// statement with its warnings, the statement's warnings and errors, or an
// internal failure that ends the whole script.

#include <variant>
#include <vector>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_diagnostic.h"

namespace nuxo::ql::analyzer {

struct StatementAnalysis {
  // No finding of the error class. The warnings are dropped when the whole
  // script succeeds.
  struct Analyzed {
    AnalyzedStatement statement;
    std::vector<DiagnosticMessage> warnings;
  };
  // At least one error: the error-class findings in the order found, then
  // the AnalysisError that stopped the analysis, if one did.
  struct Rejected {
    std::vector<DiagnosticMessage> warnings;
    std::vector<DiagnosticMessage> errors;
  };
  struct Fatal {
    FrontEndError code;
  };

  std::variant<Analyzed, Rejected, Fatal> outcome;
};

}  // namespace nuxo::ql::analyzer
