#pragma once
// Records of the diagnostic parser: one problem as a grammar step reports it,
// with token spans not yet resolved, and the small algebra of record lists
// that the grammar steps combine.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/source_location.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"

namespace nuxo::ql {

namespace record_detail {
enum class MissingWhere : std::uint8_t { Before, After, For };
enum class DelimiterWhere : std::uint8_t { Leading, Repeating, Trailing };
enum class PositionWhere : std::uint8_t { After, Before };

template <MissingWhere>
struct Missing {
  SyntaxLabel present;  // the element that is there
  SyntaxLabel missing;  // what should stand next to it
  TokenRange present_span;
  SyntaxContext element{};
  friend bool operator==(const Missing&, const Missing&) = default;
};

template <DelimiterWhere>
struct Delimiter {
  SyntaxLabel delimiter;
  TokenRange span;
  SyntaxContext element{};
  friend bool operator==(const Delimiter&, const Delimiter&) = default;
};

template <PositionWhere>
struct WrongPosition {
  SyntaxLabel misplaced;
  SyntaxLabel reference;
  TokenRange misplaced_span;
  TokenRange reference_span;
  SyntaxContext element{};
  friend bool operator==(const WrongPosition&, const WrongPosition&) = default;
};
}  // namespace record_detail

struct DiagnosticRecord {
  struct InternalError {
    PseudoParserError code{};
    std::optional<TokenRange> span;
    friend bool operator==(const InternalError&, const InternalError&) = default;
  };
  struct DidYouMean {
    std::vector<std::string> suggestions;  // one or more
    TokenRange span;                       // the mistyped text
    SyntaxContext element{};
    friend bool operator==(const DidYouMean&, const DidYouMean&) = default;
  };
  using MissingBefore = record_detail::Missing<record_detail::MissingWhere::Before>;
  using MissingAfter = record_detail::Missing<record_detail::MissingWhere::After>;
  using MissingFor = record_detail::Missing<record_detail::MissingWhere::For>;
  using Leading = record_detail::Delimiter<record_detail::DelimiterWhere::Leading>;
  using Repeating = record_detail::Delimiter<record_detail::DelimiterWhere::Repeating>;
  using Trailing = record_detail::Delimiter<record_detail::DelimiterWhere::Trailing>;
  struct UnexpectedAfter {
    SyntaxLabel previous;
    SyntaxLabel unexpected;  // may be none
    TokenRange unexpected_span;
    TokenRange previous_span;
    SyntaxContext element{};
    friend bool operator==(const UnexpectedAfter&, const UnexpectedAfter&) = default;
  };
  struct Malformed {
    SyntaxLabel label;  // may be none
    TokenRange span;
    SyntaxContext element{};
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  struct ExpectedButGot {
    SyntaxLabel expected;
    SyntaxLabel found;  // may be none
    TokenRange found_span;
    SyntaxContext element{};
    friend bool operator==(const ExpectedButGot&, const ExpectedButGot&) = default;
  };
  struct ExpectedAfter {
    SyntaxLabel previous;
    SyntaxLabel expected;
    SyntaxLabel unexpected;  // may be none
    TokenRange previous_span;
    TokenRange unexpected_span;
    SyntaxContext element{};
    friend bool operator==(const ExpectedAfter&, const ExpectedAfter&) = default;
  };
  using WrongPositionAfter = record_detail::WrongPosition<record_detail::PositionWhere::After>;
  using WrongPositionBefore = record_detail::WrongPosition<record_detail::PositionWhere::Before>;
  struct SuperfluousOccurrence {
    SyntaxLabel label;
    TokenRange first_span;
    TokenRange superfluous_span;
    SyntaxContext element{};
    friend bool operator==(const SuperfluousOccurrence&, const SuperfluousOccurrence&) = default;
  };
  // A construct Nuxo does not take (a feature it lacks, or a form from
  // another query language) named for what it is: "{feature} is not
  // supported", then ": {advice}" when there is something to write instead.
  struct NotSupported {
    std::string feature;
    std::string advice;  // may be empty
    TokenRange span;
    SyntaxContext element{};
    friend bool operator==(const NotSupported&, const NotSupported&) = default;
  };

  std::variant<InternalError, DidYouMean, MissingBefore, MissingAfter, MissingFor, Leading,
               Repeating, Trailing, UnexpectedAfter, Malformed, ExpectedButGot, ExpectedAfter,
               WrongPositionAfter, WrongPositionBefore, SuperfluousOccurrence, NotSupported>
      value;

  friend bool operator==(const DiagnosticRecord&, const DiagnosticRecord&) = default;
};

// Records in the order found; a present outcome is never empty.
using DiagnosticList = std::vector<DiagnosticRecord>;
using DiagnosticOutcome = std::optional<DiagnosticList>;

// An outcome holding the one record.
DiagnosticOutcome box_diag(DiagnosticRecord record);

DiagnosticOutcome internal_error_diag(PseudoParserError code,
                                      std::optional<TokenRange> span = std::nullopt);

// Absent and absent give absent; one absent gives the other; otherwise the
// records of `a` followed by those of `b`.
DiagnosticOutcome merge_diags(DiagnosticOutcome a, DiagnosticOutcome b);

// `list` with `record` appended.
DiagnosticOutcome append_diag(DiagnosticList list, DiagnosticRecord record);

// An absent outcome becomes the one record; a list gets it appended.
DiagnosticOutcome add_record(DiagnosticOutcome outcome, DiagnosticRecord record);
DiagnosticOutcome add_optional_record(DiagnosticOutcome outcome,
                                      std::optional<DiagnosticRecord> record);

// Appends the records of `tail` to `head`, keeping their order.
void concat_diag_lists(DiagnosticList& head, DiagnosticList tail);

// Moves every token span of every record by `offset` tokens: the records of
// a parse over a nested token group back into the outer token list.
void shift_record_spans(DiagnosticList& list, std::size_t offset);
DiagnosticOutcome shift_diag_spans(DiagnosticOutcome outcome, std::size_t offset);

// One-record outcomes of the common variants.
DiagnosticOutcome missing_before_diag(SyntaxLabel present, SyntaxLabel missing,
                                      TokenRange present_span, SyntaxContext element);
DiagnosticOutcome missing_after_diag(SyntaxLabel present, SyntaxLabel missing,
                                     TokenRange present_span, SyntaxContext element);
DiagnosticOutcome unexpected_after_diag(SyntaxLabel previous, SyntaxLabel unexpected,
                                        TokenRange unexpected_span, TokenRange previous_span,
                                        SyntaxContext element);
DiagnosticOutcome malformed_diag(SyntaxLabel label, TokenRange span, SyntaxContext element);
DiagnosticOutcome expected_but_got_diag(SyntaxLabel expected, SyntaxLabel found,
                                        TokenRange found_span, SyntaxContext element);

}  // namespace nuxo::ql
