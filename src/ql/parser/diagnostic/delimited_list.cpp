/*
 * Holds the parts of delimited-list reading that do not depend on the item rule: cutting items,
 * reading runs of separators, and adding separator and item records to a ListOutcome. Merging
 * happens in input order, and the status moves to Items once an item has been added.
 */
#include "ql/parser/diagnostic/delimited_list.h"

#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {

// The minimum of one token means that a comma at the cursor yields no item stretch.
std::optional<TokenRange> cut_before_comma(Parser& p) { return token_run(p, kStopComma, 1); }

DiagnosticResult list_result_or_internal(ListOutcome list, PseudoParserError code) {
  if (list.status == ListStatus::Nothing) return DiagnosticResult::from(internal_error_diag(code));
  return std::move(list.result);
}

// Adjacent separators form one range, so three commas from position 2 give {2, 5} and a single
// record. Without a separator the result is empty and the cursor has not moved.
std::optional<TokenRange> separator_run(Parser& p, PunctKind kind) {
  const std::size_t start = p.pos();
  while (p.peek() && p.peek()->is_punct(kind)) p.seek(p.pos() + 1);
  if (p.pos() == start) return std::nullopt;
  return TokenRange{start, p.pos()};
}

namespace delimited_list_detail {

namespace {

DiagnosticResult separator_record(const DelimitedListShape& shape, TokenRange span,
                                  record_detail::DelimiterWhere where) {
  const SyntaxLabel label(shape.separator);
  switch (where) {
    case record_detail::DelimiterWhere::Leading:
      return DiagnosticResult::record({DiagnosticRecord::Leading{label, span, shape.context}});
    case record_detail::DelimiterWhere::Repeating:
      return DiagnosticResult::record({DiagnosticRecord::Repeating{label, span, shape.context}});
    case record_detail::DelimiterWhere::Trailing:
      return DiagnosticResult::record({DiagnosticRecord::Trailing{label, span, shape.context}});
  }
  return DiagnosticResult::none();
}

}  // namespace

void add_separators(ListOutcome& out, const DelimitedListShape& shape, TokenRange span,
                    record_detail::DelimiterWhere where) {
  if (where == record_detail::DelimiterWhere::Leading) {
    // A leading run replaces the result instead of merging, so it has to be added before any item;
    // add_item later raises the status from OnlyLeading to Items.
    out.result = separator_record(shape, span, where);
    out.status = ListStatus::OnlyLeading;
    return;
  }
  out.result = merge(std::move(out.result), separator_record(shape, span, where));
}

void add_item(ListOutcome& out, const DelimitedListShape& shape, TokenRange stretch, bool first,
              std::optional<TokenRange> repeating, DiagnosticResult& item) {
  // The separators stand before the item in the input, so their record is merged first.
  if (repeating) add_separators(out, shape, *repeating, record_detail::DelimiterWhere::Repeating);
  // The first item keeps its own form unless the shape asks for grouping; later items are grouped
  // under their stretch. The item is moved from in both branches and must not be used by the
  // caller afterwards.
  if (first && !shape.group_first_item) {
    out.result = merge(std::move(out.result), std::move(item));
  } else {
    out.result = merge(std::move(out.result),
                       std::move(item).grouped_as({SyntaxLabel(NamedLabel::NotImplementedYet), stretch, shape.context}));
  }
  out.status = ListStatus::Items;
}

}  // namespace delimited_list_detail

}  // namespace nuxo::ql::parser
