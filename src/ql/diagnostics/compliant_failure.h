#pragma once
// Builds the CompliantFailure of a compliant-parser failure from the chain of
// labelled rules that wrapped it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/source_location.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/token_span.h"
#include "ql/lexer/token_span_table.h"
#include "types/result.h"

namespace nuxo::ql {

// One labelled rule around a failure: the rule and the tokens from its start
// to the failing position.
struct RuleFrame {
  GrammarRule rule{};
  TokenRange span;
  friend bool operator==(const RuleFrame&, const RuleFrame&) = default;
};

// `chain` lists the enclosing rules outermost first; the last one is the
// innermost and names the secondary label. Spans resolve leniently: an
// unresolvable primary span leaves the failure without location.
[[nodiscard]] Result<CompliantFailure, FrontEndError> compliant_failure_from_chain(
    std::span<const RuleFrame> chain, TokenRange failure_span, std::optional<std::string> expected,
    std::optional<std::string> found, std::string_view text, const TokenSpanTable& table);

}  // namespace nuxo::ql
