/*
 * Creates record lists and joins them, and moves the token spans inside them. An absent outcome
 * means nothing was found, and the joining functions pass it through or replace it so that callers
 * need no check of their own. Lists are taken by value and moved along, so a caller that moves its
 * list in avoids a copy.
 */
#include "ql/diagnostics/diagnostic_record.h"

#include <iterator>
#include <utility>

namespace nuxo::ql {
namespace {

// Both ends move alike, so the length stays: 2 to 4 with an offset of 10 becomes 12 to 14.
void shift(TokenRange& span, std::size_t offset) {
  span.start += offset;
  span.end += offset;
}

// Visitor with an overload for each alternative of the record's variant; the templates cover the
// kinds that share a layout. A new alternative without an overload does not compile, but a new
// span field in an existing one must be added here by hand, since nothing else would point out
// that it stays unshifted.
struct Shifter {
  std::size_t offset;
  void operator()(DiagnosticRecord::InternalError& r) const {
    // An internal error may carry no span, and then there is nothing to move.
    if (r.span) shift(*r.span, offset);
  }
  void operator()(DiagnosticRecord::DidYouMean& r) const { shift(r.span, offset); }
  template <record_detail::MissingWhere W>
  void operator()(record_detail::Missing<W>& r) const { shift(r.present_span, offset); }
  template <record_detail::DelimiterWhere W>
  void operator()(record_detail::Delimiter<W>& r) const { shift(r.span, offset); }
  void operator()(DiagnosticRecord::UnexpectedAfter& r) const {
    shift(r.unexpected_span, offset);
    shift(r.previous_span, offset);
  }
  void operator()(DiagnosticRecord::Malformed& r) const { shift(r.span, offset); }
  void operator()(DiagnosticRecord::ExpectedButGot& r) const { shift(r.found_span, offset); }
  void operator()(DiagnosticRecord::ExpectedAfter& r) const {
    shift(r.previous_span, offset);
    shift(r.unexpected_span, offset);
  }
  template <record_detail::PositionWhere W>
  void operator()(record_detail::WrongPosition<W>& r) const {
    shift(r.misplaced_span, offset);
    shift(r.reference_span, offset);
  }
  void operator()(DiagnosticRecord::SuperfluousOccurrence& r) const {
    shift(r.first_span, offset);
    shift(r.superfluous_span, offset);
  }
  void operator()(DiagnosticRecord::NotSupported& r) const { shift(r.span, offset); }
};

}  // namespace

DiagnosticOutcome box_diag(DiagnosticRecord record) {
  DiagnosticList list;
  list.push_back(std::move(record));
  return list;
}

DiagnosticOutcome internal_error_diag(PseudoParserError code, std::optional<TokenRange> span) {
  return box_diag({DiagnosticRecord::InternalError{code, span}});
}

DiagnosticOutcome merge_diags(DiagnosticOutcome a, DiagnosticOutcome b) {
  // Also covers two absent outcomes, as `b` is then absent too.
  if (!a) return b;
  if (!b) return a;
  concat_diag_lists(*a, std::move(*b));
  return a;
}

// The result holds at least the new record even if `list` comes in empty, which keeps the rule
// that a present outcome is never empty.
DiagnosticOutcome append_diag(DiagnosticList list, DiagnosticRecord record) {
  list.push_back(std::move(record));
  return list;
}

DiagnosticOutcome add_record(DiagnosticOutcome outcome, DiagnosticRecord record) {
  if (!outcome) return box_diag(std::move(record));
  return append_diag(std::move(*outcome), std::move(record));
}

DiagnosticOutcome add_optional_record(DiagnosticOutcome outcome,
                                      std::optional<DiagnosticRecord> record) {
  // Without a record the outcome passes through unchanged, absent or not.
  if (!record) return outcome;
  return add_record(std::move(outcome), std::move(*record));
}

void concat_diag_lists(DiagnosticList& head, DiagnosticList tail) {
  // Lists grow one item at a time over a long script: the growth stays
  // geometric (an exact reserve here would copy the head at every call).
  if (head.empty()) {
    // Takes over the storage of `tail` instead of moving its records one by one.
    head = std::move(tail);
    return;
  }
  // `tail` is the function's own object, so its iterators cannot point into `head` while that
  // reallocates.
  head.insert(head.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
}

void shift_record_spans(DiagnosticList& list, std::size_t offset) {
  // Works in place and adds up over calls, so each nesting level must be applied exactly once:
  // token 1 of a group at 5, inside a group at 3, becomes 6 and then 9.
  for (auto& r : list) std::visit(Shifter{offset}, r.value);
}

DiagnosticOutcome shift_diag_spans(DiagnosticOutcome outcome, std::size_t offset) {
  if (outcome) shift_record_spans(*outcome, offset);
  return outcome;
}

// The span is that of the element present, as the missing one has no tokens. Both labels have the
// same type, so swapping them would compile.
DiagnosticOutcome missing_before_diag(SyntaxLabel present, SyntaxLabel missing,
                                      TokenRange present_span, SyntaxContext element) {
  return box_diag({DiagnosticRecord::MissingBefore{present, missing, present_span, element}});
}

DiagnosticOutcome missing_after_diag(SyntaxLabel present, SyntaxLabel missing,
                                     TokenRange present_span, SyntaxContext element) {
  return box_diag({DiagnosticRecord::MissingAfter{present, missing, present_span, element}});
}

// The labels run previous then unexpected, but the spans run unexpected then previous. The
// compiler cannot catch a mix-up, since each pair shares one type.
DiagnosticOutcome unexpected_after_diag(SyntaxLabel previous, SyntaxLabel unexpected,
                                        TokenRange unexpected_span, TokenRange previous_span,
                                        SyntaxContext element) {
  return box_diag({DiagnosticRecord::UnexpectedAfter{previous, unexpected, unexpected_span,
                                                     previous_span, element}});
}

DiagnosticOutcome malformed_diag(SyntaxLabel label, TokenRange span, SyntaxContext element) {
  return box_diag({DiagnosticRecord::Malformed{label, span, element}});
}

DiagnosticOutcome expected_but_got_diag(SyntaxLabel expected, SyntaxLabel found,
                                        TokenRange found_span, SyntaxContext element) {
  return box_diag({DiagnosticRecord::ExpectedButGot{expected, found, found_span, element}});
}

}  // namespace nuxo::ql
