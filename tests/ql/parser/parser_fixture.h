#pragma once
// Token lists from script text, and one-line descriptions of parse errors so
// that tables of cases can state the error they expect.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/lexer/postprocess.h"
#include "ql/parser/error_state.h"
#include "ql/parser/parse_error.h"

namespace nuxo::ql::testing {

using parser::ExpectedPattern;
using parser::LocatedError;
using parser::TokenParseError;

// The tokens of a script that lexes cleanly. They refer into `text`, which
// must outlive them.
inline TokenList tokens_of(std::string_view text) {
  auto r = tokenize(text);
  EXPECT_TRUE(r.ok()) << text;
  if (!r.ok()) return TokenList(text);
  auto* tokens = std::get_if<TokenResult>(&*r);
  EXPECT_NE(tokens, nullptr) << "lexical diagnostics in " << text;
  return tokens != nullptr ? std::move(tokens->tokens) : TokenList(text);
}

// Strings are built by appending: `"literal" + std::string` trips a false
// -Wrestrict in optimised g++ 12 builds.
inline std::string range_text(TokenRange r) {
  std::string s = "[";
  s += std::to_string(r.start);
  s += ',';
  s += std::to_string(r.end);
  s += ']';
  return s;
}

// "Atom[0,1] > ListLiteral[1,1] > Unspecified #3 [3,4]": labels outermost
// first, then the cause. ExpectedFound shows its pattern (or "none"), the
// index of the token found ("#3") or "end", and its span.
inline std::string describe(const TokenParseError& e) {
  std::string out;
  for (const RuleFrame& frame : e.labels_outermost_first()) {
    out += grammar_rule_name(frame.rule);
    out += range_text(frame.span);
    out += " > ";
  }
  struct V {
    std::string operator()(const TokenParseError::ExpectedFound& f) const {
      std::string s = "none";
      if (f.expected) {
        switch (*f.expected) {
          case ExpectedPattern::AnyToken: s = "AnyToken"; break;
          case ExpectedPattern::UnspecifiedToken: s = "Unspecified"; break;
          case ExpectedPattern::InputEnd: s = "InputEnd"; break;
        }
      }
      if (f.found) {
        s += " #";
        s += std::to_string(*f.found);
      } else {
        s += " end";
      }
      s += ' ';
      s += range_text(f.span);
      return s;
    }
    std::string operator()(const TokenParseError::PseudoKind& k) const {
      std::string s = token_pseudo_kind_display(k.kind);
      s += ' ';
      s += range_text(k.span);
      return s;
    }
    std::string operator()(const TokenParseError::Internal& i) const {
      std::string s = "Internal(";
      s += front_end_error_display(i.code);
      s += ')';
      return s;
    }
  };
  out += std::visit(V{}, e.cause);
  return out;
}

// "@2 Unspecified #2 [2,3]", or "none" when nothing is pending.
inline std::string describe(const std::optional<LocatedError>& e) {
  if (!e) return "none";
  std::string s = "@";
  s += std::to_string(e->pos);
  s += ' ';
  s += describe(e->error);
  return s;
}

}  // namespace nuxo::ql::testing
