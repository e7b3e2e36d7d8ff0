/*
 * Builds, regroups, shifts and joins the results of diagnostic rules, keeping form, records and
 * description consistent.
 */
#include "ql/parser/diagnostic/diagnostic_result.h"

namespace nuxo::ql::parser {

DiagnosticResult DiagnosticResult::record(DiagnosticRecord r) {
  DiagnosticList list;
  list.push_back(std::move(r));
  return records(std::move(list));
}

DiagnosticResult DiagnosticResult::from(DiagnosticOutcome outcome) {
  if (!outcome) return none();
  return records(std::move(*outcome));
}

DiagnosticResult DiagnosticResult::grouped_as(ElementDescription group) && {
  if (is_none()) return std::move(*this);
  return grouped(std::move(list_), group);
}

void DiagnosticResult::shift(std::size_t offset) {
  shift_record_spans(list_, offset);
  if (described_) {
    described_->span.start += offset;
    described_->span.end += offset;
  }
}

DiagnosticResult merge(DiagnosticResult a, DiagnosticResult b) {
  // Two empty sides give `b`, so a description carried by `a` is lost even when `b` has none.
  if (a.is_none()) return b;
  if (b.is_none()) return a;
  const bool both_grouped = a.is_grouped() && b.is_grouped();
  concat_diag_lists(a.list_, std::move(b.list_));
  // A grouped result is only built with a description, so `b.described_` is set here; the one in
  // `a` is dropped.
  if (both_grouped) return DiagnosticResult::grouped(std::move(a.list_), *b.described_);
  return DiagnosticResult::records(std::move(a.list_));
}

}  // namespace nuxo::ql::parser
