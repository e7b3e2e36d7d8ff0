/*
 * Classifies one token at a time and returns the part of it the grammar asked for, or nullopt when
 * the token is of another sort. The selectors read the token through TokenRef's optional accessors
 * for keywords, punctuation and literals, each of which is empty for tokens of the other classes.
 * Nothing is stored between calls, and returned string views point into the token list.
 * StopSet::contains and token_unless turn the question round for skipping: they say whether a
 * token ends the skip.
 */
#include "ql/parser/token_predicates.h"

namespace nuxo::ql::parser {

std::optional<KeywordId> select_kw(TokenRef t, const KeywordSet& words, Spacing spacing) {
  const std::optional<KeywordId> id = t.keyword();
  // The empty id is ruled out first because the set lookup dereferences it.
  if (!id || !words.contains(*id) || !t.spaced(spacing)) return std::nullopt;
  return id;
}

std::optional<syntax::SortDirection> select_sort_direction(TokenRef t) {
  const std::optional<KeywordId> id = t.keyword();
  if (!id) return std::nullopt;
  switch (*id) {
    case KeywordId::Asc:
    case KeywordId::Ascending:
      return syntax::SortDirection::Ascending;
    case KeywordId::Desc:
    case KeywordId::Descending:
      return syntax::SortDirection::Descending;
    default:
      return std::nullopt;
  }
}

std::optional<syntax::QuantifierKind> select_list_quantifier(TokenRef t) {
  const std::optional<KeywordId> id = t.keyword();
  if (!id) return std::nullopt;
  switch (*id) {
    case KeywordId::All: return syntax::QuantifierKind::All;
    case KeywordId::Any: return syntax::QuantifierKind::Any;
    case KeywordId::None: return syntax::QuantifierKind::None;
    case KeywordId::Single: return syntax::QuantifierKind::Single;
    default: return std::nullopt;
  }
}

std::optional<PunctInfo> select_punct_of_kind(TokenRef t, PunctKind kind, char32_t source_char) {
  std::optional<PunctInfo> p = t.punct();
  // For a kind that carries its character, the default source_char of 0 does not act as a
  // wildcard: the characters must be equal, so a caller asking for an arrow kind passes the one it
  // wants.
  if (!p || !punct_kinds_equal(*p, kind, source_char)) return std::nullopt;
  return p;
}

std::optional<std::uint64_t> select_integer_literal(TokenRef t) {
  const std::optional<TokenLiteral> l = t.literal();
  if (const auto* i = l ? std::get_if<syntax::IntegerLiteral>(&*l) : nullptr) return i->value;
  return std::nullopt;
}

std::optional<std::string_view> select_identifier_text(TokenRef t) {
  if (!t.is_identifier()) return std::nullopt;
  return t.name_text();
}

std::optional<std::string_view> select_name_text(TokenRef t) {
  if (!t.is_name()) return std::nullopt;
  return t.name_text();
}

std::optional<TokenLiteral> select_literal_or_bool_null(TokenRef t) {
  if (std::optional<TokenLiteral> l = t.literal()) return l;
  const std::optional<KeywordId> id = t.keyword();
  if (!id) return std::nullopt;
  switch (*id) {
    case KeywordId::True: return TokenLiteral(true);
    case KeywordId::False: return TokenLiteral(false);
    case KeywordId::Null: return TokenLiteral(syntax::NullLiteral{});
    default: return std::nullopt;
  }
}

std::optional<ConstantValue> select_string_int_or_bool(TokenRef t) {
  if (const std::optional<TokenLiteral> l = t.literal()) {
    if (const auto* s = std::get_if<std::string_view>(&*l)) return ConstantValue(*s);
    if (const auto* i = std::get_if<syntax::IntegerLiteral>(&*l)) return ConstantValue(i->value);
    // A float literal or a folded value of another type ends here; a literal token cannot also be
    // a keyword.
    return std::nullopt;
  }
  const std::optional<KeywordId> id = t.keyword();
  if (!id) return std::nullopt;
  switch (*id) {
    case KeywordId::True: return ConstantValue(true);
    case KeywordId::False: return ConstantValue(false);
    // NULL is refused here, unlike in select_literal_or_bool_null.
    default: return std::nullopt;
  }
}

std::optional<IdentStringOrInteger> select_ident_string_or_int(TokenRef t) {
  using Form = IdentStringOrInteger::Form;
  // The field a form does not use is left empty or 0, so the defaulted comparison depends only on
  // the form and its own field. Reserved words are not accepted as text here.
  if (t.is_identifier()) return IdentStringOrInteger{Form::Identifier, t.name_text(), 0};
  const std::optional<TokenLiteral> l = t.literal();
  if (!l) return std::nullopt;
  if (const auto* i = std::get_if<syntax::IntegerLiteral>(&*l)) return IdentStringOrInteger{Form::Integer, {}, i->value};
  if (const auto* s = std::get_if<std::string_view>(&*l)) return IdentStringOrInteger{Form::String, *s, 0};
  return std::nullopt;
}

std::optional<NameOrInteger> select_name_or_integer_text(TokenRef t) {
  if (t.is_name()) return NameOrInteger(t.name_text());
  const std::optional<TokenLiteral> l = t.literal();
  const auto* i = l ? std::get_if<syntax::IntegerLiteral>(&*l) : nullptr;
  // Other radices are refused because only the value is kept: a hexadecimal literal worth 16 would
  // be rendered as "16" by name_or_integer_text, which is not how it was written.
  if (i == nullptr || i->radix != IntegerRadix::Decimal) return std::nullopt;
  return NameOrInteger(i->value);
}

std::string name_or_integer_text(const NameOrInteger& value) {
  if (const auto* name = std::get_if<std::string_view>(&value)) return std::string(*name);
  return std::to_string(std::get<std::uint64_t>(value));
}

bool StopSet::contains(TokenRef t) const {
  if (const std::optional<KeywordId> id = t.keyword()) return words_.contains(*id);
  // Bit k of the mask stands for the punctuation kind numbered k, so kinds must be numbered below
  // 64 for the shift to be defined. Identifiers and literals fall through to false and never end a
  // skip.
  if (const std::optional<PunctInfo> p = t.punct()) return (puncts_ >> static_cast<unsigned>(p->kind)) & 1u;
  return false;
}

std::optional<TokenRef> token_unless(TokenRef t, const StopSet& stop) {
  if (stop.contains(t)) return std::nullopt;
  return t;
}

}  // namespace nuxo::ql::parser
