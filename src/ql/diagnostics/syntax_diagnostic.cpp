/*
 * Brings lexical diagnostics and diagnostic-parser records into the one SyntaxDiagnostic form.
 * Each source has a converter with overloads for its variant's alternatives, chosen by std::visit,
 * so an alternative no overload accepts fails to compile. Lexical diagnostics already carry
 * positions and convert without failing. Records carry token ranges that must first be resolved
 * against the text and the table, so their conversion can fail. The batch function applies the
 * single-record conversion to each record and succeeds only if they all do.
 */
#include "ql/diagnostics/syntax_diagnostic.h"

#include <utility>

namespace nuxo::ql {
namespace {

using Record = DiagnosticRecord;
using Kind = DiagnosticKind;

// Resolves the spans of one record in field order; the first failure wins.
class RecordConverter {
 public:
  // The text is held as a view, so it must outlive the converter, which is built for a single
  // visit.
  RecordConverter(std::string_view text, const TokenSpanTable& table)
      : text_(text), table_(table) {}

  // Fails without looking at the text or the table, so one such record is enough to fail a whole
  // batch.
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::InternalError& r) const {
    return Err(diagnostic_parser_error(r.code));
  }
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::DidYouMean& r) const {
    auto span = resolve(r.span);
    if (!span) return Err(span.error());
    // The span is moved out only after the error check; the suggestions are copied because the
    // record is const.
    return wrap(Kind::DidYouMean{r.suggestions, std::move(*span), r.element});
  }
  // One template serves the before, after and for variants. W passes unchanged into the result
  // type, which keeps them distinct there.
  template <record_detail::MissingWhere W>
  Result<SyntaxDiagnostic, FrontEndError> operator()(const record_detail::Missing<W>& r) const {
    auto present = element(r.present_span, r.present);
    if (!present) return Err(present.error());
    return wrap(kind_detail::Missing<W>{std::move(*present), r.missing, r.element});
  }
  template <record_detail::DelimiterWhere W>
  Result<SyntaxDiagnostic, FrontEndError> operator()(const record_detail::Delimiter<W>& r) const {
    auto span = resolve(r.span);
    if (!span) return Err(span.error());
    return wrap(kind_detail::Delimiter<W>{r.delimiter, std::move(*span), r.element});
  }
  // The unexpected span is resolved before the previous one, so its code is returned when both
  // fail. ExpectedAfter resolves them the other way round; swapping the steps would change the
  // reported error.
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::UnexpectedAfter& r) const {
    auto unexpected = resolve(r.unexpected_span);
    if (!unexpected) return Err(unexpected.error());
    auto previous = element(r.previous_span, r.previous);
    if (!previous) return Err(previous.error());
    return wrap(Kind::UnexpectedAfter{std::move(*unexpected), r.unexpected, std::move(*previous),
                                      r.element});
  }
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::Malformed& r) const {
    auto span = resolve(r.span);
    if (!span) return Err(span.error());
    return wrap(Kind::Malformed{r.label, std::move(*span), r.element});
  }
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::ExpectedButGot& r) const {
    auto span = resolve(r.found_span);
    if (!span) return Err(span.error());
    return wrap(Kind::ExpectedButGot{r.expected, r.found, std::move(*span), r.element});
  }
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::ExpectedAfter& r) const {
    auto previous = element(r.previous_span, r.previous);
    if (!previous) return Err(previous.error());
    auto unexpected = resolve(r.unexpected_span);
    if (!unexpected) return Err(unexpected.error());
    return wrap(Kind::ExpectedAfter{r.expected, std::move(*unexpected), r.unexpected,
                                    std::move(*previous), r.element});
  }
  template <record_detail::PositionWhere W>
  Result<SyntaxDiagnostic, FrontEndError> operator()(const record_detail::WrongPosition<W>& r) const {
    auto misplaced = element(r.misplaced_span, r.misplaced);
    if (!misplaced) return Err(misplaced.error());
    auto reference = element(r.reference_span, r.reference);
    if (!reference) return Err(reference.error());
    return wrap(kind_detail::WrongPosition<W>{std::move(*misplaced), std::move(*reference), r.element});
  }
  // Only the two locations are kept and the excerpts are dropped. Resolution is still strict, so a
  // span whose text cannot be cut fails the record even though that text would not be used. The
  // first occurrence is resolved first but stored last.
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::SuperfluousOccurrence& r) const {
    auto first = resolve(r.first_span);
    if (!first) return Err(first.error());
    auto superfluous = resolve(r.superfluous_span);
    if (!superfluous) return Err(superfluous.error());
    return wrap(Kind::SuperfluousOccurrence{r.label, superfluous->location, first->location,
                                            r.element});
  }
  Result<SyntaxDiagnostic, FrontEndError> operator()(const Record::NotSupported& r) const {
    auto span = resolve(r.span);
    if (!span) return Err(span.error());
    return wrap(Kind::NotSupported{r.feature, r.advice, std::move(*span), r.element});
  }

 private:
  // Every span of a record passes through here, so an empty lookup or a missing excerpt becomes an
  // error, never a partly filled diagnostic.
  Result<ResolvedSpan, FrontEndError> resolve(TokenRange span) const {
    return resolve_span_location_strict(span, text_, table_);
  }
  // The label is carried along unchecked, so only the span can make this fail.
  Result<ElementText, FrontEndError> element(TokenRange span, SyntaxLabel label) const {
    auto resolved = resolve(span);
    if (!resolved) return Err(resolved.error());
    return ElementText{std::move(*resolved), label};
  }
  // K must be one of the alternatives of DiagnosticKind. A new SyntaxDiagnostic starts out holding
  // an empty CompliantFailure, its first alternative, which emplace replaces.
  template <class K>
  static Result<SyntaxDiagnostic, FrontEndError> wrap(K kind) {
    SyntaxDiagnostic diagnostic;
    diagnostic.value.emplace<DiagnosticKind>(DiagnosticKind{std::move(kind)});
    return diagnostic;
  }

  std::string_view text_;
  TokenSpanTable table_;
};

// Needs neither text nor table and returns plain values instead of a Result, since nothing has to
// be looked up.
struct LexicalConverter {
  SyntaxDiagnostic operator()(const LexicalDiagnostic::UnsupportedCharacters& d) const {
    return {Kind{Kind::UnsupportedCharacters{d.characters, d.location}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::IntegerTooLarge& d) const {
    return {Kind{Kind::IntegerTooLarge{d.location}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::FloatTooLarge& d) const {
    return {Kind{Kind::FloatTooLarge{d.location}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::InvalidEscapeSequence& d) const {
    return {Kind{Kind::InvalidEscapeSequence{d.reason, d.location}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::MissingEndDelimiter& d) const {
    SourceLocation loc;
    loc.byte_start = d.byte_offset;
    loc.byte_end = d.byte_offset + d.delimiter_length;
    loc.start_line = d.line;
    loc.end_line = d.line;
    loc.start_column = d.column;
    loc.end_column = d.column + d.delimiter_length;
    loc.display_width = d.delimiter_length;
    return {Kind{Kind::MissingEndDelimiter{loc}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::MissingGroupEndDelimiter& d) const {
    return {Kind{Kind::MissingGroupEndDelimiter{d.location}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::SuperfluousGroupEndDelimiter& d) const {
    return {Kind{Kind::SuperfluousGroupEndDelimiter{d.location, d.closer}}};
  }
  SyntaxDiagnostic operator()(const LexicalDiagnostic::SeparatorInsideGroup& d) const {
    return {Kind{Kind::SeparatorInsideGroup{d.group, d.separator, d.opener}}};
  }
};

}  // namespace

SyntaxDiagnostic lexical_diagnostic_to_syntax_diagnostic(const LexicalDiagnostic& diagnostic) {
  return std::visit(LexicalConverter{}, diagnostic.detail);
}

Result<SyntaxDiagnostic, FrontEndError> diagnostic_record_to_syntax_diagnostic(
    const DiagnosticRecord& record, std::string_view text, const TokenSpanTable& table) {
  return std::visit(RecordConverter(text, table), record.value);
}

Result<std::vector<SyntaxDiagnostic>, std::vector<FrontEndError>>
diagnostic_records_to_syntax_diagnostics(std::span<const DiagnosticRecord> records,
                                         std::string_view text, const TokenSpanTable& table) {
  std::vector<SyntaxDiagnostic> converted;
  std::vector<FrontEndError> failed;
  converted.reserve(records.size());
  for (const auto& record : records) {
    // A failure does not end the loop, so the caller learns every failing record's code in one
    // call, one code per record.
    auto d = diagnostic_record_to_syntax_diagnostic(record, text, table);
    if (d) {
      converted.push_back(std::move(*d));
    } else {
      failed.push_back(d.error());
    }
  }
  // Success is all or nothing: with 10 records and 2 failures, the 8 converted diagnostics are
  // discarded and 2 codes returned. No records at all gives an empty success.
  if (!failed.empty()) return Err(std::move(failed));
  return converted;
}

}  // namespace nuxo::ql
