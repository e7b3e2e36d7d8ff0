#pragma once
// Decisions on one token: predicates (yes or no), keyword selectors (which of
// a set of reserved words), kind and value selectors (what the token stands
// for), and the stop sets that end the diagnostic parser's skipping. None of
// them fails or records anything; the step that asks records the refusal.
//
// A keyword test is true only for a reserved-word token with that id (a word
// between backticks is an identifier); whitespace counts only where a
// Spacing is given.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"
#include "ql/parser/token_ref.h"
#include "ql/syntax/atom.h"
#include "ql/syntax/projection.h"

namespace nuxo::ql::parser {

inline bool is_kw(TokenRef t, KeywordId id, Spacing spacing = Spacing::Any) {
  return t.is_keyword(id) && t.spaced(spacing);
}

inline bool is_punct(TokenRef t, PunctKind kind, Spacing spacing = Spacing::Any) {
  return t.is_punct(kind) && t.spaced(spacing);
}

// A set of reserved words.
class KeywordSet {
 public:
  constexpr KeywordSet(std::initializer_list<KeywordId> ids) {
    for (KeywordId id : ids) bits_[index(id) / 64] |= std::uint64_t{1} << (index(id) % 64);
  }
  constexpr bool contains(KeywordId id) const { return (bits_[index(id) / 64] >> (index(id) % 64)) & 1u; }

 private:
  static constexpr std::size_t index(KeywordId id) { return static_cast<std::size_t>(id); }
  std::array<std::uint64_t, (kKeywordCount + 63) / 64> bits_{};
};

// The twelve words that open a clause.
inline constexpr KeywordSet kClauseKeywords{
    KeywordId::Call,     KeywordId::Create, KeywordId::Delete, KeywordId::Detach,
    KeywordId::Match,    KeywordId::Merge,  KeywordId::Optional, KeywordId::Remove,
    KeywordId::Return,   KeywordId::Set,    KeywordId::Unwind, KeywordId::With};
inline constexpr KeywordSet kClauseKeywordsExceptCreate{
    KeywordId::Call,   KeywordId::Delete, KeywordId::Detach, KeywordId::Match,  KeywordId::Merge, KeywordId::Optional,
    KeywordId::Remove, KeywordId::Return, KeywordId::Set,    KeywordId::Unwind, KeywordId::With};
inline constexpr KeywordSet kOrderSkipLimit{KeywordId::Order, KeywordId::Skip, KeywordId::Limit};
inline constexpr KeywordSet kSortDirectionKeywords{KeywordId::Asc, KeywordId::Ascending, KeywordId::Desc,
                                                   KeywordId::Descending};
inline constexpr KeywordSet kListQuantifierKeywords{KeywordId::All, KeywordId::Any, KeywordId::None,
                                                    KeywordId::Single};
inline constexpr KeywordSet kMatchOrCreate{KeywordId::Match, KeywordId::Create};

// The token's keyword id when it is one of `words` and has the spacing.
std::optional<KeywordId> select_kw(TokenRef t, const KeywordSet& words, Spacing spacing = Spacing::Any);

// ASC and ASCENDING ascending; DESC and DESCENDING descending.
std::optional<syntax::SortDirection> select_sort_direction(TokenRef t);
// ALL, ANY, NONE, SINGLE.
std::optional<syntax::QuantifierKind> select_list_quantifier(TokenRef t);

// A punctuation token of `kind` (and, for the arrow kinds, `source_char`).
std::optional<PunctInfo> select_punct_of_kind(TokenRef t, PunctKind kind, char32_t source_char = 0);

// An integer literal of any radix: its magnitude, which may exceed the
// largest signed 64-bit value (the analyzer decides on those).
std::optional<std::uint64_t> select_integer_literal(TokenRef t);

// Texts view the token list and live as long as it.
std::optional<std::string_view> select_identifier_text(TokenRef t);
// An identifier or any reserved word, as written.
std::optional<std::string_view> select_name_text(TokenRef t);

// A literal's value; TRUE and FALSE as Bool, NULL as Null.
std::optional<TokenLiteral> select_literal_or_bool_null(TokenRef t);

// String 0, Integer 1, Boolean 2.
using ConstantValue = std::variant<std::string_view, std::uint64_t, bool>;  // an integer's magnitude
// A string or integer literal (any radix), TRUE or FALSE.
std::optional<ConstantValue> select_string_int_or_bool(TokenRef t);

// An identifier's text, an integer literal (any radix) or a string literal's
// text, in this order of forms.
struct IdentStringOrInteger {
  enum class Form : std::uint8_t { Identifier = 0, Integer = 1, String = 2 };
  Form form = Form::Identifier;
  std::string_view text;    // Identifier, String
  std::uint64_t integer = 0;  // Integer: the magnitude
  friend bool operator==(const IdentStringOrInteger&, const IdentStringOrInteger&) = default;
};
std::optional<IdentStringOrInteger> select_ident_string_or_int(TokenRef t);

// A name as written, or an integer written in decimal by its value.
using NameOrInteger = std::variant<std::string_view, std::uint64_t>;
std::optional<NameOrInteger> select_name_or_integer_text(TokenRef t);
// The name, or the value as decimal digits.
std::string name_or_integer_text(const NameOrInteger& value);

// Tokens that end a skip: reserved words and punctuation kinds.
class StopSet {
 public:
  constexpr StopSet(KeywordSet words, std::initializer_list<PunctKind> puncts) : words_(words) {
    for (PunctKind k : puncts) puncts_ |= std::uint64_t{1} << static_cast<unsigned>(k);
  }
  bool contains(TokenRef t) const;

 private:
  KeywordSet words_;
  std::uint64_t puncts_ = 0;
};

inline constexpr StopSet kStopOrderSkipLimit{kOrderSkipLimit, {}};
inline constexpr StopSet kStopAs{{KeywordId::As}, {}};
inline constexpr StopSet kStopComma{{}, {PunctKind::Comma}};
inline constexpr StopSet kStopSortDirection{kSortDirectionKeywords, {}};
inline constexpr StopSet kStopColon{{}, {PunctKind::Colon}};
inline constexpr StopSet kStopYield{{KeywordId::Yield}, {}};
inline constexpr StopSet kStopWhere{{KeywordId::Where}, {}};
inline constexpr StopSet kStopClauseKeywords{kClauseKeywords, {}};
inline constexpr StopSet kStopDot{{}, {PunctKind::Dot}};
inline constexpr StopSet kStopUnion{{KeywordId::Union}, {}};
inline constexpr StopSet kStopSemiColon{{}, {PunctKind::SemiColon}};

// The token itself unless it is in `stop`.
std::optional<TokenRef> token_unless(TokenRef t, const StopSet& stop);

}  // namespace nuxo::ql::parser
