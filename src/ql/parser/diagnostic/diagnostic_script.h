#pragma once
// The diagnostic parser: run over a script the compliant parser rejected, it
// explains the rejection statement by statement. Every statement is cut out
// at ";" before it is read, so a bad statement never consumes the next one;
// a statement the compliant grammar accepts yields nothing; the others are
// classified by their first words and explained by the rule of their kind.

#include <optional>
#include <variant>
#include <vector>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/lexer/token_list.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/nesting.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// What the diagnostic parser says of a rejected script: the records that
// explain the rejection, in script order (possibly none), or where an
// expression nests past the budget (nesting.h), which is then all it says.
using Diagnosis = std::variant<std::vector<DiagnosticRecord>, NestingStop>;

// The diagnosis of why the compliant parser rejected `tokens`, or nothing
// when a statement cannot be diagnosed at all.
std::optional<Diagnosis> diagnose_script(const TokenList& tokens);

// DiagnosticScript: the statement list, which must reach the end of the input.
std::optional<DiagnosticResult> diagnostic_script(Parser& p);

// DiagnosticStatement: one statement, the whole input.
std::optional<DiagnosticResult> diagnostic_statement(Parser& p);

}  // namespace nuxo::ql::parser
