#pragma once
// The parsing half of the front end: script text to statements, or to the
// diagnostics that say why there are none. Lexing comes first (a script with
// lexical or bracket-group problems is never parsed), then the compliant
// parse, and only after a failure the diagnostic parser.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/postprocess.h"
#include "ql/lexer/token_list.h"
#include "ql/parser/diagnostic/diagnostic_script.h"
#include "ql/parser/nesting.h"
#include "ql/syntax/statement.h"
#include "types/result.h"

namespace nuxo::ql {

// A script that parsed: its statements, and the tokens their spans count
// (which view the script text, so it must outlive them).
struct ParsedScript {
  TokenList tokens;
  syntax::Script statements;
};

// Why a script has no statements: faults of the script, located.
struct FrontEndDiagnostics {
  std::vector<SyntaxDiagnostic> diagnostics;  // at least one
  // Faults found past those kept, only counted: a report shows a bounded
  // number of them.
  std::size_t omitted = 0;
};

// A defect of the front end itself, never a fault of the script.
struct FrontEndInternal {
  std::vector<FrontEndError> codes;  // at least one
};

// The diagnostic parser: what explains why the compliant parser rejected
// `tokens` (parser::Diagnosis), or nothing when it failed itself.
using DiagnoseScript = std::function<std::optional<parser::Diagnosis>(const TokenList& tokens)>;

// The compliant parse of a lexed script: its statements, or the parser's
// errors as located diagnostics, or the codes of the errors that could not
// be converted, or where it stopped at an expression nested past the budget.
using CompliantParse = std::variant<syntax::Script, FrontEndDiagnostics, FrontEndInternal, parser::NestingStop>;
CompliantParse parse_compliant(const TokenList& tokens);

// Runs `diagnose` over a rejected script and converts its records, with
// the count of the rejected statements it did not explain. It failing is
// NegativeParserFailed; records that do not convert give their codes; no
// records give an empty list; a stop for nesting gives its refusal alone.
Result<FrontEndDiagnostics, std::vector<FrontEndError>> parse_diagnostic(const DiagnoseScript& diagnose,
                                                                        const TokenList& tokens);

using ScriptParse = std::variant<ParsedScript, FrontEndDiagnostics, FrontEndInternal>;

// Lexes and parses `text`. A script the compliant parser rejects is
// explained by `diagnose` when it is set and says something; otherwise (and
// until the diagnostic parser exists) by the compliant parser's own failure.
// An expression nested past the budget, wherever either parser meets it, is
// refused with the message of the analyzer's refusal, located at the level
// where the parse stopped.
// With `folding` on, long literal lists are lexed as one token each
// (postprocess.h); a script that is then rejected is lexed and parsed again
// without folding, so that its diagnostics are those of its tokens.
ScriptParse parse_script(std::string_view text, const DiagnoseScript& diagnose = {},
                         ListFolding folding = ListFolding::Off);

}  // namespace nuxo::ql
