#pragma once
// The words of Nuxo's own statements (EXPLAIN [ANALYZE], PRAGMA, SHOW
// CURRENT GRAPH SHAPE, VACUUM DATABASE, MIGRATE DATABASE) are not reserved:
// scripts may still use them as names. The grammar reads them as identifiers
// and compares the upper-cased text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ql/parser/parser.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {

enum class ExtensionWord : std::uint8_t { Explain, Analyze, Pragma, Shape, Vacuum, Migrate };

// "EXPLAIN", "ANALYZE", ...
std::string_view extension_word_text(ExtensionWord word);

// True when `text` upper-cases (full Unicode mapping) to the word.
bool is_extension_word(std::string_view text, ExtensionWord word);

// An identifier spelling `word` in any letter case, yielded as written. An
// identifier spelling something else records the pseudo-kind IdentAsKeyword
// with the word at the identifier; a reserved word or other token records
// UnspecifiedToken.
std::optional<NameRef> expect_extension_word(Parser& p, ExtensionWord word);

}  // namespace nuxo::ql::parser
