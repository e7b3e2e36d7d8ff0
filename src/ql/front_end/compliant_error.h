#pragma once
// A failure of the compliant parser as the user sees it: where it failed,
// inside which grammar rules, and what was expected and found.

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/token_list.h"
#include "ql/parser/parse_error.h"
#include "types/result.h"

namespace nuxo::ql {

// The CompliantFailure of one error of a compliant parse over `tokens`: its
// span resolved leniently (an empty span at the end of the input has no
// location), the labels as the rule path with the innermost rule and its
// start, the display of the pseudo-kind it expected (an expected token
// pattern names nothing and leaves the text out) and the text of the token
// or tokens found. An internal error yields its code.
[[nodiscard]] Result<CompliantFailure, FrontEndError> compliant_error_to_diagnostic(
    const parser::TokenParseError& error, const TokenList& tokens);

}  // namespace nuxo::ql
