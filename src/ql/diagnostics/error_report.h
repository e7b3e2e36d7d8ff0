#pragma once
// The error text of a faulty script: every diagnostic rendered as one report
// over the script text, the reports one after another.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ql/diagnostics/rendered_diagnostic.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "types/result.h"

namespace nuxo::ql {

// Primary label text of a compliant-parser failure from its expected and found texts.
std::string parse_failure_label_text(const CompliantFailure& failure);

RenderedDiagnostic render_parse_failure(const CompliantFailure& failure);

RenderedDiagnostic render_syntax_diagnostic(const SyntaxDiagnostic& diagnostic);

inline constexpr std::size_t kMaxShownReports = 100;

// Appends one report per diagnostic to `out`, in list order, for the first
// kMaxShownReports of them; when there are more, or when `omitted` further
// diagnostics were found but not kept, one line then says how many were left
// out. The first rendering failure stops the loop and is returned; reports
// written before it stay in `out` (callers discard the text on failure).
// Reports are plain text: no colour or other terminal control sequences.
[[nodiscard]] Status<ReportRenderError> build_error_report(
    std::span<const SyntaxDiagnostic> diagnostics, std::string_view text, std::string& out,
    std::size_t omitted = 0);

}  // namespace nuxo::ql
