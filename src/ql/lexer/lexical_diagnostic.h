#pragma once
// Problems found while turning lexemes into tokens: the lexical diagnostics
// and the bracket-group diagnostics. They are plain records; turning them into
// the front end's rendered diagnostics happens elsewhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ql/lexer/token.h"
#include "ql/lexer/token_span.h"

namespace nuxo::ql {

// The three bracket pairs; a group diagnostic names the closer.
enum class GroupDelimiter : std::uint8_t { Paren, Bracket, Curly };

// ")", "]" or "}".
std::string_view group_end_text(GroupDelimiter d);

// What a missing end delimiter belongs to.
enum class DelimitedKind : std::uint8_t { String, QuotedIdentifier, BlockComment };

struct LexicalDiagnostic {
  // A run of characters no lexeme accepts, with nothing between them.
  struct UnsupportedCharacters {
    std::string characters;
    TokenSpan location;
    friend bool operator==(const UnsupportedCharacters&, const UnsupportedCharacters&) = default;
  };
  // An integer literal above the largest unsigned 64-bit value; no token is
  // made. (Magnitudes above the largest signed value are the analyzer's.)
  struct IntegerTooLarge {
    IntegerRadix radix = IntegerRadix::Decimal;
    TokenSpan location;
    friend bool operator==(const IntegerTooLarge&, const IntegerTooLarge&) = default;
  };
  // A float literal whose magnitude exceeds the largest double; no token is
  // made.
  struct FloatTooLarge {
    TokenSpan location;
    friend bool operator==(const FloatTooLarge&, const FloatTooLarge&) = default;
  };
  // One escape of a string ("bad escape sequence", "bad unicode scalar value").
  struct InvalidEscapeSequence {
    std::string reason;
    TokenSpan location;  // the escape, backslash included
    friend bool operator==(const InvalidEscapeSequence&, const InvalidEscapeSequence&) = default;
  };
  // An unterminated string, quoted identifier or block comment. Located by
  // its start delimiter, which is `delimiter_length` bytes and columns wide.
  struct MissingEndDelimiter {
    DelimitedKind what = DelimitedKind::String;
    std::size_t byte_offset = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t delimiter_length = 0;
    friend bool operator==(const MissingEndDelimiter&, const MissingEndDelimiter&) = default;
  };
  // An opening bracket that is never closed (group diagnostic).
  struct MissingGroupEndDelimiter {
    std::size_t token_index = 0;
    TokenSpan location;
    friend bool operator==(const MissingGroupEndDelimiter&, const MissingGroupEndDelimiter&) = default;
  };
  // A closing bracket without its opener (group diagnostic).
  struct SuperfluousGroupEndDelimiter {
    GroupDelimiter closer = GroupDelimiter::Paren;
    std::size_t token_index = 0;
    TokenSpan location;
    friend bool operator==(const SuperfluousGroupEndDelimiter&, const SuperfluousGroupEndDelimiter&) = default;
  };

  // A ";" between a bracket and its closer (group diagnostic): the ";" ends
  // the statement, so the bracket is never closed and its closer stands
  // alone. Reported once, at the ";", in place of those two.
  struct SeparatorInsideGroup {
    GroupDelimiter group = GroupDelimiter::Paren;
    std::size_t separator_index = 0;
    TokenSpan separator;
    std::size_t opener_index = 0;
    TokenSpan opener;
    friend bool operator==(const SeparatorInsideGroup&, const SeparatorInsideGroup&) = default;
  };

  std::variant<UnsupportedCharacters, IntegerTooLarge, InvalidEscapeSequence, MissingEndDelimiter,
               MissingGroupEndDelimiter, SuperfluousGroupEndDelimiter, FloatTooLarge, SeparatorInsideGroup>
      detail;

  friend bool operator==(const LexicalDiagnostic&, const LexicalDiagnostic&) = default;

  bool is_group_diagnostic() const {
    return std::holds_alternative<MissingGroupEndDelimiter>(detail) ||
           std::holds_alternative<SuperfluousGroupEndDelimiter>(detail) ||
           std::holds_alternative<SeparatorInsideGroup>(detail);
  }
};

}  // namespace nuxo::ql
