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

class Lexer {
 public:
  // The lexemes of `text` in source order. They refer into `text`, which must
  // outlive them.
  Result<std::vector<RawLexeme>, LexingError> run(std::string_view text) const;
};

Lexer build_lexer();

}  // namespace nuxo::ql
