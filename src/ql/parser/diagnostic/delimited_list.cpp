#include "ql/parser/diagnostic/delimited_list.h"

#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {

std::optional<TokenRange> cut_before_comma(Parser& p) { return token_run(p, kStopComma, 1); }

DiagnosticResult list_result_or_internal(ListOutcome list, PseudoParserError code) {
  if (list.status == ListStatus::Nothing) return DiagnosticResult::from(internal_error_diag(code));
  return std::move(list.result);
}

std::optional<TokenRange> separator_run(Parser& p, PunctKind kind) {
  const std::size_t start = p.pos();
  while (p.peek() && p.peek()->is_punct(kind)) p.seek(p.pos() + 1);
  if (p.pos() == start) return std::nullopt;
  return TokenRange{start, p.pos()};
}

namespace delimited_list_detail {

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

}  // namespace delimited_list_detail

}  // namespace nuxo::ql::parser
