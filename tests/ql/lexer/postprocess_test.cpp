/*
 * Checks the step that turns raw lexemes into tokens: keywords are recognised, literals decoded,
 * brackets paired and locations worked out. The result is a variant, either tokens with any
 * bracket diagnostics or, once a lexical error is found, diagnostics alone. Helpers run a text,
 * demand one of the two alternatives, and print tokens or group diagnostics as short strings for
 * the case tables. The later tests hold the one-pass tokenize against lexing and post-processing
 * in two steps, and check the limits on script size, list capacity and kept diagnostics.
 */
#include "ql/lexer/postprocess.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <string>
#include <vector>

#include "ql/lexer/lexer.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

PostprocessOutput process(std::string_view text) {
  // The lexeme list ends with this function, but tokens may still be slices of the text. The
  // caller must keep the text alive for as long as it reads the tokens.
  auto lexemes = build_lexer().run(text);
  EXPECT_TRUE(lexemes.ok()) << text;
  auto out = postprocess_tokens(*lexemes, text);
  EXPECT_TRUE(out.ok()) << text;
  return std::move(out).value();
}

TokenResult tokens_of(std::string_view text) {
  PostprocessOutput out = process(text);
  auto* r = std::get_if<TokenResult>(&out);
  EXPECT_NE(r, nullptr) << "expected tokens for " << text;
  // A function that returns a value cannot use ASSERT, so the failure is recorded above and an
  // empty result lets the test go on. Callers that index tokens check the size or the description
  // first.
  return r != nullptr ? std::move(*r) : TokenResult{};
}

std::vector<LexicalDiagnostic> diagnostics_of(std::string_view text) {
  PostprocessOutput out = process(text);
  auto* r = std::get_if<LexicalDiagnosticsResult>(&out);
  EXPECT_NE(r, nullptr) << "expected diagnostics for " << text;
  return r != nullptr ? std::move(r->diagnostics) : std::vector<LexicalDiagnostic>{};
}

// Compact form of token i: kind, payload, and "(n" / ")n" for group roles.
std::string describe(const TokenList& list, std::size_t i) {
  const Token& t = list[i];
  switch (t.kind()) {
    case TokenKind::Identifier:
      return (t.quoted() ? "qid:" : "id:") + std::string(list.identifier_name(i));
    case TokenKind::ReservedWord:
      return "kw" + std::to_string(static_cast<int>(t.keyword())) + ":" + std::string(list.written(i));
    case TokenKind::Punct: {
      std::string s(punct_symbol(t.punct_kind()));
      // The group number shows which brackets belong together. A bracket without a partner has no
      // group role and prints as the bare symbol, which is how the bracket cases tell paired from
      // unpaired.
      if (t.group_role() == GroupRole::Open) s += "open" + std::to_string(t.group_id());
      if (t.group_role() == GroupRole::Close) s += "close" + std::to_string(t.group_id());
      return s;
    }
    case TokenKind::StringLiteral:
      return "str:" + std::string(list.string_value(i));
    case TokenKind::IntegerLiteral: {
      const IntegerRadix r = t.integer_radix();
      const char* radix = r == IntegerRadix::Decimal ? "d" : r == IntegerRadix::Hexadecimal ? "x" : "o";
      return std::string("int") + radix + ":" + std::to_string(list.integer_value(i));
    }
    case TokenKind::FloatLiteral:
      // std::to_string prints six decimals, so this form suits simple values only: 1e-5 shows as
      // 0.000010. Tiny values are compared as doubles in a test of their own.
      return "float:" + std::to_string(list.float_value(i));
    case TokenKind::LiteralList:
      return "list:" + std::to_string(list.literal_list(i).size());
  }
  return "?";
}

std::vector<std::string> describe_all(const TokenResult& r) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.tokens.size(); ++i) out.push_back(describe(r.tokens, i));
  return out;
}

using S = std::vector<std::string>;

TEST(Postprocess, ReservedWordsAndIdentifiers) {
  struct Case {
    const char* text;
    S tokens;
  };
  // Words are matched by their upper-case form, while the token keeps the text as written.
  // Upper-casing may change the length: the fi ligature becomes F and I, and the word still
  // matches FINISH. Backticks switch the matching off, so `match` is a name.
  const Case cases[] = {
      {"match (n) RETURN n", {"kw128:match", "(open1", "id:n", ")close1", "kw188:RETURN", "id:n"}},
      {"`match` `a``b` ``", {"qid:match", "qid:a`b", "qid:"}},
      {"\u017Fet", {"kw204:\u017Fet"}},          // long s upper-cases to S
      {"\uFB01nish", {"kw87:\uFB01nish"}},       // the fi ligature upper-cases to two letters
      {"stra\u00DFe Match", {"id:stra\u00DFe", "kw128:Match"}},
      {"shape explain vacuum analyze pragma migrate",
       {"id:shape", "id:explain", "id:vacuum", "id:analyze", "id:pragma", "id:migrate"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_all(tokens_of(c.text)), c.tokens) << c.text;
}

TEST(Postprocess, LiteralValues) {
  struct Case {
    const char* text;
    S tokens;
  };
  // The radix letter after "int" shows that the way a number was written is kept beside its value:
  // 0o777 is 511, marked octal. In the escape case B, N and T work in both cases. The Unicode case
  // writes the same character once with 4 digits and once with 8.
  const Case cases[] = {
      {"9223372036854775807", {"intd:9223372036854775807"}},
      {"0x7FFFFFFFFFFFFFFF 0o777 0", {"intx:9223372036854775807", "into:511", "intd:0"}},
      // Magnitudes above the largest signed value are tokens; the analyzer
      // decides on them.
      {"9223372036854775808 0xFFFFFFFFFFFFFFFF", {"intd:9223372036854775808", "intx:18446744073709551615"}},
      {"1.5 .5 1e-5 2E3", {"float:1.500000", "float:0.500000", "float:0.000010", "float:2000.000000"}},
      {R"('\"\'\\\b\B\f\n\N\r\t\T')", {"str:\"'\\\b\b\f\n\n\r\t\t"}},
      {R"("\u00e9\U000000E9\u4e2d")", {"str:\u00E9\u00E9\u4E2D"}},
      {"'a\nb'", {"str:a\nb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_all(tokens_of(c.text)), c.tokens) << c.text;
}

TEST(Postprocess, FloatsBelowTheDoubleRangeBecomeZero) {
  // In the second number the exponent alone would be within range; only together with the small
  // digits does the value fall below the smallest positive double, about 4.9e-324. Such numbers
  // are tokens with the value zero and give no diagnostic.
  TokenResult r = tokens_of("1e-999 0.0000000000000000000000000000000000001e-300 1e-300 1.5e-300");
  ASSERT_EQ(r.tokens.size(), 4u);
  EXPECT_EQ(r.tokens.float_value(0), 0.0);
  EXPECT_EQ(r.tokens.float_value(1), 0.0);
  // Correctly rounded: the nearest double, not one a unit away.
  EXPECT_EQ(r.tokens.float_value(2), 1e-300);
  // The comparison is exact on purpose, since EXPECT_EQ on doubles allows no rounding error.
  EXPECT_EQ(r.tokens.float_value(3), 1.5e-300);
}

TEST(Postprocess, FloatsAboveTheDoubleRangeAreDiagnosedAtTheLiteral) {
  struct Case {
    const char* text;
    std::size_t start, end;
  };
  // The last number has 18 digits before e292, which makes about 1.8e309, beyond the largest
  // double of about 1.8e308. Neither its digits nor its exponent is too large alone, so the check
  // has to look at the combined value.
  const Case cases[] = {{"1e999", 0, 5}, {"x 1.34E999", 2, 10}, {"17976931348623159" "0" "e292", 0, 22}};
  for (const Case& c : cases) {
    auto ds = diagnostics_of(c.text);
    ASSERT_EQ(ds.size(), 1u) << c.text;
    auto* d = std::get_if<LexicalDiagnostic::FloatTooLarge>(&ds[0].detail);
    ASSERT_NE(d, nullptr) << c.text;
    EXPECT_EQ(d->location.byte_start, c.start) << c.text;
    EXPECT_EQ(d->location.byte_end, c.end) << c.text;
  }
}

TEST(Postprocess, WhitespaceFlagsAndRangeDots) {
  // a/*c*/b: the comment is not whitespace.
  TokenResult r = tokens_of("a/*c*/b x ..y");
  ASSERT_EQ(describe_all(r), (S{"id:a", "id:b", "id:x", ".", ".", "id:y"}));
  struct Flags {
    bool before, after;
  };
  // The start and the end of the text count as whitespace, so the first token has it before and
  // the last has it after. The one ".." lexeme becomes two dot tokens of one byte each: the blank
  // before it belongs to the first dot only, and neither dot has whitespace between itself and the
  // other.
  const Flags expected[] = {{true, false}, {false, true}, {true, true}, {true, false}, {false, false}, {false, true}};
  for (std::size_t i = 0; i < r.tokens.size(); ++i) {
    EXPECT_EQ(r.tokens[i].ws_before(), expected[i].before) << i;
    EXPECT_EQ(r.tokens[i].ws_after(), expected[i].after) << i;
  }
  EXPECT_EQ(r.tokens.span(3).byte_start, 10u);
  EXPECT_EQ(r.tokens.span(3).byte_end, 11u);
  EXPECT_EQ(r.tokens.span(4).byte_start, 11u);
  EXPECT_EQ(r.tokens.span(4).byte_end, 12u);
  EXPECT_EQ(r.tokens.span(4).start_column, 11u);
}

// Group diagnostics as "missing@token" / "superfluous<closer>@token".
S group_events(const std::vector<LexicalDiagnostic>& ds) {
  // Keeps the order of the diagnostics, as the order is part of what the cases check. Any other
  // kind is shown just as "lexical". The separator form ends in the index of the ";" and that of
  // the opening bracket, so ";inside)@2/0" means token 2 inside the group opened at token 0.
  S out;
  for (const LexicalDiagnostic& d : ds) {
    if (auto* m = std::get_if<LexicalDiagnostic::MissingGroupEndDelimiter>(&d.detail)) {
      out.push_back("missing@" + std::to_string(m->token_index));
    } else if (auto* s = std::get_if<LexicalDiagnostic::SuperfluousGroupEndDelimiter>(&d.detail)) {
      out.push_back("superfluous" + std::string(group_end_text(s->closer)) + "@" + std::to_string(s->token_index));
    } else if (auto* c = std::get_if<LexicalDiagnostic::SeparatorInsideGroup>(&d.detail)) {
      out.push_back(";inside" + std::string(group_end_text(c->group)) + "@" + std::to_string(c->separator_index) +
                    "/" + std::to_string(c->opener_index));
    } else {
      out.push_back("lexical");
    }
  }
  return out;
}

TEST(Postprocess, BracketGroups) {
  struct Case {
    const char* text;
    S tokens;
    S group_diagnostics;
  };
  // Groups are numbered as they close, so in "((a))" the inner pair is 1 and the outer is 2.
  // Closers without a match are reported as they are met, brackets still open only later, hence
  // "superfluous" before "missing" in "( ]". With one ";" inside, a single diagnostic at the ";"
  // stands for both brackets, which stay unpaired; the brackets around them stay unpaired too,
  // with no diagnostic of their own. With two, as in "(a; b; c)", the opener and the closer are
  // reported separately.
  const Case cases[] = {
      {"((a))", {"(open2", "(open1", "id:a", ")close1", ")close2"}, {}},
      {"[{}]", {"[open2", "{open1", "}close1", "]close2"}, {}},
      {"( ]", {"(", "]"}, {"superfluous]@1", "missing@0"}},
      // A ";" between a bracket and its closer: reported once, at the ";".
      {"(a; b)", {"(", "id:a", ";", "id:b", ")"}, {";inside)@2/0"}},
      {"[{a; b}]", {"[", "{", "id:a", ";", "id:b", "}", "]"}, {";inside}@3/1"}},
      {"{a; b", {"{", "id:a", ";", "id:b"}, {"missing@0"}},
      {"(a; b; c)", {"(", "id:a", ";", "id:b", ";", "id:c", ")"}, {"missing@0", "superfluous)@6"}},
      {"a; b)", {"id:a", ";", "id:b", ")"}, {"superfluous)@3"}},
      // A closer that does not match the top leaves the stack alone.
      {"[(])", {"[", "(open1", "]", ")close1"}, {"superfluous]@2", "missing@0"}},
      {"(a);(b)", {"(open1", "id:a", ")close1", ";", "(open2", "id:b", ")close2"}, {}},
  };
  for (const Case& c : cases) {
    TokenResult r = tokens_of(c.text);
    EXPECT_EQ(describe_all(r), c.tokens) << c.text;
    EXPECT_EQ(group_events(r.group_diagnostics), c.group_diagnostics) << c.text;
    for (const LexicalDiagnostic& d : r.group_diagnostics) {
      auto* m = std::get_if<LexicalDiagnostic::MissingGroupEndDelimiter>(&d.detail);
      if (m != nullptr) {
        // The location stored in the diagnostic must be that of the opening bracket it names by
        // index.
        EXPECT_EQ(m->location, r.tokens.span(m->token_index)) << c.text;
      }
    }
  }
}

TEST(Postprocess, LexicalDiagnosticsComeBeforeGroupDiagnostics) {
  // "#" gives a diagnostic but no token, so "]" has index 1. Brackets are still checked when the
  // text has a lexical error, and their diagnostics follow in the same list.
  EXPECT_EQ(group_events(diagnostics_of("( # ]")), (S{"lexical", "superfluous]@1", "missing@0"}));
}

TEST(Postprocess, IntegersTooLarge) {
  struct Case {
    const char* text;
    IntegerRadix radix;
    std::size_t start, end;
  };
  // The first three are 2 to the power of 64, one more than an unsigned 64-bit value holds: 16 to
  // the 16th in hexadecimal, and 2 times 8 to the 21st in octal. The location covers the prefix
  // too, so the hexadecimal number after "x " runs from byte 2 to 21.
  const Case cases[] = {
      {"18446744073709551616", IntegerRadix::Decimal, 0, 20},
      {"x 0x10000000000000000", IntegerRadix::Hexadecimal, 2, 21},
      {"0o2000000000000000000000", IntegerRadix::Octal, 0, 24},
      {"99999999999999999999999999", IntegerRadix::Decimal, 0, 26},
  };
  for (const Case& c : cases) {
    auto ds = diagnostics_of(c.text);
    ASSERT_EQ(ds.size(), 1u) << c.text;
    auto* d = std::get_if<LexicalDiagnostic::IntegerTooLarge>(&ds[0].detail);
    ASSERT_NE(d, nullptr) << c.text;
    EXPECT_EQ(d->radix, c.radix) << c.text;
    EXPECT_EQ(d->location.byte_start, c.start) << c.text;
    EXPECT_EQ(d->location.byte_end, c.end) << c.text;
  }
}

TEST(Postprocess, UnsupportedCharacterRuns) {
  struct Run {
    std::string characters;
    std::size_t start, end;
  };
  struct Case {
    const char* text;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"#", {{"#", 0, 1}}},
      {"a#@b", {{"#@", 1, 3}}},
      {"# @", {{"#", 0, 1}, {"@", 2, 3}}},
      {"a /*x*/ #", {{"#", 8, 9}}},
      {"#/**/#", {{"#", 0, 1}, {"#", 5, 6}}},
      {"\"ab\\", {{"\"", 0, 1}, {"\\", 3, 4}}},
  };
  for (const Case& c : cases) {
    auto ds = diagnostics_of(c.text);
    ASSERT_EQ(ds.size(), c.runs.size()) << c.text;
    for (std::size_t i = 0; i < ds.size(); ++i) {
      auto* u = std::get_if<LexicalDiagnostic::UnsupportedCharacters>(&ds[i].detail);
      ASSERT_NE(u, nullptr) << c.text;
      EXPECT_EQ(u->characters, c.runs[i].characters) << c.text;
      EXPECT_EQ(u->location.byte_start, c.runs[i].start) << c.text;
      EXPECT_EQ(u->location.byte_end, c.runs[i].end) << c.text;
    }
  }
}

TEST(Postprocess, InvalidEscapesSuppressTheLiteral) {
  // One invalid and one valid escape: one diagnostic, no literal token.
  auto ds = diagnostics_of("x = 'a\\qb\\n'");
  ASSERT_EQ(ds.size(), 1u);
  auto* e = std::get_if<LexicalDiagnostic::InvalidEscapeSequence>(&ds[0].detail);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reason, "bad escape sequence");
  // The numbers are start and end byte, start line and column, end line and column, and the width.
  // The location covers the two characters of the escape, not the whole string: the quote is at
  // byte 4, "a" at 5 and the backslash at 6.
  EXPECT_EQ(e->location, (TokenSpan{6, 8, 0, 6, 0, 8, 2}));

  struct Case {
    const char* text;
    const char* reason;
  };
  // The first is a surrogate and the second lies above U+10FFFF, the last code point; both have
  // the right number of digits, so the form is good and the value is not. The other two are not
  // known escapes at all, which gives the other reason.
  const Case cases[] = {
      {R"("\uD800")", "bad unicode scalar value"},
      {R"("\U00110000")", "bad unicode scalar value"},
      {R"("\u12")", "bad escape sequence"},  // \u followed by too few digits
      {"'\\\u00E9'", "bad escape sequence"},
  };
  for (const Case& c : cases) {
    auto found = diagnostics_of(c.text);
    ASSERT_EQ(found.size(), 1u) << c.text;
    auto* d = std::get_if<LexicalDiagnostic::InvalidEscapeSequence>(&found[0].detail);
    ASSERT_NE(d, nullptr) << c.text;
    EXPECT_EQ(d->reason, c.reason) << c.text;
  }
}

TEST(Postprocess, MissingEndDelimiters) {
  using M = LexicalDiagnostic::MissingEndDelimiter;
  struct Case {
    const char* text;
    M expected;
  };
  const Case cases[] = {
      {"x\n  'abc", {DelimitedKind::String, 4, 1, 2, 1}},
      {"a `name", {DelimitedKind::QuotedIdentifier, 2, 0, 2, 1}},
      {"\u4E2D /* never", {DelimitedKind::BlockComment, 4, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    auto ds = diagnostics_of(c.text);
    ASSERT_EQ(ds.size(), 1u) << c.text;
    auto* m = std::get_if<M>(&ds[0].detail);
    ASSERT_NE(m, nullptr) << c.text;
    EXPECT_EQ(*m, c.expected) << c.text;
  }
}

TEST(Postprocess, LocationsInDisplayColumns) {
  struct Case {
    const char* text;
    std::size_t token;  // index of the token checked
    TokenSpan span;
  };
  // Lines and columns count from 0, and the last number is the width summed over all lines of the
  // token. For the string holding "a", a line feed and "bc", the quotes and letters make 5, while
  // the end column is 3, counted from the start of the second line. Bytes and columns drift apart
  // with wide characters: U+4E2D takes 3 bytes and 2 columns. Comments yield no token but still
  // move the line and column of what follows.
  const Case cases[] = {
      // A wide character moves the column by 2.
      {"\u4E2D x", 1, {4, 5, 0, 3, 0, 4, 1}},
      {"'\u4E2D' x", 0, {0, 5, 0, 0, 0, 4, 4}},
      // A combining mark adds no width.
      {"e\u0301 x", 1, {4, 5, 0, 2, 0, 3, 1}},
      // A line break inside a string advances the line; the column restarts.
      {"'a\nbc' x", 0, {0, 6, 0, 0, 1, 3, 5}},
      {"'a\nbc' x", 1, {7, 8, 1, 4, 1, 5, 1}},
      {"a\r\n  b", 1, {5, 6, 1, 2, 1, 3, 1}},
      {"/* one\ntwo */ b", 0, {14, 15, 1, 7, 1, 8, 1}},
      {"// note\nb", 0, {8, 9, 1, 0, 1, 1, 1}},
      // ASCII, then a wide character and a line feed inside one lexeme.
      {"'a\u4E2D\nbc' x", 0, {0, 9, 0, 0, 1, 3, 7}},
      {"'a\u4E2D\nbc' x", 1, {10, 11, 1, 4, 1, 5, 1}},
      {"/* \u4E2D\n */ x", 0, {11, 12, 1, 4, 1, 5, 1}},
      // Tabs and other control characters take no columns.
      {"\t\x0B x\ty", 1, {5, 6, 0, 2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    TokenResult r = tokens_of(c.text);
    ASSERT_LT(c.token, r.tokens.size()) << c.text;
    EXPECT_EQ(r.tokens.span(c.token), c.span) << c.text;
  }
}

TEST(Postprocess, LexemeLines) {
  // A carriage return is dropped with the line feed that follows it, which leaves "ab" for the
  // first line. Width counts display columns, so the one wide character gives 2.
  auto lines = lexeme_lines("ab\r\n\u4E2D\nx\r");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "ab");
  EXPECT_EQ(lines[1].width, 2u);
  EXPECT_EQ(lines[2].text, "x\r");  // only a carriage return before a line feed is dropped
  // Empty text still has one line, so a caller can read the first line without a check.
  EXPECT_EQ(lexeme_lines("").size(), 1u);
}

TEST(Postprocess, KeywordsOfEveryLength) {
  const std::string long_word(40, 'a');
  const std::string word32(32, 'b');
  // The joined text is a temporary that lives until the end of this statement. That is long
  // enough, because describe_all copies everything into strings before the comparison.
  EXPECT_EQ(describe_all(tokens_of("allShortestPaths rEtUrN " + word32 + " " + long_word)),
            (S{"kw7:allShortestPaths", "kw188:rEtUrN", "id:" + word32, "id:" + long_word}));
}

void expect_same_output(const PostprocessOutput& a, const PostprocessOutput& b, std::string_view text) {
  // ASSERT leaves only this helper, not the test that called it, so the loop over the texts goes
  // on. It must come first, since std::get below throws if the two results hold different
  // alternatives.
  ASSERT_EQ(a.index(), b.index()) << text;
  if (auto* ta = std::get_if<TokenResult>(&a)) {
    const auto& tb = std::get<TokenResult>(b);
    EXPECT_EQ(ta->tokens, tb.tokens) << text;
    // The check above does not stop on lists of different length, so both sizes bound the loop.
    for (std::size_t i = 0; i < ta->tokens.size() && i < tb.tokens.size(); ++i) {
      EXPECT_EQ(ta->tokens.span(i), tb.tokens.span(i)) << text;
    }
    EXPECT_EQ(ta->group_diagnostics, tb.group_diagnostics) << text;
  } else {
    EXPECT_EQ(std::get<LexicalDiagnosticsResult>(a).diagnostics, std::get<LexicalDiagnosticsResult>(b).diagnostics)
        << text;
  }
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s.append(part);
  return s;
}

TEST(Postprocess, TokenizeMatchesLexingThenPostprocessing) {
  // The texts cover empty and blank input, range dots at either end, characters outside ASCII,
  // unpaired brackets, several lexical errors in one text and open delimiters. "007 " repeated 100
  // times gives 300 tokens from 400 bytes, so more tokens than half the bytes.
  const std::string texts[] = {
      "",
      " \n ",
      "..",
      "x ..",
      ".. y",
      "MATCH (n:Person {name: 'Alice', k: `a``b`})-[:R*1..3]->(m) RETURN n.name, count(m) AS c;",
      "$p {h: 0x1F, o: 0o17, f: 1.5e3, d: .5} // end",
      "\u017Fet \uFB01nish caf\u00E9 \u4E2D\u3000x \u27E8\u2212\uFF1E",
      "( ] ; [(]) {",
      "a #@ b \u00A7",
      "'bad \\q' 99999999999999999999 '\\uD800'",
      "x /* open",
      "`open",
      "'open\n",
      // Many tokens from few bytes: the token list grows.
      repeat("1e", 300),
      repeat("007 ", 100),
      repeat("MATCH (a)-[:R]->(b) WHERE a.x <> 'y z' RETURN b; /* c */\n", 50),
  };
  for (const std::string& text : texts) {
    auto lexemes = build_lexer().run(text);
    ASSERT_TRUE(lexemes.ok()) << text;
    auto two_step = postprocess_tokens(*lexemes, text);
    ASSERT_TRUE(two_step.ok()) << text;
    auto one_pass = tokenize(text);
    ASSERT_TRUE(one_pass.ok()) << text;
    expect_same_output(*one_pass, *two_step, text);
  }
}

TEST(Postprocess, TokenizeReportsTextThatIsNotUtf8) {
  // The literal is split in two because the hex escape would otherwise take in the "b". Before the
  // bad byte stand RETURN, a blank, the quote and "a", 9 bytes in all. A quote that is never
  // reached makes no difference: the encoding error wins over anything inside the string.
  auto r = tokenize("RETURN 'a\xFF" "b'");
  ASSERT_FALSE(r.ok());
  auto* e = std::get_if<LexingError>(&r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reason, LexingError::Reason::NotUtf8);
  EXPECT_EQ(e->byte_offset, 9u);
}

TEST(Postprocess, TokenTextsAreSlicesOfTheScriptUnlessDecoded) {
  // Kept in a variable because the checks compare addresses: the token texts must point into this
  // very buffer.
  const std::string text = "abc `plain` `a``b` 'str' 'e\\n' MaTcH";
  TokenResult r = tokens_of(text);
  ASSERT_EQ(describe_all(r), (S{"id:abc", "qid:plain", "qid:a`b", "str:str", "str:e\n", "kw128:MaTcH"}));
  // True if the whole view lies inside the script. Names and strings without escapes are slices
  // with their quotes left out; a doubled backtick or an escape changes the characters, so the
  // decoded text has to live somewhere else.
  auto in_script = [&](std::string_view v) {
    return v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size();
  };
  EXPECT_TRUE(in_script(r.tokens.identifier_name(0)));
  EXPECT_TRUE(in_script(r.tokens.identifier_name(1)));
  EXPECT_FALSE(in_script(r.tokens.identifier_name(2)));
  EXPECT_TRUE(in_script(r.tokens.string_value(3)));
  EXPECT_FALSE(in_script(r.tokens.string_value(4)));
  EXPECT_EQ(r.tokens.written(5), "MaTcH");
}

TEST(Postprocess, ArrowPunctuationKeepsItsCharacter) {
  // The last two characters are plain ASCII and become two separate tokens. The "<" reports 0, as
  // it carries no special character to keep.
  TokenResult r = tokens_of("\u27E8\u2212\uFF1E<-");
  ASSERT_EQ(r.tokens.size(), 5u);
  EXPECT_EQ(r.tokens[0].punct_char(), U'\u27E8');
  EXPECT_EQ(r.tokens[1].punct_char(), U'\u2212');
  EXPECT_EQ(r.tokens[2].punct_char(), U'\uFF1E');
  EXPECT_EQ(r.tokens[3].punct_char(), 0u);
  EXPECT_TRUE(r.tokens[1].is_punct(PunctKind::ArrowLine));
  EXPECT_NE(r.tokens[1], r.tokens[4]);  // same kind would need the same character
}

// The token list holds slots for the tokens found, not for what the byte
// count might hold: comments and unsupported characters reserve nothing.
TEST(Postprocess, TokenListIsSizedByTheTokensFound) {
  // These sizes pull bytes and tokens apart. The comment has about 100,000 bytes and no token, the
  // words give 40,000 tokens from 80,000 bytes, and each statement gives 17 tokens followed by a
  // comment that adds none.
  const std::string comment = "/* " + repeat("w ", 50'000) + "*/";
  const std::string words = repeat("a b c d ", 10'000);
  const std::string statements = repeat("MATCH (a)-[:R]->(b) RETURN b; // c d e f g h\n", 1'000);
  for (const std::string* text : {&comment, &words, &statements}) {
    auto out = tokenize(*text);
    ASSERT_TRUE(out.ok());
    auto* r = std::get_if<TokenResult>(&*out);
    ASSERT_NE(r, nullptr);
    // Allows for a list that doubles as it grows, plus a small start size. For the lone comment
    // this means at most 64 slots, where an estimate from the byte count would reserve far more.
    EXPECT_LE(r->tokens.capacity(), 2 * r->tokens.size() + 64) << r->tokens.size();
  }
}

// Scripts of 4 GiB and more are refused before a byte is read: the range
// below is reserved address space that faults on any access.
TEST(Postprocess, ScriptsOf4GiBAndMoreAreRefused) {
  // One byte past the limit. PROT_NONE makes each page unreadable and MAP_NORESERVE asks for no
  // swap space, so the test needs address space but no 4 GiB of memory. The assertions below leave
  // the text out of their messages, since printing it would read it.
  const std::size_t size = kMaxScriptBytes + 1;
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(p), size);
  auto r = tokenize(huge);
  ASSERT_FALSE(r.ok());
  auto* e = std::get_if<LexingError>(&r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reason, LexingError::Reason::TooLong);
  // The offset is that of the first byte beyond the limit, not of a bad character.
  EXPECT_EQ(e->byte_offset, kMaxScriptBytes);
  auto lexemes = build_lexer().run(huge);
  ASSERT_FALSE(lexemes.ok());
  EXPECT_EQ(lexemes.error().reason, LexingError::Reason::TooLong);
  munmap(p, size);
}

// Only the first diagnostics are kept (lexical ones, then group ones); the
// others are counted.
TEST(Postprocess, DiagnosticsPastTheFirstHundredAreCounted) {
  {
    // 150 lexical and 7 group diagnostics make 157. The first 100 are kept, all of them lexical,
    // and 57 are counted as omitted.
    auto out = tokenize(repeat("# ", 150) + repeat("(", 7));
    ASSERT_TRUE(out.ok());
    const auto& r = std::get<LexicalDiagnosticsResult>(*out);
    ASSERT_EQ(r.diagnostics.size(), kMaxKeptDiagnostics);
    EXPECT_TRUE(std::holds_alternative<LexicalDiagnostic::UnsupportedCharacters>(r.diagnostics.back().detail));
    EXPECT_EQ(r.omitted_diagnostics, 57u);
  }
  {
    // Here the limit falls among the group diagnostics: 98 lexical ones leave room for 2 of the 5
    // open brackets. As "#" makes no token, those are tokens 0 and 1, and the last entry kept is
    // "missing@1".
    auto out = tokenize(repeat("# ", 98) + repeat("(", 5));
    ASSERT_TRUE(out.ok());
    const auto& r = std::get<LexicalDiagnosticsResult>(*out);
    ASSERT_EQ(r.diagnostics.size(), kMaxKeptDiagnostics);
    EXPECT_EQ(group_events(r.diagnostics)[99], "missing@1");
    EXPECT_EQ(r.omitted_diagnostics, 3u);
  }
  {
    // Without a lexical error the result is a token list, and the limit holds for its group
    // diagnostics as well. Only diagnostics are cut: all 250 brackets stay in the list.
    auto out = tokenize(repeat("(", 250));
    ASSERT_TRUE(out.ok());
    const auto& r = std::get<TokenResult>(*out);
    EXPECT_EQ(r.tokens.size(), 250u);
    EXPECT_EQ(r.group_diagnostics.size(), kMaxKeptDiagnostics);
    EXPECT_EQ(r.omitted_diagnostics, 150u);
  }
}

TEST(Postprocess, EmptyAndBlankTextsGiveNoTokens) {
  // Having no tokens is not an error. tokens_of fails the test if such a text gives diagnostics
  // instead of an empty token list.
  for (const char* text : {"", "  \n\t", "// only a comment", "/* c */"}) {
    TokenResult r = tokens_of(text);
    EXPECT_TRUE(r.tokens.empty()) << text;
    EXPECT_TRUE(r.group_diagnostics.empty()) << text;
  }
}

}  // namespace
}  // namespace nuxo::ql
