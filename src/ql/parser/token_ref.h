#pragma once
// The grammar's only view of a token. Rules, matchers and predicates read
// tokens through TokenRef, never through the lexer's records, so the token
// layout can change without touching the grammar.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"
#include "ql/lexer/token.h"
#include "ql/lexer/token_list.h"
#include "ql/syntax/literal.h"

namespace nuxo::ql::parser {

// Numbered as the grammar numbers token classes.
enum class TokenClass : std::uint8_t { Identifier = 0, ReservedWord = 1, Punctuation = 2, Literal = 3 };

// The punctuation fields of a token: kind, the character written (arrow kinds
// only, else 0), and the group role and id that pair brackets.
struct PunctInfo {
  PunctKind kind{};
  char32_t source_char = 0;
  GroupRole role = GroupRole::None;
  std::uint32_t group_id = 0;
  friend bool operator==(const PunctInfo&, const PunctInfo&) = default;
};

// A literal value as the grammar sees it, numbered Bool 0, Null 1, String 2,
// Integer 3, Real 4. The lexer makes String, Integer and Real; Bool and Null
// come from the words TRUE, FALSE and NULL. The text of a String views the
// token list and lives as long as it.
using TokenLiteral = std::variant<bool, syntax::NullLiteral, std::string_view, syntax::IntegerLiteral, double>;

// Whitespace a token must (or must not) have beside it. The start and the end
// of the script count as whitespace; comments do not.
enum class Spacing : std::uint8_t { Any, Before, After, Around, NoneBefore, NoneAfter, NoneAround };

// A token of the list being parsed: the list and the token's index in it.
// Cheap to copy; valid while the token list lives.
class TokenRef {
 public:
  TokenRef(const TokenList& list, std::size_t index) : list_(&list), index_(index) {}

  // Index in the script's token list (not in a nested input).
  std::size_t index() const { return index_; }

  TokenClass token_class() const;
  bool ws_before() const { return token().ws_before(); }
  bool ws_after() const { return token().ws_after(); }
  bool spaced(Spacing spacing) const;

  bool is_identifier() const { return token().is_identifier(); }
  bool is_reserved_word() const { return token().is_reserved_word(); }
  bool is_name() const { return is_identifier() || is_reserved_word(); }
  bool is_keyword(KeywordId id) const { return token().is_keyword(id); }
  bool is_punct(PunctKind kind) const { return token().is_punct(kind); }

  std::optional<KeywordId> keyword() const {
    if (!is_reserved_word()) return std::nullopt;
    return token().keyword();
  }
  std::optional<PunctInfo> punct() const {
    const Token& t = token();
    if (!t.is_punct()) return std::nullopt;
    return PunctInfo{t.punct_kind(), t.punct_char(), t.group_role(), t.group_id()};
  }
  // The name of an identifier (unescaped, without backticks) or a reserved
  // word as written; empty for other tokens.
  std::string_view name_text() const;
  bool backtick_quoted() const;
  std::optional<TokenLiteral> literal() const;
  // The items of a list the lexer folded into this token, if it is one.
  const syntax::LiteralItems* literal_list() const {
    return token().is_literal_list() ? &list_->literal_list(index_) : nullptr;
  }

 private:
  const Token& token() const { return (*list_)[index_]; }

  const TokenList* list_;
  std::size_t index_;
};

// True when both are punctuation of one kind and, for the kinds that carry
// their character, the same character.
bool punct_kinds_equal(const PunctInfo& a, PunctKind kind, char32_t source_char);

}  // namespace nuxo::ql::parser
