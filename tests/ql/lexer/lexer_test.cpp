/*
 * Runs the lexer over short texts and compares the raw lexemes with expected ones written as
 * compact strings. Most tests are tables of text and expected list: lex() runs the lexer, checks
 * that the lexemes cover the text without gaps, and turns each into a string through describe().
 * The tests for text that is not UTF-8 call the lexer directly and look at the byte offset in the
 * error. One test also pulls lexemes one at a time from a stream and holds them against the full
 * run.
 */
#include "ql/lexer/lexer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ql/unicode/utf8.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// Joins parts without `"literal" + std::string`, which trips a false
// -Wrestrict in optimised g++ 12 builds.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// One line per lexeme; whitespace is shown as "_" so cases stay readable.
std::string describe(const RawLexeme& l) {
  // std::visit needs a call operator for each alternative of the lexeme variant, so a new lexeme
  // type does not compile here until it gets a form of its own.
  struct V {
    std::string operator()(const lexeme::ExponentDecimal& x) { return cat({"exp:", x.text}); }
    std::string operator()(const lexeme::RegularDecimal& x) { return cat({"dec:", x.text}); }
    std::string operator()(const lexeme::DecimalInteger& x) { return cat({"int:", x.digits}); }
    std::string operator()(const lexeme::HexInteger& x) { return cat({"hex:", x.digits}); }
    std::string operator()(const lexeme::OctalInteger& x) { return cat({"oct:", x.digits}); }
    std::string operator()(const lexeme::String& x) {
      std::string s = "str";
      s += x.quote;
      for (const StringPart& p : x.parts) {
        switch (p.kind) {
          case StringPart::Kind::Text: s += cat({"[", p.text, "]"}); break;
          case StringPart::Kind::SimpleEscape: s += cat({"[\\", p.text, "]"}); break;
          case StringPart::Kind::UnicodeEscape: s += cat({"[u", p.text, "]"}); break;
        }
      }
      // A trailing "!" marks a lexeme that ran to the end of the text without its closing
      // delimiter.
      return x.unterminated ? s + "!" : s;
    }
    std::string operator()(const lexeme::PlainIdentifier& x) { return cat({"id:", x.text}); }
    std::string operator()(const lexeme::QuotedIdentifier& x) {
      std::string s = "qid:";
      // An escaped backtick is shown doubled, as written, so `a``b` gives a``b here; joining it
      // into one backtick is left to post-processing.
      for (const QuotedIdentifierPart& p : x.parts) s += p.escaped_backtick ? std::string("``") : std::string(p.text);
      return x.unterminated ? s + "!" : s;
    }
    std::string operator()(const lexeme::RangeDots&) { return ".."; }
    std::string operator()(const lexeme::Punct& x) {
      std::string s(punct_name(x.kind));
      // The code point is added in decimal when the lexeme carries one: U+2212 gives
      // ArrowLine/8722. This tells apart characters that share a kind.
      if (x.source_char != 0) s += cat({"/", std::to_string(static_cast<unsigned>(x.source_char))});
      return s;
    }
    std::string operator()(const lexeme::Comment& x) {
      return std::string(x.block ? "block" : "line") + (x.unterminated ? "!" : "");
    }
    std::string operator()(const lexeme::Whitespace&) { return "_"; }
    std::string operator()(const lexeme::Unsupported& x) {
      std::string s = "?";
      unicode::append_utf8(s, x.character);
      return s;
    }
  };
  return std::visit(V{}, l.kind);
}

std::vector<std::string> lex(std::string_view text) {
  auto r = build_lexer().run(text);
  EXPECT_TRUE(r.ok()) << text;
  if (!r.ok()) return {};
  std::vector<std::string> out;
  // Each lexeme must start where the one before ended, be non-empty, and the last must end at the
  // end of the text. Whitespace, comments and unsupported characters are lexemes too, so no byte
  // may go missing.
  std::size_t expected_start = 0;
  for (const RawLexeme& l : *r) {
    EXPECT_EQ(l.span.start, expected_start) << "lexemes must tile the text: " << text;
    EXPECT_LT(l.span.start, l.span.end) << text;
    expected_start = l.span.end;
    out.push_back(describe(l));
  }
  EXPECT_EQ(expected_start, text.size()) << text;
  return out;
}

using L = std::vector<std::string>;

TEST(Lexer, NumbersAndDots) {
  struct Case {
    const char* text;
    L lexemes;
  };
  // The longest valid number wins, and what is left starts a new lexeme. "1." is an integer and a
  // dot because a decimal needs digits after the point, which also lets "1..2" split around the
  // range dots. An exponent takes "-" but not "+", so "1e+5" falls apart into four lexemes.
  // Prefixes are lower-case only, and a leading zero stands alone: "007" is 0, 0, 7.
  const Case cases[] = {
      {"1..2", {"int:1", "..", "int:2"}},
      {"1.5", {"dec:1.5"}},
      {".5", {"dec:.5"}},
      {"1.", {"int:1", "Dot"}},
      {"1e-5", {"exp:1e-5"}},
      {"1E5", {"exp:1E5"}},
      {"1.5e3", {"exp:1.5e3"}},
      {".5E-2", {"exp:.5E-2"}},
      {"1e+5", {"int:1", "id:e", "Plus", "int:5"}},
      {"1e", {"int:1", "id:e"}},
      {"0x1F", {"hex:1F"}},
      {"0X1F", {"int:0", "id:X1F"}},
      {"0xg", {"int:0", "id:xg"}},
      {"0o17", {"oct:17"}},
      {"0o8", {"int:0", "id:o8"}},
      {"007", {"int:0", "int:0", "int:7"}},
      {"...", {"..", "Dot"}},
      {"123abc", {"int:123", "id:abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.lexemes) << c.text;
}

TEST(Lexer, IdentifiersPunctuationAndUnsupported) {
  struct Case {
    const char* text;
    L lexemes;
  };
  // Punctuation also takes the longest match from the left: "<>=<=>=" reads as "<>", "=", "<=",
  // ">=". Some familiar pairs are not joined at this level, so "=>", "!=" and "->" each give two
  // lexemes. A dollar sign may continue a name but not start one.
  const Case cases[] = {
      {"a$b", {"id:a$b"}},
      {"_x", {"id:_x"}},
      {"$x", {"Dollar", "id:x"}},
      {"caf\u00E9 \u4E2D\u6587", {"id:caf\u00E9", "_", "id:\u4E2D\u6587"}},
      {"\u203Fa", {"id:\u203Fa"}},          // connector punctuation starts a name
      {"a\u20AC", {"id:a\u20AC"}},          // euro sign continues one
      {"=>", {"Equal", "GreaterThan"}},
      {"!=", {"Exclamation", "Equal"}},
      {"->", {"Minus", "GreaterThan"}},
      {"<>=<=>=", {"LessThanGreaterThan", "Equal", "LessThanEqual", "GreaterThanEqual"}},
      {"=~+=::||:|", {"EqualTilde", "PlusEqual", "ColonColon", "BarBar", "Colon", "Bar"}},
      {"|:", {"BarColon"}},
      {"#", {"?#"}},
      {"a#@b", {"id:a", "?#", "?@", "id:b"}},
      {"\u2212", {"ArrowLine/8722"}},
      {"\u27E8", {"ArrowHeadLeft/10216"}},
      {"\uFF1E\u00AD", {"ArrowHeadRight/65310", "ArrowLine/173"}},
      {"`a``b`", {"qid:a``b"}},
      {"``", {"qid:"}},
      {"`match`", {"qid:match"}},
      {"`open", {"qid:open!"}},
      {"a\u3000\u00A0\tb", {"id:a", "_", "id:b"}},
      // A byte-order mark opening the text is blank; anywhere else it is
      // a character no lexeme takes.
      {"\uFEFFa", {"_", "id:a"}},
      {"\uFEFF\uFEFFa", {"_", "?\uFEFF", "id:a"}},
      {"a \uFEFF", {"id:a", "_", "?\uFEFF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.lexemes) << c.text;
}

TEST(Lexer, StringsAndComments) {
  struct Case {
    const char* text;
    L lexemes;
  };
  const Case cases[] = {
      {R"("a\u00e9b")", {"str\"[a][u00e9][b]"}},
      {R"('\U0001F600')", {"str'[u0001F600]"}},
      {R"("\u0001F600")", {"str\"[u0001F600]"}},  // 8 digits win even after a lower-case u
      {R"("\u00e9z")", {"str\"[u00e9][z]"}},       // 4 digits when 8 do not follow
      {R"("\u12")", {"str\"[\\u][12]"}},           // too few digits: simple escape
      {R"("it\'s")", {"str\"[it][\\'][s]"}},
      {"\"a\nb\"", {"str\"[a\nb]"}},
      {R"("open)", {"str\"[open]!"}},
      {"\"ab\\", {"?\"", "id:ab", "?\\"}},        // lone final backslash: no string
      {R"('x"y')", {"str'[x\"y]"}},
      {"a/*b*/c", {"id:a", "block", "id:c"}},
      {"/* never closed", {"block!"}},
      {"/* a /* b */ c */", {"block", "_", "id:c", "_", "Asterisk", "Slash"}},
      {"a // rest\r\nb", {"id:a", "_", "line", "_", "id:b"}},
      {"//", {"line"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.lexemes) << c.text;
}

TEST(Lexer, RejectsTextThatIsNotUtf8) {
  auto r = build_lexer().run("ab\xFF");
  ASSERT_FALSE(r.ok());
  // The offset points at the bad byte itself, after the two good ones.
  EXPECT_EQ(r.error().byte_offset, 2u);
}

TEST(Lexer, AsciiRunsMeetOtherCharacters) {
  struct Case {
    const char* text;
    L lexemes;
  };
  // These texts switch between ASCII and wider characters in the middle of a name or a blank run.
  // The switch must not split the lexeme when the next character can continue it, and must end it
  // when it cannot, as with U+2212 after "ab".
  const Case cases[] = {
      {"abc\u00E9d x", {"id:abc\u00E9d", "_", "id:x"}},  // ASCII start, non-ASCII continue
      {"ab\u2212c", {"id:ab", "ArrowLine/8722", "id:c"}},
      {"x1_$y$", {"id:x1_$y$"}},
      {"ab#", {"id:ab", "?#"}},
      {" \t\u3000\n x", {"_", "id:x"}},                   // ASCII whitespace, then wide space
      {"\x1C\x1D\x1E\x1F\x0B\x0Cx", {"_", "id:x"}},
      {" \u00E9", {"_", "id:\u00E9"}},
      {"\x7F", {"?\x7F"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.lexemes) << c.text;
}

TEST(Lexer, FindsTheFirstBadByteAnywhere) {
  // Bad bytes around the 8-byte blocks that ASCII text is checked in.
  struct Case {
    std::string text;
    std::size_t offset;
  };
  // Offsets 7 and 15 are the last bytes of a block, 8 and 16 the first bytes after one. In the
  // surrogate case 6 ASCII bytes, a 2-byte character and 6 more ASCII bytes come first, which
  // gives 14. The overlong case is written as two literals because the hex escape would otherwise
  // take in the letters after it.
  const Case cases[] = {
      {"abcdefg\xFF", 7},
      {"abcdefgh\xFFi", 8},
      {"abcdefghijklmno\x80", 15},
      {"abcdefghijklmnop\xC3", 16},        // a lead byte cut off by the end
      {"abcdef\u00E9ghijkl\xED\xA0\x80", 14},  // an encoded surrogate after a valid pair
      {"\xC0\xAF" "abcdefghij", 0},         // overlong
  };
  for (const Case& c : cases) {
    auto r = build_lexer().run(c.text);
    ASSERT_FALSE(r.ok()) << c.offset;
    EXPECT_EQ(r.error().byte_offset, c.offset);
    // The stream reports bad text when it is created, before a lexeme is asked for, and with the
    // same offset as the full run.
    auto s = build_lexer().stream(c.text);
    ASSERT_FALSE(s.ok()) << c.offset;
    EXPECT_EQ(s.error().byte_offset, c.offset);
  }
}

TEST(Lexer, StreamCutsTheSameLexemesAsRun) {
  // The text ends inside an open string, so the last lexeme of both ways is an unterminated one.
  const std::string text = cat({"MATCH (n:Person {name: 'Al\\'ice', k: `a``b`})-[:R*1..3]->(m) // c\r\n",
                                "WHERE m.x >= 1.5e3 AND n.id <> 0x1F /* c */ RETURN caf\u00E9, \u4E2D\u3000x; #@",
                                "\"open"});
  auto all = build_lexer().run(text);
  ASSERT_TRUE(all.ok());
  auto stream = build_lexer().stream(text);
  ASSERT_TRUE(stream.ok());
  RawLexeme l;
  std::size_t i = 0;
  for (; stream->next(l); ++i) {
    // Stops the test before the index below runs past the list, should the stream yield more
    // lexemes than the full run. The check after the loop catches a stream that yields fewer.
    ASSERT_LT(i, all->size());
    EXPECT_EQ(describe(l), describe((*all)[i])) << i;
    EXPECT_EQ(l.span, (*all)[i].span) << i;
  }
  EXPECT_EQ(i, all->size());
  // Asking again after the end must keep giving false.
  EXPECT_FALSE(stream->next(l));
}

// A line comment stops before a carriage return or a line feed, which are
// whitespace, so a line after a comment may start with any word (AND ...).
TEST(Lexer, LineCommentsStopBeforeTheLineBreak) {
  struct Case {
    const char* text;
    L lexemes;
  };
  // The line break is not part of the comment, so it shows up as a whitespace lexeme of its own
  // after "line". A carriage return alone is enough to end the comment.
  const Case cases[] = {
      {"a // c\rAND b", {"id:a", "_", "line", "_", "id:AND", "_", "id:b"}},
      {"// c\r", {"line", "_"}},
      {"// c\r\nx", {"line", "_", "id:x"}},
      {"// c\n\rx", {"line", "_", "id:x"}},
      {"x//", {"id:x", "line"}},
      {"1..5", {"int:1", "..", "int:5"}},
      {"1E-5", {"exp:1E-5"}},
      {"a\u00A0b", {"id:a", "_", "id:b"}},     // no-break space is whitespace
      {"a\u0085b", {"id:a", "?\u0085", "id:b"}},  // next line (NEL) is not
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.lexemes) << c.text;
}

}  // namespace
}  // namespace nuxo::ql
