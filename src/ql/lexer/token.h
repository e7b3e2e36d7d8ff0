#pragma once
// The tokens every grammar rule reads: one 16-byte record per token. Texts are
// not held by the record: identifier names and string values refer into the
// script or into the decoded-text buffer of the TokenList that owns the
// token, and are read through it. A token knows the bytes it covers; its
// location in lines and columns is computed on demand (TokenList::span).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"

namespace nuxo::ql {

// Offsets and lengths are 32-bit: the lexer refuses longer scripts.
inline constexpr std::size_t kMaxScriptBytes = std::numeric_limits<std::uint32_t>::max();

// LiteralList: a long list literal of literal items, folded by the lexer into
// one token (TokenList::literal_list).
enum class TokenKind : std::uint8_t {
  Identifier,
  ReservedWord,
  Punct,
  StringLiteral,
  IntegerLiteral,
  FloatLiteral,
  LiteralList,
};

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

// A stored token: 16 bytes. What does not fit (integers above 32 bits, the
// bits of a double, a text that is not the token's own bytes) lives in side
// tables of the TokenList, which reads it back; so does the line and column
// of the token's start.
class Token {
 public:
  Token() = default;

  TokenKind kind() const { return kind_; }
  bool is_identifier() const { return kind_ == TokenKind::Identifier; }
  bool is_reserved_word() const { return kind_ == TokenKind::ReservedWord; }
  bool is_punct() const { return kind_ == TokenKind::Punct; }
  bool is_literal() const { return kind_ >= TokenKind::StringLiteral && kind_ <= TokenKind::FloatLiteral; }
  bool is_literal_list() const { return kind_ == TokenKind::LiteralList; }
  bool is_keyword(KeywordId id) const { return kind_ == TokenKind::ReservedWord && keyword() == id; }
  bool is_punct(PunctKind kind) const { return kind_ == TokenKind::Punct && punct_kind() == kind; }

  // Whitespace directly before / after the token; comments do not count. The
  // first token of the text has whitespace before, the last one after.
  bool ws_before() const { return (flags_ & kWsBefore) != 0; }
  bool ws_after() const { return (flags_ & kWsAfter) != 0; }
  void set_whitespace(bool before, bool after);

  // REQUIRES: is_reserved_word().
  KeywordId keyword() const { return static_cast<KeywordId>(payload_); }

  // REQUIRES: is_punct().
  PunctKind punct_kind() const { return static_cast<PunctKind>(detail_); }
  GroupRole group_role() const { return role_; }
  // Pairs an Open token with its Close token; meaningless for role None.
  std::uint32_t group_id() const { return role_ == GroupRole::None ? 0 : payload_; }
  // The source character of ArrowHeadLeft, ArrowHeadRight and ArrowLine; 0
  // for every other kind (brackets, the only grouped kinds, carry none).
  char32_t punct_char() const { return role_ == GroupRole::None ? static_cast<char32_t>(payload_) : 0; }
  void set_group(GroupRole role, std::uint32_t id);

  // REQUIRES: is_identifier(). The name is read through the token list.
  bool quoted() const { return (flags_ & kQuoted) != 0; }

  // REQUIRES: kind() is IntegerLiteral. The value is read through the list.
  IntegerRadix integer_radix() const { return static_cast<IntegerRadix>(detail_); }

  std::uint32_t byte_start() const { return byte_start_; }
  std::uint32_t byte_end() const { return byte_end_; }

  friend bool operator==(const Token&, const Token&) = default;

 private:
  friend class TokenList;
  friend struct LexedToken;

  static constexpr std::uint8_t kWsBefore = 1;
  static constexpr std::uint8_t kWsAfter = 2;
  static constexpr std::uint8_t kQuoted = 4;
  static constexpr std::uint8_t kTextWhole = 8;   // the text is the token's bytes
  static constexpr std::uint8_t kTextInner = 16;  // ... without the first and last byte
  static constexpr std::uint8_t kSide = 32;       // payload_ indexes a side table

  Token(TokenPosition at, TokenKind kind, std::uint32_t payload)
      : byte_start_(at.byte_start), byte_end_(at.byte_end), payload_(payload), kind_(kind) {}

  std::uint32_t byte_start_ = 0;
  std::uint32_t byte_end_ = 0;
  // By kind: the keyword; the group id (grouped) or source character; the
  // integer when it fits, else (kSide) a side-table index; the side-table
  // index of a double; a text not read from the bytes (kSide); the index of
  // a folded list.
  std::uint32_t payload_ = 0;
  TokenKind kind_ = TokenKind::Identifier;
  std::uint8_t detail_ = 0;  // PunctKind or IntegerRadix
  GroupRole role_ = GroupRole::None;
  std::uint8_t flags_ = 0;
};

static_assert(sizeof(Token) == 16);

// A token as the lexer makes it, with its full values and its position;
// TokenList::push_back packs it into a Token and the list's side tables.
struct LexedToken {
  static LexedToken identifier(TokenPosition at, TokenText name, bool quoted);
  static LexedToken reserved_word(TokenPosition at, KeywordId id);
  // `source_char` is the character written for the arrow kinds, else 0.
  static LexedToken punct(TokenPosition at, PunctKind kind, char32_t source_char);
  static LexedToken string_literal(TokenPosition at, TokenText value);
  // The magnitude: a minus sign is never part of the literal.
  static LexedToken integer_literal(TokenPosition at, std::uint64_t magnitude, IntegerRadix radix);
  static LexedToken float_literal(TokenPosition at, double value);

  void set_whitespace(bool before, bool after) { head.set_whitespace(before, after); }

  Token head;
  TokenPosition at;
  std::uint64_t value = 0;  // integer magnitude or bits of the double
  TokenText text;           // identifiers and strings
};

inline LexedToken LexedToken::identifier(TokenPosition at, TokenText name, bool quoted) {
  LexedToken t{Token(at, TokenKind::Identifier, 0), at, 0, name};
  if (quoted) t.head.flags_ = Token::kQuoted;
  return t;
}

inline LexedToken LexedToken::reserved_word(TokenPosition at, KeywordId id) {
  return {Token(at, TokenKind::ReservedWord, static_cast<std::uint32_t>(id)), at, 0, {}};
}

inline LexedToken LexedToken::punct(TokenPosition at, PunctKind kind, char32_t source_char) {
  LexedToken t{Token(at, TokenKind::Punct, static_cast<std::uint32_t>(source_char)), at, 0, {}};
  t.head.detail_ = static_cast<std::uint8_t>(kind);
  return t;
}

inline LexedToken LexedToken::string_literal(TokenPosition at, TokenText value) {
  return {Token(at, TokenKind::StringLiteral, 0), at, 0, value};
}

inline LexedToken LexedToken::integer_literal(TokenPosition at, std::uint64_t magnitude, IntegerRadix radix) {
  LexedToken t{Token(at, TokenKind::IntegerLiteral, 0), at, magnitude, {}};
  t.head.detail_ = static_cast<std::uint8_t>(radix);
  return t;
}

inline LexedToken LexedToken::float_literal(TokenPosition at, double value) {
  return {Token(at, TokenKind::FloatLiteral, 0), at, std::bit_cast<std::uint64_t>(value), {}};
}

inline void Token::set_whitespace(bool before, bool after) {
  flags_ = static_cast<std::uint8_t>((flags_ & ~(kWsBefore | kWsAfter)) | (before ? kWsBefore : 0) |
                                     (after ? kWsAfter : 0));
}

inline void Token::set_group(GroupRole role, std::uint32_t id) {
  role_ = role;
  payload_ = id;
}

}  // namespace nuxo::ql
