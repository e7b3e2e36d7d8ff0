#pragma once
// Single-token matchers: each takes one token when it has the required class,
// kind or word and meets its whitespace condition, and yields it (or a value
// read from it); otherwise it takes nothing and records UnspecifiedToken at
// the token (found absent, empty span at the end of the input). A matcher
// never names what it wanted; a rule that wants a name for the failure
// labels itself.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "ql/lexer/token_range.h"
#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"
#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/parser/token_predicates.h"
#include "ql/parser/token_ref.h"
#include "ql/syntax/name.h"

namespace nuxo::ql::parser {

// A name read from one token: its text as written (viewing the token list)
// and its span.
struct NameRef {
  std::string_view text;
  TokenRange span;
  friend bool operator==(const NameRef&, const NameRef&) = default;
};

// The syntax tree's owned copy of a name.
inline syntax::Name to_syntax_name(const NameRef& name) { return {std::string(name.text), name.span}; }

std::optional<TokenRef> expect_punct(Parser& p, PunctKind kind, Spacing spacing = Spacing::Any);
std::optional<TokenRef> expect_kw(Parser& p, KeywordId id, Spacing spacing = Spacing::Any);

// Reserved words in a row (IF NOT EXISTS), each a plain keyword matcher. A
// sequence: on failure the cursor stays where the missing word was expected.
std::optional<Checked> expect_kw_sequence(Parser& p, std::initializer_list<KeywordId> words);

// One token of either kind ("-" or ArrowLine, ">" or ArrowHeadRight, ...).
std::optional<TokenRef> expect_punct_either(Parser& p, PunctKind a, PunctKind b);

// Two single-token attempts from one start; a failure keeps the first one's
// error.
std::optional<TokenRef> expect_kw_list_or_array(Parser& p);
std::optional<TokenRef> expect_punct_bar_or_bar_colon(Parser& p);

// Any punctuation token, with its group fields.
std::optional<PunctInfo> expect_any_punct(Parser& p);

// An identifier (quoted or not), never a reserved word.
std::optional<NameRef> expect_identifier(Parser& p);
// An identifier or any reserved word, as written.
std::optional<NameRef> expect_name(Parser& p);

std::optional<syntax::SortDirection> expect_sort_direction(Parser& p);
std::optional<ConstantValue> expect_string_int_or_bool(Parser& p);
std::optional<TokenLiteral> expect_literal_or_bool_null(Parser& p);
std::optional<NameOrInteger> expect_name_or_integer_text(Parser& p);
std::optional<IdentStringOrInteger> expect_ident_string_or_int(Parser& p);

}  // namespace nuxo::ql::parser
