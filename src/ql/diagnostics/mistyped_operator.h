#pragma once
// Hints for operators written the way other languages spell them ("==").

#include <optional>
#include <string_view>

#include "ql/diagnostics/diagnostic_record.h"

namespace nuxo::ql {

// The operator the text was probably meant to be ("==" gives "="), if any.
std::optional<std::string_view> suggested_operator(std::string_view text);

// A DidYouMean record (element InfixOperation) for a known mistyping, else a
// Malformed record without label over the same span (element RegularQuery).
DiagnosticRecord mistyped_operator_hint(std::string_view text, TokenRange span);

}  // namespace nuxo::ql
