#pragma once
// The lexer cuts a script into raw lexemes. It accepts every valid UTF-8
// text: characters the language does not know become Unsupported lexemes,
// which post-processing reports. Its only failure is text that is not UTF-8.
//
// A Lexer holds no state between runs and may be kept per thread. Texts
// longer than kMaxScriptBytes are refused: token records use 32-bit offsets.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ql/lexer/raw_lexeme.h"
#include "ql/lexer/token.h"
#include "types/result.h"

namespace nuxo::ql {

struct LexingError {
  enum class Reason : std::uint8_t { NotUtf8, TooLong };
  Reason reason = Reason::NotUtf8;
  // The first byte that cannot be lexed: the first one that is not valid
  // UTF-8, or the first one past kMaxScriptBytes.
  std::size_t byte_offset = 0;
};

// The lexemes of a text one at a time, for consumers that need only the
// current one and the next. Lexemes refer into the text, which must outlive
// them. Obtained from Lexer::stream, which checks the text first.
class LexemeStream {
 public:
  // Overwrites `out` with the next lexeme; false once the text is used up.
  bool next(RawLexeme& out);
  // Cuts on from `pos`. REQUIRES: `pos` starts a lexeme already yielded.
  void seek(std::size_t pos) { pos_ = pos; }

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

}  // namespace nuxo::ql
