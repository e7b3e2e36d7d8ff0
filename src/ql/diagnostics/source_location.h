#pragma once
// Where a diagnostic stands in the script: token spans (pairs of token
// indexes) resolved through the token-span table into a byte range with lines
// and columns, plus a short excerpt of the text it covers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ql/diagnostics/front_end_error.h"
#include "ql/lexer/token_range.h"
#include "ql/lexer/token_span.h"
#include "ql/lexer/token_span_table.h"
#include "types/result.h"

namespace nuxo::ql {

// A place in the script text, with the fields of a token's span. A location
// over several tokens is their union (see token_span_location).
using SourceLocation = TokenSpan;

// A location and, when it could be cut from the text, the excerpt it covers.
struct ResolvedSpan {
  SourceLocation location;
  std::optional<std::string> excerpt;

  friend bool operator==(const ResolvedSpan&, const ResolvedSpan&) = default;
};

inline constexpr std::size_t kExcerptMaxChars = 20;

// An empty span points at the token at its position (end + 1, at most
// `token_count`); at the end of the token list it stays empty.
TokenRange normalize_token_span(TokenRange span, std::size_t token_count);

enum class SpanLookup : std::uint8_t { Found, Empty, BeyondTable };

struct LocatedSpan {
  SpanLookup lookup = SpanLookup::Empty;
  SourceLocation location;  // meaningful when Found
};

// Looks a (normalized) span up: the union of its tokens' spans. A reversed
// span is the failure SpanHadNegativeLength.
[[nodiscard]] Result<LocatedSpan, FrontEndError> token_span_location(
    TokenRange span, const TokenSpanTable& table);

enum class ExcerptLookup : std::uint8_t { Found, Empty, OutsideText };

struct Excerpt {
  ExcerptLookup lookup = ExcerptLookup::Empty;
  std::string text;  // meaningful when Found
};

// The text a location covers, cut to its first 20 characters with "..."
// appended when it was longer. A reversed byte range is SpanHadNegativeLength.
[[nodiscard]] Result<Excerpt, FrontEndError> span_excerpt(const SourceLocation& location,
                                                          std::string_view text);

// Resolution of the spans of diagnostic records: every failure to locate or
// cut an excerpt is an internal failure; the result always has an excerpt.
[[nodiscard]] Result<ResolvedSpan, FrontEndError> resolve_span_location_strict(
    TokenRange span, std::string_view text, const TokenSpanTable& table);

// Resolution for parse failures and messages: an empty span or one beyond the
// table gives no location, a text that cannot be cut gives no excerpt; only
// the lookup routines' own failures are returned as errors.
[[nodiscard]] Result<std::optional<ResolvedSpan>, FrontEndError> resolve_span_location(
    TokenRange span, std::string_view text, const TokenSpanTable& table);

}  // namespace nuxo::ql
