/*
 * Checks the helpers that collect diagnostic records while parsing. A result is either absent,
 * meaning no diagnostics, or a list whose order is kept when lists are merged or records are
 * added. The last test covers shifting: records made inside a nested token group are moved by an
 * offset so that their ranges count in the outer token list. Whole lists are compared, so the
 * order and content of the records both matter.
 */
#include "ql/diagnostics/diagnostic_record.h"

#include <gtest/gtest.h>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// Makes a record covering one token. The start is the only thing that varies, so it serves as an
// identity by which the tests can check order.
DiagnosticRecord malformed_at(std::size_t start) {
  return {DiagnosticRecord::Malformed{SyntaxLabel::none(), {start, start + 1}, SyntaxContext::Atom}};
}

TEST(MergeDiags, AbsentAndListsInOrder) {
  const DiagnosticList ab = {malformed_at(0), malformed_at(1)};
  const DiagnosticList cd = {malformed_at(2), malformed_at(3)};
  // Absent on both sides stays absent rather than becoming an empty list. With one side absent the
  // other comes back unchanged.
  EXPECT_EQ(merge_diags(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(merge_diags(std::nullopt, ab), ab);
  EXPECT_EQ(merge_diags(ab, std::nullopt), ab);
  const DiagnosticList abcd = {malformed_at(0), malformed_at(1), malformed_at(2), malformed_at(3)};
  // The left list comes first, so the starts run 0, 1, 2, 3. Swapping the arguments would give 2,
  // 3, 0, 1.
  EXPECT_EQ(merge_diags(ab, cd), abcd);
}

TEST(AddRecord, StartsOrExtendsAList) {
  // With no list yet, one holding just the new record is started; otherwise the record goes to the
  // end.
  EXPECT_EQ(add_record(std::nullopt, malformed_at(4)), DiagnosticOutcome(DiagnosticList{malformed_at(4)}));
  EXPECT_EQ(add_record(DiagnosticList{malformed_at(1)}, malformed_at(4)),
            DiagnosticOutcome(DiagnosticList{malformed_at(1), malformed_at(4)}));
  // Adding no record to no list must not create an empty list.
  EXPECT_EQ(add_optional_record(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(append_diag(DiagnosticList{malformed_at(1)}, malformed_at(2)),
            DiagnosticOutcome(DiagnosticList{malformed_at(1), malformed_at(2)}));
  const auto internal = internal_error_diag(PseudoParserError::Unreachable);
  // Guards the dereference and the index in the next check.
  ASSERT_TRUE(internal && internal->size() == 1);
  EXPECT_EQ(std::get<DiagnosticRecord::InternalError>((*internal)[0].value).code,
            PseudoParserError::Unreachable);
}

// Every span of every variant moves; a missed field would point into the
// nested group instead of the outer token list.
TEST(ShiftDiagSpans, MovesEverySpan) {
  using R = DiagnosticRecord;
  // One label and mostly one context are used throughout, so a mismatch in the comparison points
  // to the ranges.
  const SyntaxLabel l = NamedLabel::Expression;
  const auto c = SyntaxContext::Expression;
  // Where a record has two ranges they differ, {1, 2} and {3, 4}, so shifting only one or mixing
  // them up would show. The internal error appears with and without its optional range.
  DiagnosticList list = {
      {R::InternalError{PseudoParserError::IndexOutOfBounds, TokenRange{1, 2}}},
      {R::InternalError{PseudoParserError::IndexOutOfBounds, std::nullopt}},
      {R::DidYouMean{{"="}, {1, 2}, SyntaxContext::InfixOperation}},
      {R::MissingBefore{l, l, {1, 2}, c}},
      {R::MissingAfter{l, l, {1, 2}, c}},
      {R::MissingFor{l, l, {1, 2}, c}},
      {R::Leading{l, {1, 2}, c}},
      {R::Repeating{l, {1, 2}, c}},
      {R::Trailing{l, {1, 2}, c}},
      {R::UnexpectedAfter{l, l, {1, 2}, {3, 4}, c}},
      {R::Malformed{l, {1, 2}, c}},
      {R::ExpectedButGot{l, l, {1, 2}, c}},
      {R::ExpectedAfter{l, l, l, {1, 2}, {3, 4}, c}},
      {R::WrongPositionAfter{l, l, {1, 2}, {3, 4}, c}},
      {R::WrongPositionBefore{l, l, {1, 2}, {3, 4}, c}},
      {R::SuperfluousOccurrence{l, {1, 2}, {3, 4}, c}},
  };
  // Both ends move by the offset 10, so {1, 2} becomes {11, 12} and {3, 4} becomes {13, 14}. The
  // absent range stays absent, and labels and contexts are unchanged. A new variant with a range
  // needs a row in both lists.
  const DiagnosticList expected = {
      {R::InternalError{PseudoParserError::IndexOutOfBounds, TokenRange{11, 12}}},
      {R::InternalError{PseudoParserError::IndexOutOfBounds, std::nullopt}},
      {R::DidYouMean{{"="}, {11, 12}, SyntaxContext::InfixOperation}},
      {R::MissingBefore{l, l, {11, 12}, c}},
      {R::MissingAfter{l, l, {11, 12}, c}},
      {R::MissingFor{l, l, {11, 12}, c}},
      {R::Leading{l, {11, 12}, c}},
      {R::Repeating{l, {11, 12}, c}},
      {R::Trailing{l, {11, 12}, c}},
      {R::UnexpectedAfter{l, l, {11, 12}, {13, 14}, c}},
      {R::Malformed{l, {11, 12}, c}},
      {R::ExpectedButGot{l, l, {11, 12}, c}},
      {R::ExpectedAfter{l, l, l, {11, 12}, {13, 14}, c}},
      {R::WrongPositionAfter{l, l, {11, 12}, {13, 14}, c}},
      {R::WrongPositionBefore{l, l, {11, 12}, {13, 14}, c}},
      {R::SuperfluousOccurrence{l, {11, 12}, {13, 14}, c}},
  };
  EXPECT_EQ(shift_diag_spans(list, 10), DiagnosticOutcome(expected));
  // Shifting nothing gives nothing, so a nested group without findings adds none to the outer one.
  EXPECT_EQ(shift_diag_spans(std::nullopt, 10), std::nullopt);
}

}  // namespace
}  // namespace nuxo::ql
