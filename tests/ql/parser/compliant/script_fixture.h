#pragma once
// Runs the script rule over a text in both modes and shows the outcome in one
// line: the statements as the tree printer writes them, or the furthest
// error as parser_fixture.h describes it.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "ql/parser/compliant/statement_rules.h"
#include "ql/parser/parser.h"
#include "ql/parser/parser_fixture.h"
#include "ql/syntax/tree_printer.h"

namespace nuxo::ql::testing {

// "ok: <script>" or "error: <furthest error>". Emit and check modes must
// agree on the outcome and on every error.
inline std::string parse_script_text(std::string_view text) {
  const TokenList tokens = tokens_of(text);
  auto emitted = parser::parse_whole(tokens, parser::script<parser::ParseMode::Emit>);
  auto checked = parser::parse_whole(tokens, parser::script<parser::ParseMode::Check>);
  EXPECT_EQ(emitted.value.has_value(), checked.value.has_value()) << text;
  EXPECT_EQ(emitted.errors, checked.errors) << text;
  std::string out = emitted.value ? "ok: " : "error: ";
  out += emitted.value ? syntax::print_tree(*emitted.value) : describe(emitted.errors.back());
  return out;
}

// A script and its outcome as parse_script_text shows it.
struct ScriptCase {
  const char* text;
  const char* outcome;
};

inline void check_script_cases(std::span<const ScriptCase> cases) {
  for (const ScriptCase& c : cases) EXPECT_EQ(parse_script_text(c.text), c.outcome) << c.text;
}

}  // namespace nuxo::ql::testing
