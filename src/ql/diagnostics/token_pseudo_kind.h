#pragma once
// Token patterns that the compliant grammar names when it records what it
// expected; their display forms are the "expected" text of a parse failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "ql/lexer/punct_kind.h"

namespace nuxo::ql {

struct TokenPseudoKind {
  enum class Kind : std::uint8_t {
    Punct,
    GroupEndDelimiter,
    SymbolicNameString,
    Parameter,
    Quantifier,
    Dash,
    ArrowHeadLeft,
    ArrowHeadRight,
    EmptyNodePattern,
    TypeAtomLeaf,
    TypeAtomAnyLeaf,
    IfNotExists,
    IfExists,
    OrReplace,
    IdentAsKeyword,
    PragmaValue,
  };

  Kind kind = Kind::Punct;
  PunctKind punct{};           // Punct, GroupEndDelimiter
  char32_t source_char = 0;    // Punct of the kinds that carry their character
  std::uint32_t group_id = 0;  // GroupEndDelimiter
  std::string_view word{};     // IdentAsKeyword; a static text ("EXPLAIN")

  static TokenPseudoKind of_punct(PunctKind p, char32_t ch = 0) {
    return {.kind = Kind::Punct, .punct = p, .source_char = ch};
  }
  static TokenPseudoKind group_end(PunctKind p, std::uint32_t id) {
    return {.kind = Kind::GroupEndDelimiter, .punct = p, .group_id = id};
  }
  static TokenPseudoKind ident_as_keyword(std::string_view w) {
    return {.kind = Kind::IdentAsKeyword, .word = w};
  }
  static TokenPseudoKind plain(Kind k) { return {.kind = k}; }

  friend bool operator==(const TokenPseudoKind&, const TokenPseudoKind&) = default;
};

// "Punct(Comma)", "Punct(ArrowLine('\u{ad}'))", "GroupEndDelimiter(RParen, 3)",
// "IdentAsKeyword(\"EXPLAIN\")", or the kind's name.
std::string token_pseudo_kind_display(const TokenPseudoKind& kind);

}  // namespace nuxo::ql
