/*
 * Answers name and symbol lookups for punctuation kinds from one constant table, indexed directly
 * by the enumerator's numeric value.
 */
#include "ql/lexer/punct_kind.h"

#include <array>

namespace nuxo::ql {
namespace {

struct PunctInfo {
  std::string_view name;
  std::string_view symbol;
};

// Rows must follow the enumerator order of PunctKind, since nothing but position ties them: LParen
// = 27 reads the 28th row. A row too few still compiles and leaves empty views at the end.
constexpr std::array<PunctInfo, kPunctKindCount> kPunct = {{
    {"LessThanGreaterThan", "<>"}, {"LessThanEqual", "<="}, {"LessThan", "<"},
    {"GreaterThanEqual", ">="},    {"GreaterThan", ">"},    {"EqualTilde", "=~"},
    {"Tilde", "~"},                {"Equal", "="},          {"PlusEqual", "+="},
    {"Plus", "+"},                 {"Minus", "-"},          {"Asterisk", "*"},
    {"Slash", "/"},                {"Caret", "^"},          {"Percent", "%"},
    {"Exclamation", "!"},          {"Ampersand", "&"},      {"Question", "?"},
    {"Bar", "|"},                  {"BarBar", "||"},        {"BarColon", "|:"},
    {"Dot", "."},                  {"Comma", ","},          {"Colon", ":"},
    {"ColonColon", "::"},          {"SemiColon", ";"},      {"Dollar", "$"},
    {"LParen", "("},               {"RParen", ")"},         {"LBracket", "["},
    {"RBracket", "]"},             {"LCurly", "{"},         {"RCurly", "}"},
    {"ArrowHeadLeft", "<"},        {"ArrowHeadRight", ">"}, {"ArrowLine", "-"},
}};

}  // namespace

// Not reversible: LessThan and ArrowHeadLeft both give "<". The view refers to a string literal,
// so it never expires.
std::string_view punct_symbol(PunctKind kind) { return kPunct[static_cast<std::size_t>(kind)].symbol; }

// Requires a declared enumerator, as the index is not checked.
std::string_view punct_name(PunctKind kind) { return kPunct[static_cast<std::size_t>(kind)].name; }

}  // namespace nuxo::ql
