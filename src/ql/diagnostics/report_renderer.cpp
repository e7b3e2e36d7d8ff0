#include "ql/diagnostics/report_renderer.h"

#include <utf8proc.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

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

// Embeddings, overrides and isolates: written raw, they could make a shown
// line read in another order than the script's.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Characters a report never writes as they are.
bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || is_bidi_control(c); }

// C0 controls and DEL have pictures (U+2400..U+2421); C1 and bidirectional
// controls do not.
char32_t control_picture(char32_t c) {
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  return U'\uFFFD';
}

// A message or label text made safe for a single row of a report.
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

bool on_boundary(std::string_view s, std::size_t offset) {
  return offset == s.size() ||
         (offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80);
}

// One source line as displayed, with the display column of every byte offset
// of its content (one entry past the end).
struct DisplayLine {
  std::string text;
  std::vector<std::size_t> cell_at;
};

DisplayLine display_line(std::string_view content) {
  DisplayLine line;
  line.cell_at.assign(content.size() + 1, 0);
  std::size_t col = 0;
  for (std::size_t i = 0; i < content.size();) {
    const auto d = decode_at(content, i);
    for (std::size_t k = 0; k < d.len; ++k) line.cell_at[i + k] = col;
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
        line.text.append(content.substr(i, d.len));
      }
      const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(d.cp));
      col += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    i += d.len;
  }
  line.cell_at[content.size()] = col;
  return line;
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

ReportSource::ReportSource(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts_.push_back(i + 1);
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

  // Lines shown: where each label starts and where it ends.
  std::set<std::size_t> shown;
  std::vector<Placed> placed;
  std::vector<DisplayLine> lines(source.line_count());
  std::vector<bool> built(source.line_count(), false);
  auto line_display = [&](std::size_t line) -> const DisplayLine& {
    if (!built[line]) {
      const std::size_t begin = source.line_start(line);
      lines[line] = display_line(text.substr(begin, source.line_content_end(line) - begin));
      built[line] = true;
    }
    return lines[line];
  };
  for (std::size_t i = 0; i < report.labels.size(); ++i) {
    const auto& label = report.labels[i];
    const std::size_t first = source.line_of(label.byte_start);
    const std::size_t last =
        label.byte_end > label.byte_start ? source.line_of(label.byte_end - 1) : first;
    shown.insert(first);
    shown.insert(last);
    const DisplayLine& dl = line_display(first);
    const std::size_t begin = source.line_start(first);
    const std::size_t content = source.line_content_end(first) - begin;
    const std::size_t s = std::min(label.byte_start - begin, content);
    const std::size_t e = last == first ? std::min(label.byte_end - begin, content) : content;
    const std::size_t first_cell = dl.cell_at[s];
    const std::size_t width = std::max<std::size_t>(1, dl.cell_at[e] - first_cell);
    placed.push_back({i, first, first_cell, width, first_cell + (width - 1) / 2});
  }

  const std::size_t margin = digits(*shown.rbegin() + 1);
  const std::string pad(margin + 1, ' ');

  // Location line: 1-based line and character column of the report's start.
  const std::size_t loc_line = source.line_of(report.byte_start);
  std::size_t loc_col = 1;
  for (std::size_t i = source.line_start(loc_line); i < report.byte_start;) {
    i += decode_at(text, i).len;
    ++loc_col;
  }
  buf += pad;
  buf += fmt::format("╭─[:{}:{}]\n", loc_line + 1, loc_col);
  buf += pad;
  buf += "│\n";

  std::size_t previous = 0;
  bool any = false;
  for (std::size_t line : shown) {
    if (any && line > previous + 1) {
      buf += pad;
      buf += "┆\n";
    }
    any = true;
    previous = line;
    const DisplayLine& dl = line_display(line);
    buf += fmt::format("{:>{}} │ ", line + 1, margin);
    buf += dl.text;
    while (!buf.empty() && buf.back() == ' ') buf.pop_back();
    buf += '\n';

    std::vector<const Placed*> here;
    std::size_t cells = 0;
    for (const auto& p : placed) {
      if (p.line != line) continue;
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
