#include "ql/diagnostics/report_renderer.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ql/unicode/utf8.h"

namespace nuxo::ql {
namespace {

struct Decoded {
  char32_t cp;
  std::size_t len;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {U'\uFFFD', 1};  // invalid byte: shown as a replacement character
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Characters a report never writes as they are: the controls, and the
// format characters, which show nothing (zero-width space, byte-order mark)
// or could make a shown line read in another order than the script's
// (marks, embeddings, overrides and isolates of bidirectional text).
bool is_control(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c < 0xA0) return c >= 0x80;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

// C0 controls and DEL have pictures (U+2400..U+2421); the other controls
// and format characters do not.
char32_t control_picture(char32_t c) {
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  return U'\uFFFD';
}

}  // namespace

std::string visible_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_at(s, i);
    if (is_control(d.cp) || d.cp == U'\uFFFD') {
      append_utf8(out, is_control(d.cp) ? control_picture(d.cp) : d.cp);
    } else {
      out.append(s.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

namespace {

bool on_boundary(std::string_view s, std::size_t offset) {
  return offset == s.size() ||
         (offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80);
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct Walk {
  std::size_t offset;
  std::size_t chars;  // characters passed, at most the number asked for
};

// From `from`, up to `n` characters forward, not past `limit`.
Walk walk_forward(std::string_view s, std::size_t from, std::size_t n, std::size_t limit) {
  std::size_t chars = 0;
  for (; from < limit && chars < n; ++chars) {
    ++from;
    while (from < limit && is_continuation(s[from])) ++from;
  }
  return {from, chars};
}

// From `from`, up to `n` characters back, not before `limit`.
Walk walk_back(std::string_view s, std::size_t from, std::size_t n, std::size_t limit) {
  std::size_t chars = 0;
  for (; from > limit && chars < n; ++chars) {
    --from;
    while (from > limit && is_continuation(s[from])) --from;
  }
  return {from, chars};
}

// A source line as shown: all of it, or, when it is longer than
// kMaxShownLineChars characters, a window of that many around the places
// marked on it, with "…" where it was cut. Cells are display columns.
struct ShownLine {
  std::size_t number = 0;  // 0-based
  std::size_t begin = 0;   // bytes of the window
  std::size_t end = 0;
  std::vector<std::size_t> focus;  // offsets on the line the window must show
  std::string text;
  std::vector<std::size_t> cell_at;  // cell of each offset begin..end

  // Offsets before the window fall on the leading cut mark, offsets after
  // it on the trailing one.
  std::size_t cell(std::size_t offset) const {
    if (offset < begin) return 0;
    return cell_at[std::min(offset, end) - begin];
  }
};

// Chooses the window of `line`: the focus offsets with the context around
// them shared out on both sides, or, when they lie wider apart than a
// window, a window starting at the first of them.
void choose_window(const ReportSource& source, ShownLine& line) {
  const std::string_view text = source.text();
  const std::size_t first = source.line_start(line.number);
  const std::size_t last = source.line_content_end(line.number);
  line.begin = first;
  line.end = last;
  if (last - first <= kMaxShownLineChars ||
      walk_forward(text, first, kMaxShownLineChars + 1, last).chars <= kMaxShownLineChars) {
    return;
  }
  const auto [lo_it, hi_it] = std::minmax_element(line.focus.begin(), line.focus.end());
  const std::size_t lo = std::clamp(*lo_it, first, last);
  const std::size_t hi = std::clamp(*hi_it, lo, last);
  const Walk marked = walk_forward(text, lo, kMaxShownLineChars, hi);
  if (marked.offset < hi) {
    line.begin = lo;
    line.end = walk_forward(text, lo, kMaxShownLineChars, last).offset;
    return;
  }
  const std::size_t spare = kMaxShownLineChars - marked.chars;
  const Walk before = walk_back(text, lo, spare / 2, first);
  const Walk after = walk_forward(text, hi, spare - before.chars, last);
  line.begin = walk_back(text, before.offset, spare - before.chars - after.chars, first).offset;
  line.end = after.offset;
}

void lay_out(const ReportSource& source, ShownLine& line) {
  const std::string_view text = source.text();
  const bool cut_before = line.begin > source.line_start(line.number);
  const bool cut_after = line.end < source.line_content_end(line.number);
  line.cell_at.assign(line.end - line.begin + 1, 0);
  std::size_t col = 0;
  if (cut_before) {
    line.text = "…";
    col = 1;
  }
  for (std::size_t i = line.begin; i < line.end;) {
    const auto d = decode_at(text.substr(0, line.end), i);
    for (std::size_t k = 0; k < d.len; ++k) line.cell_at[i + k - line.begin] = col;
    if (d.cp == U'\t') {
      const std::size_t next = (col / kReportTabWidth + 1) * kReportTabWidth;
      line.text.append(next - col, ' ');
      col = next;
    } else if (is_control(d.cp)) {
      append_utf8(line.text, control_picture(d.cp));
      col += 1;
    } else {
      if (d.cp == U'\uFFFD') {
        append_utf8(line.text, d.cp);
      } else {
        line.text.append(text.substr(i, d.len));
      }
      const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(d.cp));
      col += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    i += d.len;
  }
  line.cell_at[line.end - line.begin] = col;
  if (cut_after) line.text += "…";
}

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void append_repeated(std::string& out, std::string_view unit, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out.append(unit);
}

// A label as placed on the row of its start line.
struct Placed {
  std::size_t index;  // order in the report
  std::size_t line;
  std::size_t first_cell;
  std::size_t width;
  std::size_t anchor;
};

std::string join_cells(const std::vector<std::string_view>& cells) {
  std::string row;
  for (auto c : cells) row.append(c);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace

ReportSource::ReportSource(std::string_view text)
    : text_(text), first_line_start_(unicode::leading_byte_order_mark(text)) {
  column_memo_.offset = first_line_start_;
  line_starts_.push_back(0);
  for (const char* p = text.data(); p != nullptr;) {
    const auto rest = static_cast<std::size_t>(text.data() + text.size() - p);
    p = static_cast<const char*>(std::memchr(p, '\n', rest));
    if (p != nullptr) line_starts_.push_back(static_cast<std::size_t>(++p - text.data()));
  }
}

std::size_t ReportSource::line_of(std::size_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
}

std::size_t ReportSource::line_content_end(std::size_t line) const {
  std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
  if (line + 1 < line_starts_.size() && end > line_starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::size_t ReportSource::char_column(std::size_t offset) const {
  const std::size_t line = line_of(offset);
  if (column_memo_.line != line || column_memo_.offset > offset) column_memo_ = {line, line_start(line), 1};
  for (std::size_t i = column_memo_.offset; i < offset; ++column_memo_.column) {
    i += decode_at(text_, i).len;
    column_memo_.offset = i;
  }
  return column_memo_.column;
}

Status<ReportRenderError> write_report(const Report& report, const ReportSource& source,
                                       std::string& out) {
  const std::string_view text = source.text();
  std::string buf = "Error: ";
  buf += visible_text(report.message);
  buf += '\n';
  if (report.labels.empty()) {
    out += buf;
    return {};
  }

  auto check_range = [&](std::size_t start, std::size_t end) {
    return start <= end && end <= text.size() && on_boundary(text, start) &&
           on_boundary(text, end);
  };
  if (!check_range(report.byte_start, report.byte_end)) {
    return Err(ReportRenderError{fmt::format("report position {}..{} is outside the source",
                                             report.byte_start, report.byte_end)});
  }
  for (const auto& label : report.labels) {
    if (!check_range(label.byte_start, label.byte_end)) {
      return Err(ReportRenderError{fmt::format("label span {}..{} is outside the source",
                                               label.byte_start, label.byte_end)});
    }
  }

  // Lines shown: where each label starts and where it ends; only these are
  // ever looked at, however long the script.
  std::vector<ShownLine> lines;
  auto shown = [&](std::size_t number) -> ShownLine& {
    for (ShownLine& l : lines) {
      if (l.number == number) return l;
    }
    ShownLine& added = lines.emplace_back();
    added.number = number;
    return added;
  };
  struct Span {
    std::size_t first_line, last_line;
  };
  std::vector<Span> spans;
  for (const auto& label : report.labels) {
    const std::size_t first = source.line_of(label.byte_start);
    const std::size_t last =
        label.byte_end > label.byte_start ? source.line_of(label.byte_end - 1) : first;
    spans.push_back({first, last});
    ShownLine& start_line = shown(first);
    start_line.focus.push_back(label.byte_start);
    start_line.focus.push_back(last == first ? label.byte_end : source.line_content_end(first));
    shown(last).focus.push_back(label.byte_end);
  }
  std::sort(lines.begin(), lines.end(),
            [](const ShownLine& a, const ShownLine& b) { return a.number < b.number; });
  for (ShownLine& l : lines) {
    choose_window(source, l);
    lay_out(source, l);
  }
  auto line_at = [&](std::size_t number) -> const ShownLine& { return shown(number); };

  std::vector<Placed> placed;
  for (std::size_t i = 0; i < report.labels.size(); ++i) {
    const auto& label = report.labels[i];
    const ShownLine& line = line_at(spans[i].first_line);
    const std::size_t content_end = source.line_content_end(line.number);
    const std::size_t s = std::min(label.byte_start, content_end);
    const std::size_t e = spans[i].last_line == line.number ? std::min(label.byte_end, content_end) : content_end;
    const std::size_t first_cell = line.cell(s);
    const std::size_t width = std::max<std::size_t>(1, line.cell(e) - first_cell);
    placed.push_back({i, line.number, first_cell, width, first_cell + (width - 1) / 2});
  }

  const std::size_t margin = digits(lines.back().number + 1);
  const std::string pad(margin + 1, ' ');

  // Location line: 1-based line and character column of the report's start.
  buf += pad;
  buf += fmt::format("╭─[:{}:{}]\n", source.line_of(report.byte_start) + 1,
                     source.char_column(report.byte_start));
  buf += pad;
  buf += "│\n";

  std::size_t previous = 0;
  bool any = false;
  for (const ShownLine& line : lines) {
    if (any && line.number > previous + 1) {
      buf += pad;
      buf += "┆\n";
    }
    any = true;
    previous = line.number;
    buf += fmt::format("{:>{}} │ ", line.number + 1, margin);
    buf += line.text;
    while (!buf.empty() && buf.back() == ' ') buf.pop_back();
    buf += '\n';

    std::vector<const Placed*> here;
    std::size_t cells = 0;
    for (const auto& p : placed) {
      if (p.line != line.number) continue;
      here.push_back(&p);
      cells = std::max(cells, p.first_cell + p.width);
    }
    if (here.empty()) continue;

    std::vector<std::string_view> underline(cells, " ");
    for (const Placed* p : here) {
      for (std::size_t c = p->first_cell; c < p->first_cell + p->width; ++c) underline[c] = "─";
    }
    for (const Placed* p : here) underline[p->anchor] = "┬";
    buf += pad;
    buf += "│ ";
    buf += join_cells(underline);
    buf += '\n';

    // One row per label, rightmost anchor first, so connectors never cross text.
    std::stable_sort(here.begin(), here.end(),
                     [](const Placed* a, const Placed* b) { return a->anchor > b->anchor; });
    for (std::size_t k = 0; k < here.size(); ++k) {
      const Placed* p = here[k];
      std::vector<std::string_view> row(p->anchor + 1, " ");
      for (std::size_t j = k + 1; j < here.size(); ++j) row[here[j]->anchor] = "│";
      row[p->anchor] = "╰";
      buf += pad;
      buf += "│ ";
      buf += join_cells(row);
      buf += "── ";
      buf += visible_text(report.labels[p->index].text);
      buf += '\n';
    }
  }
  append_repeated(buf, "─", margin + 1);
  buf += "╯\n";
  out += buf;
  return {};
}

}  // namespace nuxo::ql
