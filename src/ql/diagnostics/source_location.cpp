/*
 * Turns a token range into a byte range with lines and columns, then cuts a short piece of the
 * script text from it. Both resolvers run the same steps: widen an empty range, look it up in the
 * table, cut the excerpt. The lookup and the cut report an ordinary miss as a status inside a
 * successful result and keep the error channel for reversed ranges. That lets the strict resolver
 * give each miss its own error code, while the lenient one drops just the location or the excerpt.
 */
#include "ql/diagnostics/source_location.h"

#include <algorithm>

namespace nuxo::ql {
namespace {

// In UTF-8 the bytes after a character's first have the form 10xxxxxx: for C3 A9, A9 masks to 80
// and C3 to C0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The end of the text counts as a boundary and is tested first, because there is no byte to read
// there.
bool on_char_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && !is_continuation(static_cast<unsigned char>(text[offset])));
}

}  // namespace

// With 5 tokens, {2, 2} becomes {2, 3} and {5, 5} stays as it is.
TokenRange normalize_token_span(TokenRange span, std::size_t token_count) {
  if (span.start < span.end) return span;
  return {span.start, std::min(span.end + 1, token_count)};
}

Result<LocatedSpan, FrontEndError> token_span_location(TokenRange span,
                                                       const TokenSpanTable& table) {
  if (span.start > span.end) return Err(FrontEndError::SpanHadNegativeLength);
  if (span.start == span.end) return LocatedSpan{SpanLookup::Empty, {}};
  // Past this check start < end <= size holds, so both table reads below are in range.
  if (span.end > table.size()) return LocatedSpan{SpanLookup::BeyondTable, {}};

  const TokenSpan first = table[span.start];
  const TokenSpan last = table[span.end - 1];
  SourceLocation loc;
  loc.byte_start = std::min(first.byte_start, last.byte_start);
  loc.byte_end = std::max(first.byte_end, last.byte_end);
  loc.start_line = first.start_line;
  loc.start_column = first.start_column;
  loc.end_line = last.end_line;
  loc.end_column = last.end_column;
  // Adds up the tokens' own widths; a gap between two neighbouring tokens is not counted, unlike
  // in the byte range.
  for (std::size_t i = span.start; i < span.end; ++i) loc.display_width += table[i].display_width;
  return LocatedSpan{SpanLookup::Found, loc};
}

Result<Excerpt, FrontEndError> span_excerpt(const SourceLocation& location, std::string_view text) {
  if (location.byte_start > location.byte_end) return Err(FrontEndError::SpanHadNegativeLength);
  if (location.byte_start == location.byte_end) return Excerpt{ExcerptLookup::Empty, {}};
  // Checking byte_end against the size also covers byte_start, which is smaller here.
  if (location.byte_end > text.size() || !on_char_boundary(text, location.byte_start) ||
      !on_char_boundary(text, location.byte_end)) {
    return Excerpt{ExcerptLookup::OutsideText, {}};
  }
  const std::string_view slice =
      text.substr(location.byte_start, location.byte_end - location.byte_start);
  std::size_t taken = 0;
  // Counts characters, not bytes: each pass takes one lead byte and its continuation bytes, so 20
  // two-byte characters take 40 bytes.
  for (std::size_t chars = 0; taken < slice.size() && chars < kExcerptMaxChars; ++chars) {
    ++taken;
    while (taken < slice.size() && is_continuation(static_cast<unsigned char>(slice[taken]))) {
      ++taken;
    }
  }
  std::string out(slice.substr(0, taken));
  if (taken < slice.size()) out += "...";
  return Excerpt{ExcerptLookup::Found, std::move(out)};
}

Result<ResolvedSpan, FrontEndError> resolve_span_location_strict(TokenRange span,
                                                                 std::string_view text,
                                                                 const TokenSpanTable& table) {
  auto located = token_span_location(normalize_token_span(span, table.size()), table);
  if (!located) return Err(located.error());
  switch (located->lookup) {
    case SpanLookup::Empty:
      return Err(FrontEndError::SpanHadNonPositiveLength);
    case SpanLookup::BeyondTable:
      return Err(FrontEndError::SpanOutOfBoundsOfSourceSpanLut);
    case SpanLookup::Found:
      break;
  }
  auto excerpt = span_excerpt(located->location, text);
  if (!excerpt) return Err(excerpt.error());
  switch (excerpt->lookup) {
    case ExcerptLookup::Empty:
      return Err(FrontEndError::SourceSpanHadNonPositiveLength);
    case ExcerptLookup::OutsideText:
      return Err(FrontEndError::SourceSpanOutOfBoundsOfSource);
    case ExcerptLookup::Found:
      break;
  }
  return ResolvedSpan{located->location, std::move(excerpt->text)};
}

Result<std::optional<ResolvedSpan>, FrontEndError> resolve_span_location(
    TokenRange span, std::string_view text, const TokenSpanTable& table) {
  auto located = token_span_location(normalize_token_span(span, table.size()), table);
  if (!located) return Err(located.error());
  // Unlike the strict variant, a miss here is a success without a value.
  if (located->lookup != SpanLookup::Found) return std::optional<ResolvedSpan>();
  auto excerpt = span_excerpt(located->location, text);
  if (!excerpt) return Err(excerpt.error());
  ResolvedSpan resolved{located->location, std::nullopt};
  if (excerpt->lookup == ExcerptLookup::Found) resolved.excerpt = std::move(excerpt->text);
  return std::optional<ResolvedSpan>(std::move(resolved));
}

}  // namespace nuxo::ql
