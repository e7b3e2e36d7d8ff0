/*
 * Turns token predicates and selectors into parser steps. Each matcher hands the parser a test or
 * pick function; the parser shows it the token at the cursor, advances if it accepts and records
 * the refusal if not. The steps made of several matchers rely on a refused one leaving the cursor
 * in place.
 */
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

// A name-valued matcher over `pick`, spanned by the token it took.
template <class Pick>
std::optional<NameRef> expect_text(Parser& p, Pick pick) {
  // Read before the step, because a successful pick moves the cursor: a name taken at position 4
  // gets the span 4 to 5.
  const std::size_t at = p.pos();
  const std::optional<std::string_view> text = p.next_picked(pick);
  if (!text) return std::nullopt;
  return NameRef{*text, {at, at + 1}};
}

}  // namespace

std::optional<TokenRef> expect_punct(Parser& p, PunctKind kind, Spacing spacing) {
  return p.next_if([&](TokenRef t) { return is_punct(t, kind, spacing); });
}

std::optional<TokenRef> expect_kw(Parser& p, KeywordId id, Spacing spacing) {
  return p.next_if([&](TokenRef t) { return is_kw(t, id, spacing); });
}

std::optional<Checked> expect_kw_sequence(Parser& p, std::initializer_list<KeywordId> words) {
  for (KeywordId id : words) {
    // Words already taken are not given back. If the third is missing, the cursor stands two
    // tokens past the start, and a caller with another alternative must rewind.
    if (!expect_kw(p, id)) return std::nullopt;
  }
  return Checked{};
}

std::optional<TokenRef> expect_punct_either(Parser& p, PunctKind a, PunctKind b) {
  // One test covers both kinds, so a refusal records one error, not two.
  return p.next_if([&](TokenRef t) { return t.is_punct(a) || t.is_punct(b); });
}

std::optional<TokenRef> expect_kw_list_or_array(Parser& p) {
  // The second attempt needs no rewind, since a refused first one took nothing.
  if (auto t = expect_kw(p, KeywordId::List)) return t;
  return expect_kw(p, KeywordId::Array);
}

std::optional<TokenRef> expect_punct_bar_or_bar_colon(Parser& p) {
  if (auto t = expect_punct(p, PunctKind::Bar)) return t;
  return expect_punct(p, PunctKind::BarColon);
}

std::optional<PunctInfo> expect_any_punct(Parser& p) {
  return p.next_picked([](TokenRef t) { return t.punct(); });
}

std::optional<NameRef> expect_identifier(Parser& p) { return expect_text(p, select_identifier_text); }

std::optional<NameRef> expect_name(Parser& p) { return expect_text(p, select_name_text); }

std::optional<syntax::SortDirection> expect_sort_direction(Parser& p) { return p.next_picked(select_sort_direction); }

std::optional<ConstantValue> expect_string_int_or_bool(Parser& p) {
  return p.next_picked(select_string_int_or_bool);
}

std::optional<TokenLiteral> expect_literal_or_bool_null(Parser& p) {
  return p.next_picked(select_literal_or_bool_null);
}

std::optional<NameOrInteger> expect_name_or_integer_text(Parser& p) {
  return p.next_picked(select_name_or_integer_text);
}

std::optional<IdentStringOrInteger> expect_ident_string_or_int(Parser& p) {
  return p.next_picked(select_ident_string_or_int);
}

}  // namespace nuxo::ql::parser
