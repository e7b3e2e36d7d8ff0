#pragma once
// Plain-text renderer of error reports over one source text: a header line,
// then, for reports with labels, a framed excerpt of the source lines the
// labels touch with each label's byte range marked and its text attached.
// A line longer than kMaxShownLineChars characters is shown as a window of
// that many around the marks, with "…" where it is cut; a report's cost is
// in proportion to its labels and their lines, never to the whole script.
// Writes no colour or other terminal control sequences: control characters
// and format characters (invisible, or able to reorder a shown line) of the
// source and of the texts are shown as visible pictures. A byte-order mark
// that opens the source is not part of its first line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"

namespace nuxo::ql {

// `s` with its control characters (C0, DEL, C1) and format characters
// (bidirectional marks and controls, zero-width space, byte-order mark)
// shown as visible pictures, as reports show them; for any text that quotes
// the user's input on one line.
std::string visible_text(std::string_view s);

struct ReportLabel {
  std::size_t byte_start = 0;  // into the source text
  std::size_t byte_end = 0;    // exclusive
  std::string text;
};

struct Report {
  std::string message;          // header, after "Error: "
  std::size_t byte_start = 0;   // position of the report; the location line names its start
  std::size_t byte_end = 0;
  std::vector<ReportLabel> labels;  // none: the report is its header line alone
};

struct ReportRenderError {
  std::string text;
};

// The source of every report, indexed by lines once and borrowed by each
// write; `text` must outlive it. Not for use by several threads at once.
class ReportSource {
 public:
  explicit ReportSource(std::string_view text);

  std::string_view text() const { return text_; }
  std::size_t line_count() const { return line_starts_.size(); }
  // 0-based line holding byte `offset` (offsets past the end map to the last line).
  std::size_t line_of(std::size_t offset) const;
  // The first line starts after a byte-order mark that opens the source.
  std::size_t line_start(std::size_t line) const { return line == 0 ? first_line_start_ : line_starts_[line]; }
  // End of the line's content: before its "\n" (and a "\r" right before it).
  std::size_t line_content_end(std::size_t line) const;
  // 1-based character column of byte `offset` on its line. Reports in
  // source order walk each line once: the last answer is kept.
  std::size_t char_column(std::size_t offset) const;

 private:
  struct ColumnMemo {
    std::size_t line = 0;
    std::size_t offset = 0;
    std::size_t column = 1;
  };

  std::string_view text_;
  std::vector<std::size_t> line_starts_;
  std::size_t first_line_start_ = 0;
  mutable ColumnMemo column_memo_;
};

inline constexpr std::size_t kReportTabWidth = 4;
inline constexpr std::size_t kMaxShownLineChars = 1000;

// Appends one report to `out`. Fails, writing nothing, when a label or the
// position lies outside the source or does not fall on character boundaries.
[[nodiscard]] Status<ReportRenderError> write_report(const Report& report,
                                                     const ReportSource& source,
                                                     std::string& out);

}  // namespace nuxo::ql
