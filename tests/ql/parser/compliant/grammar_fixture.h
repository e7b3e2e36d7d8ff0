#pragma once
// Runs one compliant rule over a text and shows the outcome as strings, so
// that tables of cases can state the tree or the error chain they expect.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/parser.h"
#include "ql/parser/parser_fixture.h"
#include "ql/syntax/tree_printer.h"

namespace nuxo::ql::testing {

using parser::Parsed;
using parser::ParseMode;
using parser::Parser;

template <class T>
using EmitRule = Parsed<ParseMode::Emit, T> (*)(Parser&);
template <class T>
using CheckRule = Parsed<ParseMode::Check, T> (*)(Parser&);

// The outcome of one rule at the start of a text: the printed tree when it
// matched, where it stopped, and the pending alternative ("@pos chain").
struct RuleRun {
  std::optional<std::string> tree;
  std::size_t stop = 0;
  std::string pending;
};

template <class T>
RuleRun run_rule(std::string_view text, EmitRule<T> rule, syntax::TreePrintOptions options = {}) {
  const TokenList tokens = tokens_of(text);
  Parser p(tokens);
  Parsed<ParseMode::Emit, T> value = rule(p);
  RuleRun run;
  if (value) run.tree = syntax::print_tree(*value, options);
  run.stop = p.pos();
  run.pending = describe(p.errors().pending());
  return run;
}

// A whole-input parse: the printed tree, or the errors ("Chain > ... ; ...").
template <class T>
std::string parse_all(std::string_view text, EmitRule<T> rule, syntax::TreePrintOptions options = {}) {
  const TokenList tokens = tokens_of(text);
  parser::ParseOutcome<T> out = parser::parse_whole(tokens, rule);
  if (out.value) return syntax::print_tree(*out.value, options);
  std::string s = "error: ";
  for (std::size_t i = 0; i < out.errors.size(); ++i) {
    if (i > 0) s += " ; ";
    s += describe(out.errors[i]);
  }
  return s;
}

}  // namespace nuxo::ql::testing
