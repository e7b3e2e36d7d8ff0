#pragma once
// The diagnostic parser: run over a script the compliant parser rejected, it
// explains the rejection statement by statement. Every statement is cut out
// at ";" before it is read, so a bad statement never consumes the next one;
// a statement the compliant grammar accepts yields nothing; the others are
// classified by their first words and explained by the rule of their kind.

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/lexer/token_list.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/nesting.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// The records that explain why a script was rejected, in script order
// (possibly none), and how many rejected statements after them were only
// counted: a report shows a bounded number of errors, so the statements
// after enough records are checked and not explained.
struct DiagnosedScript {
  std::vector<DiagnosticRecord> records;
  std::size_t unexplained = 0;
};

// What the diagnostic parser says of a rejected script: its records, or
// where an expression nests past the budget (nesting.h), which is then all
// it says.
using Diagnosis = std::variant<DiagnosedScript, NestingStop>;

// The diagnosis of why the compliant parser rejected `tokens`, or nothing
// when a statement cannot be diagnosed at all. Statements are explained
// until the records reach the number a report shows (kMaxShownReports).
std::optional<Diagnosis> diagnose_script(const TokenList& tokens);

// DiagnosticScript: the statement list, which must reach the end of the
// input. Once the records reach `record_limit`, a statement the compliant
// grammar rejects is counted in `*unexplained` instead of explained.
std::optional<DiagnosticResult> diagnostic_script(Parser& p,
                                                  std::size_t record_limit = static_cast<std::size_t>(-1),
                                                  std::size_t* unexplained = nullptr);

// DiagnosticStatement: one statement, the whole input.
std::optional<DiagnosticResult> diagnostic_statement(Parser& p);

}  // namespace nuxo::ql::parser
