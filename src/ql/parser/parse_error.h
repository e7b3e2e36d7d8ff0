#pragma once
// The error value of the token-level grammar and the tie rule between two
// errors recorded at one position.
//
// An error is a cause (a token that did not fit, a pseudo-kind the grammar
// wanted, or an internal fault) wrapped in the labels of the grammar rules
// that failed around it. The labels are kept flat, innermost first, so an
// error from a deeply nested rule is copied, compared and freed without
// recursion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ql/diagnostics/compliant_failure.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/lexer/token_range.h"
#include "ql/diagnostics/token_pseudo_kind.h"

namespace nuxo::ql::parser {

// What a failing primitive wanted. Every error the grammar builds names one
// pattern; only empty_syntax_error names none.
enum class ExpectedPattern : std::uint8_t {
  AnyToken,          // any-token steps, at the end of the input
  UnspecifiedToken,  // single-token matchers, predicates and selectors
  InputEnd,          // the end-of-input check, when a token remains
};

struct TokenParseError {
  // A rule wanted something else here. `found` is the index of the token
  // found in the script's token list, absent at the end of the input; `span`
  // counts positions of the input the error was recorded in.
  struct ExpectedFound {
    std::optional<ExpectedPattern> expected;
    std::optional<std::size_t> found;
    TokenRange span;
    friend bool operator==(const ExpectedFound&, const ExpectedFound&) = default;
  };
  // A step wanted a token class of the grammar's own (a name, a parameter,
  // a group end...) or replaced its inner failure by one.
  struct PseudoKind {
    TokenPseudoKind kind;
    TokenRange span;
    friend bool operator==(const PseudoKind&, const PseudoKind&) = default;
  };
  // A state the grammar treats as a fault of its own.
  struct Internal {
    FrontEndError code{};
    friend bool operator==(const Internal&, const Internal&) = default;
  };

  std::variant<ExpectedFound, PseudoKind, Internal> cause;
  // The labelled rules around the cause, innermost first; each frame's span
  // runs from the rule's start to where it stopped.
  std::vector<RuleFrame> labels;

  // Anything but a bare ExpectedFound: the forms that a later ExpectedFound
  // at the same position displaces.
  bool is_custom() const { return !labels.empty() || !std::holds_alternative<ExpectedFound>(cause); }

  // The labels outermost first, as the error report lists them.
  std::vector<RuleFrame> labels_outermost_first() const;

  friend bool operator==(const TokenParseError&, const TokenParseError&) = default;
};

TokenParseError syntax_error_expected_found(ExpectedPattern pattern, std::optional<std::size_t> found,
                                            TokenRange span);
TokenParseError empty_syntax_error(std::optional<std::size_t> found, TokenRange span);
TokenParseError pseudo_kind_error(TokenPseudoKind kind, TokenRange span);
TokenParseError internal_parse_error(FrontEndError code);

// Wraps `inner` in the label of `rule` over `span`.
TokenParseError label_parse_error(GrammarRule rule, TokenRange span, TokenParseError inner);

// The tie rule for two errors at one position: `second` when `first` is
// custom and `second` a plain ExpectedFound, else `first`.
TokenParseError merge_parse_errors(TokenParseError first, TokenParseError second);

}  // namespace nuxo::ql::parser
