/*
 * Renders a TokenPseudoKind as the text a parse failure shows for what it expected. The switch in
 * token_pseudo_kind_display picks out the kinds that carry data and formats it beside the name.
 * The kinds without data fall through to a name table indexed by the enum value. A carried
 * character goes through quoted_char first, so control or invisible characters can't reach the
 * message raw.
 */
#include "ql/diagnostics/token_pseudo_kind.h"

#include <utf8proc.h>

#include <array>

#include <fmt/format.h>

namespace nuxo::ql {
namespace {

// Indexed by the numeric value of TokenPseudoKind::Kind, so the order must match the enum:
// Quantifier is 4 and finds its name at index 4. A kind inserted in the enum alone would shift
// every later name.
constexpr std::array<std::string_view, 16> kKindNames = {
    "Punct",           "GroupEndDelimiter", "SymbolicNameString", "Parameter",
    "Quantifier",      "Dash",              "ArrowHeadLeft",      "ArrowHeadRight",
    "EmptyNodePattern", "TypeAtomLeaf",     "TypeAtomAnyLeaf",    "IfNotExists",
    "IfExists",        "OrReplace",         "IdentAsKeyword",     "PragmaValue",
};

// Quotes a carried character; controls, format characters, separators and
// non-characters are written as \u{hex} so the text stays printable.
std::string quoted_char(char32_t ch) {
  if (ch == U'\'' || ch == U'\\') return fmt::format("'\\{}'", static_cast<char>(ch));
  const auto cp = static_cast<utf8proc_int32_t>(ch);
  // False for surrogates and values past 0x10FFFF, which skip the category lookup and are written
  // in hex.
  bool printable = utf8proc_codepoint_valid(cp);
  if (printable) {
    switch (utf8proc_category(cp)) {
      case UTF8PROC_CATEGORY_CC:
      case UTF8PROC_CATEGORY_CF:
      case UTF8PROC_CATEGORY_CS:
      case UTF8PROC_CATEGORY_CO:
      case UTF8PROC_CATEGORY_CN:
      case UTF8PROC_CATEGORY_ZS:
      case UTF8PROC_CATEGORY_ZL:
      case UTF8PROC_CATEGORY_ZP:
        printable = ch == U' ';
        break;
      default:
        break;
    }
  }
  if (!printable) return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(ch));
  // Four bytes hold the longest UTF-8 sequence of a valid code point; n is how many were written,
  // and no terminator is added.
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(cp, buf);
  return fmt::format("'{}'", std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
}

}  // namespace

std::string token_pseudo_kind_display(const TokenPseudoKind& kind) {
  using Kind = TokenPseudoKind::Kind;
  switch (kind.kind) {
    case Kind::Punct:
      if (punct_carries_char(kind.punct)) {
        return fmt::format("Punct({}({}))", punct_name(kind.punct), quoted_char(kind.source_char));
      }
      return fmt::format("Punct({})", punct_name(kind.punct));
    case Kind::GroupEndDelimiter:
      return fmt::format("GroupEndDelimiter({}, {})", punct_name(kind.punct), kind.group_id);
    case Kind::IdentAsKeyword:
      return fmt::format("IdentAsKeyword(\"{}\")", kind.word);
    default:
      break;
  }
  const auto index = static_cast<std::size_t>(kind.kind);
  return std::string(index < kKindNames.size() ? kKindNames[index] : std::string_view("?"));
}

}  // namespace nuxo::ql
