#pragma once
// The tokens every grammar rule reads. Tokens own their texts; the location
// of token i is entry i of the token-span table built beside the list.

#include <cstdint>
#include <string>
#include <variant>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"
#include "ql/lexer/token_span.h"

namespace nuxo::ql {

struct IdentifierToken {
  std::string name;  // unescaped, without backticks when quoted
  bool quoted = false;
  friend bool operator==(const IdentifierToken&, const IdentifierToken&) = default;
};

struct ReservedWordToken {
  KeywordId id{};
  std::string text;  // as written in the source, e.g. "match"
  friend bool operator==(const ReservedWordToken&, const ReservedWordToken&) = default;
};

enum class GroupRole : std::uint8_t { None, Open, Close };

struct PunctToken {
  PunctKind kind{};
  GroupRole role = GroupRole::None;
  // Pairs an Open token with its Close token; meaningless for role None.
  std::uint32_t group_id = 0;
  // The source character for ArrowHeadLeft, ArrowHeadRight and ArrowLine;
  // 0 for every other kind, so equality of tokens compares it too.
  char32_t source_char = 0;
  friend bool operator==(const PunctToken&, const PunctToken&) = default;
};

enum class IntegerRadix : std::uint8_t { Hexadecimal, Decimal, Octal };

struct StringLiteral {
  std::string text;  // escapes decoded
  friend bool operator==(const StringLiteral&, const StringLiteral&) = default;
};

struct IntegerLiteral {
  std::int64_t value = 0;
  IntegerRadix radix = IntegerRadix::Decimal;
  friend bool operator==(const IntegerLiteral&, const IntegerLiteral&) = default;
};

struct FloatLiteral {
  double value = 0.0;
  friend bool operator==(const FloatLiteral&, const FloatLiteral&) = default;
};

using LiteralToken = std::variant<StringLiteral, IntegerLiteral, FloatLiteral>;

struct Token {
  std::variant<IdentifierToken, ReservedWordToken, PunctToken, LiteralToken> value;
  // Whitespace directly before / after the token; comments do not count. The
  // first token of the text has whitespace before, the last one after.
  bool ws_before = false;
  bool ws_after = false;

  const IdentifierToken* identifier() const { return std::get_if<IdentifierToken>(&value); }
  const ReservedWordToken* reserved_word() const { return std::get_if<ReservedWordToken>(&value); }
  const PunctToken* punct() const { return std::get_if<PunctToken>(&value); }
  const LiteralToken* literal() const { return std::get_if<LiteralToken>(&value); }

  bool is_keyword(KeywordId id) const {
    const ReservedWordToken* w = reserved_word();
    return w != nullptr && w->id == id;
  }
  bool is_punct(PunctKind kind) const {
    const PunctToken* p = punct();
    return p != nullptr && p->kind == kind;
  }

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace nuxo::ql
