/*
 * Recognises the unreserved statement words by reading an ordinary identifier and comparing its
 * upper-cased text with a table.
 */
#include "ql/parser/extension_words.h"

#include <array>

#include "ql/unicode/case_mapping.h"

namespace nuxo::ql::parser {
namespace {

// Indexed by the value of ExtensionWord, so the order here must follow its enumerators.
constexpr std::array<std::string_view, 6> kWords = {"EXPLAIN", "ANALYZE", "PRAGMA", "SHAPE", "VACUUM", "MIGRATE"};

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view extension_word_text(ExtensionWord word) { return kWords[static_cast<std::size_t>(word)]; }

bool is_extension_word(std::string_view text, ExtensionWord word) {
  const std::string_view expected = extension_word_text(word);
  // Letters outside ASCII can still upper-case into it: U+017F becomes S, so SHAPE spelled with it
  // matches here, while the byte loop below would refuse it.
  if (!is_ascii(text)) return unicode::to_upper_full(text) == expected;
  if (text.size() != expected.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != expected[i]) return false;
  }
  return true;
}

std::optional<NameRef> expect_extension_word(Parser& p, ExtensionWord word) {
  const Parser::Mark start = p.mark();
  std::optional<NameRef> name = expect_identifier(p);
  if (!name || is_extension_word(name->text, word)) return name;
  // Gives the identifier back, so that another rule can still read it as a name.
  p.rewind(start);
  p.errors().add_alternative_error(
      start.pos, pseudo_kind_error(TokenPseudoKind::ident_as_keyword(extension_word_text(word)), name->span));
  return std::nullopt;
}

}  // namespace nuxo::ql::parser
