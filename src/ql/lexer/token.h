#pragma once
// The tokens every grammar rule reads: one 32-byte record per token. Texts are
// not held by the record: identifier names and string values refer into the
// script or into the decoded-text buffer of the TokenList that owns the
// token, and are read through it. A token knows where it starts; the rest of
// its location (end line and column, display width) is computed on demand
// (TokenList::span).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"

namespace nuxo::ql {

// Offsets and lengths are 32-bit: the lexer refuses longer scripts.
inline constexpr std::size_t kMaxScriptBytes = std::numeric_limits<std::uint32_t>::max();

enum class TokenKind : std::uint8_t { Identifier, ReservedWord, Punct, StringLiteral, IntegerLiteral, FloatLiteral };

enum class GroupRole : std::uint8_t { None, Open, Close };

enum class IntegerRadix : std::uint8_t { Hexadecimal, Decimal, Octal };

// The bytes a token covers (end exclusive) and the line and display column of
// its first byte, counted from 0.
struct TokenPosition {
  std::uint32_t byte_start = 0;
  std::uint32_t byte_end = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const TokenPosition&, const TokenPosition&) = default;
};

// A text of a token: a slice of the script, or of the token list's buffer of
// decoded texts (names with doubled backticks, strings with escapes).
struct TokenText {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool decoded = false;
  friend bool operator==(const TokenText&, const TokenText&) = default;
};

class Token {
 public:
  Token() = default;

  static Token identifier(TokenPosition at, TokenText name, bool quoted);
  static Token reserved_word(TokenPosition at, KeywordId id);
  // `source_char` is the character written for the arrow kinds, else 0.
  static Token punct(TokenPosition at, PunctKind kind, char32_t source_char);
  static Token string_literal(TokenPosition at, TokenText value);
  // The magnitude: a minus sign is never part of the literal.
  static Token integer_literal(TokenPosition at, std::uint64_t magnitude, IntegerRadix radix);
  static Token float_literal(TokenPosition at, double value);

  TokenKind kind() const { return kind_; }
  bool is_identifier() const { return kind_ == TokenKind::Identifier; }
  bool is_reserved_word() const { return kind_ == TokenKind::ReservedWord; }
  bool is_punct() const { return kind_ == TokenKind::Punct; }
  bool is_literal() const { return kind_ >= TokenKind::StringLiteral; }
  bool is_keyword(KeywordId id) const { return kind_ == TokenKind::ReservedWord && keyword_ == id; }
  bool is_punct(PunctKind kind) const { return kind_ == TokenKind::Punct && punct_kind() == kind; }

  // Whitespace directly before / after the token; comments do not count. The
  // first token of the text has whitespace before, the last one after.
  bool ws_before() const { return (flags_ & kWsBefore) != 0; }
  bool ws_after() const { return (flags_ & kWsAfter) != 0; }
  void set_whitespace(bool before, bool after);

  // REQUIRES: is_reserved_word().
  KeywordId keyword() const { return keyword_; }

  // REQUIRES: is_punct().
  PunctKind punct_kind() const { return static_cast<PunctKind>(detail_); }
  GroupRole group_role() const { return role_; }
  // Pairs an Open token with its Close token; meaningless for role None.
  std::uint32_t group_id() const { return static_cast<std::uint32_t>(payload_); }
  // The source character of ArrowHeadLeft, ArrowHeadRight and ArrowLine; 0
  // for every other kind, so token equality compares it too.
  char32_t punct_char() const { return static_cast<char32_t>(payload_ >> 32); }
  void set_group(GroupRole role, std::uint32_t id);

  // REQUIRES: is_identifier(). The name is read through the token list.
  bool quoted() const { return (flags_ & kQuoted) != 0; }

  // REQUIRES: kind() is IntegerLiteral.
  std::uint64_t integer_value() const { return payload_; }
  IntegerRadix integer_radix() const { return static_cast<IntegerRadix>(detail_); }

  // REQUIRES: kind() is FloatLiteral.
  double float_value() const { return std::bit_cast<double>(payload_); }

  // REQUIRES: is_identifier() or kind() is StringLiteral.
  TokenText text() const;

  const TokenPosition& position() const { return at_; }
  std::uint32_t byte_start() const { return at_.byte_start; }
  std::uint32_t byte_end() const { return at_.byte_end; }
  std::uint32_t line() const { return at_.line; }
  std::uint32_t column() const { return at_.column; }

  friend bool operator==(const Token&, const Token&) = default;

 private:
  static constexpr std::uint8_t kWsBefore = 1;
  static constexpr std::uint8_t kWsAfter = 2;
  static constexpr std::uint8_t kQuoted = 4;
  static constexpr std::uint8_t kDecoded = 8;

  Token(TokenPosition at, TokenKind kind, std::uint64_t payload) : at_(at), payload_(payload), kind_(kind) {}
  static std::uint64_t pack(TokenText t) { return t.offset | (std::uint64_t{t.length} << 32); }

  TokenPosition at_;
  // By kind: the text (offset, length << 32); the group id and the source
  // character << 32; the integer; the bits of the double.
  std::uint64_t payload_ = 0;
  TokenKind kind_ = TokenKind::Identifier;
  std::uint8_t detail_ = 0;  // PunctKind or IntegerRadix
  GroupRole role_ = GroupRole::None;
  std::uint8_t flags_ = 0;
  KeywordId keyword_{};
};

static_assert(sizeof(Token) == 32);

inline Token Token::identifier(TokenPosition at, TokenText name, bool quoted) {
  Token t(at, TokenKind::Identifier, pack(name));
  t.flags_ = static_cast<std::uint8_t>((quoted ? kQuoted : 0) | (name.decoded ? kDecoded : 0));
  return t;
}

inline Token Token::reserved_word(TokenPosition at, KeywordId id) {
  Token t(at, TokenKind::ReservedWord, 0);
  t.keyword_ = id;
  return t;
}

inline Token Token::punct(TokenPosition at, PunctKind kind, char32_t source_char) {
  Token t(at, TokenKind::Punct, std::uint64_t{source_char} << 32);
  t.detail_ = static_cast<std::uint8_t>(kind);
  return t;
}

inline Token Token::string_literal(TokenPosition at, TokenText value) {
  Token t(at, TokenKind::StringLiteral, pack(value));
  t.flags_ = value.decoded ? kDecoded : 0;
  return t;
}

inline Token Token::integer_literal(TokenPosition at, std::uint64_t magnitude, IntegerRadix radix) {
  Token t(at, TokenKind::IntegerLiteral, magnitude);
  t.detail_ = static_cast<std::uint8_t>(radix);
  return t;
}

inline Token Token::float_literal(TokenPosition at, double value) {
  return Token(at, TokenKind::FloatLiteral, std::bit_cast<std::uint64_t>(value));
}

inline void Token::set_whitespace(bool before, bool after) {
  flags_ = static_cast<std::uint8_t>((flags_ & ~(kWsBefore | kWsAfter)) | (before ? kWsBefore : 0) |
                                     (after ? kWsAfter : 0));
}

inline void Token::set_group(GroupRole role, std::uint32_t id) {
  role_ = role;
  payload_ = (payload_ & ~std::uint64_t{0xFFFFFFFF}) | id;
}

inline TokenText Token::text() const {
  return {static_cast<std::uint32_t>(payload_), static_cast<std::uint32_t>(payload_ >> 32), (flags_ & kDecoded) != 0};
}

}  // namespace nuxo::ql
