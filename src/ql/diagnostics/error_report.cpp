/*
 * Turns each diagnostic into text in two steps: a visitor picks a rendered form by the kind of
 * diagnostic, then that form becomes a report with byte ranges and labels for the report writer. A
 * diagnostic without a location takes the message-only form, which yields a report without labels.
 * The driving loop shares one source object among the reports and appends them to the caller's
 * string.
 */
#include "ql/diagnostics/error_report.h"

#include <algorithm>
#include <utility>

#include "ql/diagnostics/messages.h"
#include "ql/lexer/postprocess.h"

namespace nuxo::ql {
namespace {

// Every diagnostic the post-processing keeps can be shown.
static_assert(kMaxKeptDiagnostics >= kMaxShownReports);

using Labelled = RenderedDiagnostic::Labelled;
using MessageOnly = RenderedDiagnostic::MessageOnly;

struct Renderer {
  RenderedDiagnostic operator()(const CompliantFailure& f) const { return render_parse_failure(f); }
  RenderedDiagnostic operator()(const DiagnosticKind& k) const { return {render_diagnostic(k)}; }
  RenderedDiagnostic operator()(const DiagnosticMessage& m) const {
    if (!m.span) return {MessageOnly{m.text}};
    // No header is given, so the text serves as both the report's message and its label.
    return {Labelled{m.text, std::nullopt, m.span->location, {}}};
  }
};

Report to_report(RenderedDiagnostic rendered, std::string_view text) {
  Report report;
  if (auto* only = std::get_if<MessageOnly>(&rendered.value)) {
    // Never shown: the report has no label.
    report.byte_start = text.empty() ? 0 : text.size() - 1;
    // The range covers the last byte, 9 to 10 for a text of 10 bytes. The check for empty text
    // above keeps size() - 1 from wrapping around.
    report.byte_end = text.size();
    report.message = std::move(only->text);
    return report;
  }
  auto& l = std::get<Labelled>(rendered.value);
  report.byte_start = l.location.byte_start;
  report.byte_end = l.location.byte_end;
  // The primary text is copied here because the next line moves it into the label; the order of
  // the two lines matters.
  report.message = l.header ? std::move(*l.header) : l.primary_text;
  report.labels.push_back({l.location.byte_start, l.location.byte_end, std::move(l.primary_text)});
  for (auto& s : l.secondary) {
    report.labels.push_back({s.location.byte_start, s.location.byte_end, std::move(s.text)});
  }
  return report;
}

}  // namespace

std::string parse_failure_label_text(const CompliantFailure& failure) {
  // Either part may be missing, which gives four wordings; the generic one is used when both are.
  if (!failure.expected) {
    if (!failure.found) return std::string(msg::unexpected_tokens());
    return msg::unexpected_tokens_found(*failure.found);
  }
  if (!failure.found) return msg::expected(*failure.expected);
  return msg::expected_but_found(*failure.expected, *failure.found);
}

RenderedDiagnostic render_parse_failure(const CompliantFailure& failure) {
  if (!failure.location) return {MessageOnly{std::string(msg::failed_to_determine_location())}};
  Labelled out{parse_failure_label_text(failure), std::string(msg::invalid_syntax()),
               *failure.location, {}};
  // The start is absent when the chain was empty or its span did not resolve; the report then has
  // the primary label alone.
  if (failure.rule_start && failure.rule) {
    out.secondary.push_back(
        {msg::tried_to_match(grammar_rule_name(*failure.rule)), *failure.rule_start});
  }
  return {std::move(out)};
}

RenderedDiagnostic render_syntax_diagnostic(const SyntaxDiagnostic& diagnostic) {
  return std::visit(Renderer{}, diagnostic.value);
}

Status<ReportRenderError> build_error_report(std::span<const SyntaxDiagnostic> diagnostics,
                                             std::string_view text, std::string& out, std::size_t omitted) {
  const ReportSource source(text);
  // Also keeps first() within the span's size, which it requires, and the subtraction below from
  // wrapping.
  const std::size_t shown = std::min(diagnostics.size(), kMaxShownReports);
  for (const auto& d : diagnostics.first(shown)) {
    auto written = write_report(to_report(render_syntax_diagnostic(d), text), source, out);
    if (!written) return written;
  }
  // With 130 diagnostics and 20 omitted, 100 are shown and the line counts 130 - 100 + 20 = 50.
  if (const std::size_t left_out = diagnostics.size() - shown + omitted; left_out != 0) {
    out += msg::more_errors(left_out);
    out += '\n';
  }
  return {};
}

}  // namespace nuxo::ql
