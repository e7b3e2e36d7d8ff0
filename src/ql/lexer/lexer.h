#pragma once
// The lexer cuts a script into raw lexemes. It accepts every valid UTF-8
// text: characters the language does not know become Unsupported lexemes,
// which post-processing reports. Its only failure is text that is not UTF-8.
//
// A Lexer holds no state between runs and may be kept per thread.

#include <cstddef>
#include <string_view>
#include <vector>

#include "ql/lexer/raw_lexeme.h"
#include "types/result.h"

namespace nuxo::ql {

struct LexingError {
  std::size_t byte_offset = 0;  // first byte that is not valid UTF-8
};

// The lexemes of a text one at a time, for consumers that need only the
// current one and the next. Lexemes refer into the text, which must outlive
// them. Obtained from Lexer::stream, which checks the text first.
class LexemeStream {
 public:
  // Overwrites `out` with the next lexeme; false once the text is used up.
  bool next(RawLexeme& out);

  std::string_view text() const { return text_; }

 private:
  friend class Lexer;
  explicit LexemeStream(std::string_view text) : text_(text) {}

  std::string_view text_;
  std::size_t pos_ = 0;
};

class Lexer {
 public:
  // The lexemes of `text` in source order. They refer into `text`, which must
  // outlive them.
  Result<std::vector<RawLexeme>, LexingError> run(std::string_view text) const;

  // The same lexemes as run() yields, cut on demand.
  Result<LexemeStream, LexingError> stream(std::string_view text) const;
};

Lexer build_lexer();

// A generous estimate of the number of tokens in `text`, from one cheap pass
// over its bytes, for sizing token tables. Usually above the true count; it
// falls short only where a token starts right after a letter or digit with
// no break, as in "0123" (two integers) or "1e" (integer, identifier).
std::size_t estimate_token_count(std::string_view text);

}  // namespace nuxo::ql
