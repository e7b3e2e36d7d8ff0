#pragma once
// Lexemes as the lexer cuts them, before post-processing turns them into
// tokens. Every byte of the text belongs to exactly one lexeme. Texts and
// parts are views into the script text and live only as long as it does.

#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/lexer/punct_kind.h"

namespace nuxo::ql {

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

struct StringPart {
  enum class Kind : unsigned char { Text, SimpleEscape, UnicodeEscape };
  Kind kind = Kind::Text;
  ByteSpan span;  // escapes include their backslash
  // Text: the run itself; SimpleEscape: the character after the backslash;
  // UnicodeEscape: the 4 or 8 hexadecimal digits.
  std::string_view text;
};

struct QuotedIdentifierPart {
  bool escaped_backtick = false;  // a doubled backtick standing for one
  ByteSpan span;
  std::string_view text;  // the run, or the two backticks
};

namespace lexeme {

struct ExponentDecimal { std::string_view text; };
struct RegularDecimal { std::string_view text; };
struct DecimalInteger { std::string_view digits; };
struct HexInteger { std::string_view digits; };  // after "0x"
struct OctalInteger { std::string_view digits; };  // after "0o"
struct String {
  char quote = '"';
  std::vector<StringPart> parts;
  bool unterminated = false;
};
struct PlainIdentifier { std::string_view text; };
struct QuotedIdentifier {
  std::vector<QuotedIdentifierPart> parts;
  bool unterminated = false;
};
struct RangeDots {};
struct Punct {
  PunctKind kind{};
  char32_t source_char = 0;  // set for the arrow kinds only
};
struct Comment {
  bool block = false;
  bool unterminated = false;  // block comments only
};
struct Whitespace {};
struct Unsupported { char32_t character = 0; };

}  // namespace lexeme

struct RawLexeme {
  ByteSpan span;
  std::variant<lexeme::ExponentDecimal, lexeme::RegularDecimal, lexeme::DecimalInteger, lexeme::HexInteger,
               lexeme::OctalInteger, lexeme::String, lexeme::PlainIdentifier, lexeme::QuotedIdentifier,
               lexeme::RangeDots, lexeme::Punct, lexeme::Comment, lexeme::Whitespace, lexeme::Unsupported>
      kind;
};

}  // namespace nuxo::ql
