/*
 * Answers the grammar's questions about a token by switching on its kind and fetching the matching
 * value from the token list by index. Text results are views into that list.
 */
#include "ql/parser/token_ref.h"

namespace nuxo::ql::parser {

TokenClass TokenRef::token_class() const {
  switch (token().kind()) {
    case TokenKind::Identifier: return TokenClass::Identifier;
    case TokenKind::ReservedWord: return TokenClass::ReservedWord;
    case TokenKind::Punct: return TokenClass::Punctuation;
    case TokenKind::StringLiteral:
    case TokenKind::IntegerLiteral:
    case TokenKind::FloatLiteral:
    case TokenKind::LiteralList:
      return TokenClass::Literal;
  }
  // Reached only by a kind value that has no case above.
  return TokenClass::Literal;
}

bool TokenRef::spaced(Spacing spacing) const {
  switch (spacing) {
    case Spacing::Any: return true;
    case Spacing::Before: return ws_before();
    case Spacing::After: return ws_after();
    case Spacing::Around: return ws_before() && ws_after();
    case Spacing::NoneBefore: return !ws_before();
    case Spacing::NoneAfter: return !ws_after();
    // Not the negation of Around: with whitespace on one side only, both are false.
    case Spacing::NoneAround: return !ws_before() && !ws_after();
  }
  return false;
}

std::string_view TokenRef::name_text() const {
  if (is_identifier()) return list_->identifier_name(index_);
  // Keeps the spelling of the source, so a keyword used as a name retains its letter case.
  if (is_reserved_word()) return list_->written(index_);
  return {};
}

bool TokenRef::backtick_quoted() const { return is_identifier() && token().quoted(); }

std::optional<TokenLiteral> TokenRef::literal() const {
  const Token& t = token();
  switch (t.kind()) {
    case TokenKind::StringLiteral: return TokenLiteral(list_->string_value(index_));
    case TokenKind::IntegerLiteral:
      return TokenLiteral(syntax::IntegerLiteral{list_->integer_value(index_), t.integer_radix()});
    case TokenKind::FloatLiteral: return TokenLiteral(list_->float_value(index_));
    case TokenKind::Identifier:
    case TokenKind::ReservedWord:
    case TokenKind::Punct:
    // A folded list has class Literal but no single value; its items are read through
    // literal_list().
    case TokenKind::LiteralList:
      return std::nullopt;
  }
  return std::nullopt;
}

bool punct_kinds_equal(const PunctInfo& a, PunctKind kind, char32_t source_char) {
  // The character is ignored for kinds that do not carry one, whatever the caller passed.
  return a.kind == kind && (!punct_carries_char(kind) || a.source_char == source_char);
}

}  // namespace nuxo::ql::parser
