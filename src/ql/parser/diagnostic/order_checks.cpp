/*
 * Turns a list of well-formed pieces into records about repeats and wrong positions, without
 * touching a parser: kinds and spans are all it looks at. Both checks walk the pieces in written
 * order and gather their findings in one list. An empty input, or one in which nothing is wrong,
 * becomes an internal record at `end`, because a caller is expected to come here only after the
 * compliant grammar has refused the pieces.
 */
#include "ql/parser/diagnostic/order_checks.h"

#include <iterator>
#include <optional>

namespace nuxo::ql::parser {
namespace {

constexpr SyntaxContext kSingleQuery = SyntaxContext::SingleQuery;

SyntaxLabel label_of(const ClauseItem& item) { return clause_kind_label(item.kind, item.subkind); }

DiagnosticResult internal(PseudoParserError code, TokenRange span) {
  return DiagnosticResult::from(internal_error_diag(code, span));
}

// The stored numbering puts Order last, so the enum values cannot be compared for position; this
// maps them to the required order.
int tail_rank(TailKind kind) {
  switch (kind) {
    case TailKind::Order:
      return 0;
    case TailKind::Skip:
      return 1;
    case TailKind::Limit:
      return 2;
  }
  return 0;
}

SyntaxLabel tail_label(TailKind kind) {
  switch (kind) {
    case TailKind::Order:
      return SyntaxLabel(NamedLabel::OrderByClause);
    case TailKind::Skip:
      return SyntaxLabel(NamedLabel::SkipClause);
    case TailKind::Limit:
      return SyntaxLabel(NamedLabel::LimitClause);
  }
  return SyntaxLabel::none();
}

}  // namespace

SyntaxLabel clause_kind_label(ClauseKind kind, std::uint8_t subkind) {
  // Indexed by `subkind`, so the entries must keep the numbering documented at ClauseItem.
  static constexpr NamedLabel kReading[] = {NamedLabel::MatchClause, NamedLabel::UnwindClause, NamedLabel::CallClause};
  static constexpr NamedLabel kUpdating[] = {NamedLabel::CreateClause, NamedLabel::MergeClause, NamedLabel::DeleteClause,
                                             NamedLabel::SetClause, NamedLabel::RemoveClause};
  switch (kind) {
    case ClauseKind::Reading:
      // The remainder keeps the index inside the table: a reading subkind of 3 gives 3 % 3 = 0,
      // the MATCH label, instead of a read past the end.
      return SyntaxLabel(kReading[subkind % std::size(kReading)]);
    case ClauseKind::Updating:
      return SyntaxLabel(kUpdating[subkind % std::size(kUpdating)]);
    case ClauseKind::With:
      return SyntaxLabel(NamedLabel::WithClause);
    case ClauseKind::Return:
      return SyntaxLabel(NamedLabel::ReturnClause);
  }
  return SyntaxLabel::none();
}

DiagnosticResult clause_order_records(std::span<const ClauseItem> items, std::size_t end) {
  const TokenRange at_end{end, end};
  // A lone CALL is a standalone call only as a whole statement; as a part of
  // a UNION it misses its RETURN like any other part.
  if (items.empty()) return internal(PseudoParserError::ExpectedAtLeastOneQueryClause, at_end);
  const SyntaxLabel return_label(NamedLabel::ReturnClause);
  DiagnosticList records;
  const ClauseItem* first_return = nullptr;
  for (const ClauseItem& item : items) {
    if (item.kind != ClauseKind::Return) continue;
    // Later RETURNs are all reported against the first one, so three RETURNs give two records.
    if (!first_return) {
      first_return = &item;
    } else {
      records.push_back(
          {DiagnosticRecord::SuperfluousOccurrence{return_label, first_return->span, item.span, kSingleQuery}});
    }
  }
  if (!first_return) {
    // The RETURN is missed at the end of the part, so the record points at the last clause.
    // `items` is known to be non-empty here.
    records.push_back({DiagnosticRecord::MissingAfter{label_of(items.back()), return_label, items.back().span,
                                                      kSingleQuery}});
  } else {
    // Starts behind the first RETURN and skips repeated ones, which already have their record. The
    // break keeps it to one finding: in MATCH RETURN WITH CREATE, only WITH is reported.
    for (const ClauseItem* item = first_return + 1; item != items.data() + items.size(); ++item) {
      if (item->kind == ClauseKind::Return) continue;
      records.push_back({DiagnosticRecord::WrongPositionAfter{return_label, label_of(*item), first_return->span,
                                                              item->span, kSingleQuery}});
      break;
    }
  }
  const ClauseItem* updating = nullptr;
  for (const ClauseItem& item : items) {
    if (item.kind == ClauseKind::Updating) {
      // Moves on to the latest updating clause, so in CREATE MERGE MATCH the MATCH is reported as
      // standing after MERGE. Each further reading clause gets a record of its own.
      updating = &item;
    } else if (item.kind == ClauseKind::Reading && updating) {
      records.push_back({DiagnosticRecord::WrongPositionAfter{label_of(*updating), label_of(item), updating->span,
                                                              item.span, kSingleQuery}});
    }
  }
  if (records.empty()) return internal(PseudoParserError::ParserWasExpectedToReturnAnErrorButDidNot, at_end);
  return DiagnosticResult::records(std::move(records));
}

DiagnosticResult tail_order_records(std::span<const TailClauseItem> items, std::size_t end) {
  const TokenRange at_end{end, end};
  if (items.empty()) return internal(PseudoParserError::ImpliesCompliantParserFailedOnEmptyInput, at_end);
  DiagnosticList records;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const TailClauseItem& item = items[i];
    // Compares with the earlier parts and stops at the first of the same kind, giving at most one
    // repeat record per part.
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].kind != item.kind) continue;
      records.push_back({DiagnosticRecord::SuperfluousOccurrence{tail_label(item.kind), items[j].span, item.span,
                                                                 SyntaxContext::Projection}});
      break;
    }
    for (std::size_t j = 0; j < i; ++j) {
      // An equal rank is a repeat, handled above, so only a higher rank counts here. For LIMIT
      // SKIP, SKIP has rank 1 and the earlier LIMIT rank 2, so SKIP is reported as belonging
      // before LIMIT.
      if (tail_rank(items[j].kind) <= tail_rank(item.kind)) continue;
      records.push_back({DiagnosticRecord::WrongPositionBefore{tail_label(item.kind), tail_label(items[j].kind),
                                                               item.span, items[j].span, SyntaxContext::Projection}});
      break;
    }
  }
  if (records.empty()) return internal(PseudoParserError::ParserWasExpectedToReturnAnErrorButDidNot, at_end);
  return DiagnosticResult::records(std::move(records));
}

}  // namespace nuxo::ql::parser
