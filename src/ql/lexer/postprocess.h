#pragma once
// Turns raw lexemes into the token list (which answers the token-span table)
// and the lexical and bracket-group diagnostics, in one pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/lexer/lexer.h"
#include "ql/lexer/lexical_diagnostic.h"
#include "ql/lexer/raw_lexeme.h"
#include "ql/lexer/text_cursor.h"
#include "ql/lexer/token_list.h"
#include "types/result.h"

namespace nuxo::ql {

// Broken invariants of the post-processing (never a fault of the script).
// The names match the front end's internal error codes one to one.
enum class PostprocessError : std::uint8_t {
  RealRegularDecimalParseError,
  RealExponentDecimalParseError,
  SpanHadNegativeLength,
  SpanHadNonPositiveLength,
  PunctGroupIdOverflow,
  GroupTokenLookupFailed,
  TokenSpanLookupFailed,
  FailedToMapPunctToGroupEndDelimiter,
};

std::string_view postprocess_error_name(PostprocessError e);

// A script yields at most this many diagnostics, the first ones in order;
// the others are counted. No report shows more, and a hostile script of
// millions of errors costs no more memory than its tokens.
inline constexpr std::size_t kMaxKeptDiagnostics = 100;

// The script lexed cleanly. Group diagnostics (unclosed openers, closers
// without opener) may still be present; the script must not be parsed then.
// The token list refers into the script text, which must outlive it.
struct TokenResult {
  TokenList tokens;
  std::vector<LexicalDiagnostic> group_diagnostics;
  std::size_t omitted_diagnostics = 0;  // group diagnostics past the first kMaxKeptDiagnostics
};

// The script has lexical diagnostics: those first, in source order, then the
// group diagnostics; the first kMaxKeptDiagnostics of them.
struct LexicalDiagnosticsResult {
  std::vector<LexicalDiagnostic> diagnostics;
  std::size_t omitted_diagnostics = 0;  // found past the first kMaxKeptDiagnostics
};

using PostprocessOutput = std::variant<TokenResult, LexicalDiagnosticsResult>;

// Whether a long list literal of literal items is folded into one token.
// With LiteralLists, "[" item ("," item)* "]" of at least
// syntax::LiteralItems::kMinItems items, each a number, a string, TRUE,
// FALSE or NULL, a number optionally after "-", with only whitespace
// between, becomes one LiteralList token over its bytes holding the items
// (the list's items located at that token). Any other bracket, and a list
// whose items would give a lexical diagnostic, lexes as without folding.
enum class ListFolding : std::uint8_t { Off, LiteralLists };

// REQUIRES: `lexemes` are the lexer's output for `text`.
Result<PostprocessOutput, PostprocessError> postprocess_tokens(std::span<const RawLexeme> lexemes,
                                                               std::string_view text,
                                                               ListFolding folding = ListFolding::Off);

// Why tokenize gave no output: the text cannot be lexed (not UTF-8, or
// longer than kMaxScriptBytes), or post-processing broke an invariant.
using TokenizeError = std::variant<LexingError, PostprocessError>;

// Lexes `text` and post-processes each lexeme as it is cut, keeping none of
// them: the result of postprocess_tokens over Lexer::run(text) without the
// lexeme table.
Result<PostprocessOutput, TokenizeError> tokenize(std::string_view text, ListFolding folding = ListFolding::Off);

}  // namespace nuxo::ql
