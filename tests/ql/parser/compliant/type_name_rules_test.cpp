// Type names: the 36 atom kinds and their spellings, nullability and list
// suffixes, unions, element types, and where a type stops or fails.
#include "ql/parser/compliant/type_name_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ql/parser/parser.h"
#include "ql/parser/parser_fixture.h"
#include "ql/support/small_stack.h"
#include "ql/syntax/tree_printer.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using syntax::TypeAtomKind;
using testing::describe;
using testing::tokens_of;

// One run's outcome, taken from the Emit parser; run_type only compares the Check parser with it.
// The stop and the pending error are filled for failed types too, so tables can test both.
struct TypeRun {
  std::optional<syntax::Type> type;
  std::size_t stop = 0;
  std::string pending;
};

// Runs the rule in both modes over the whole text; the modes must agree on
// success, the stop and the pending error.
TypeRun run_type(std::string_view text) {
  const TokenList tokens = tokens_of(text);
  // Each mode gets its own parser because running the rule moves the position and records errors;
  // a shared one would start the second run where the first stopped.
  Parser emit(tokens);
  Parser check(tokens);
  TypeRun run;
  run.type = type_name<ParseMode::Emit>(emit);
  // Only success is kept from Check mode, so the parsed type itself is not compared between the
  // modes.
  const bool checked = type_name<ParseMode::Check>(check).has_value();
  run.stop = emit.pos();
  run.pending = describe(emit.errors().pending());
  // EXPECT rather than ASSERT: GoogleTest's fatal assertions return without a value, which a
  // function returning TypeRun does not allow. A mismatch is reported and the run is still handed
  // back.
  EXPECT_EQ(checked, run.type.has_value()) << text;
  EXPECT_EQ(check.pos(), emit.pos()) << text;
  EXPECT_EQ(check.errors().pending(), emit.errors().pending()) << text;
  return run;
}

TEST(TypeNameRules, EveryAtomKind) {
  struct Case {
    const char* text;
    TypeAtomKind kind;
  };
  using T = TypeAtomKind;
  const Case cases[] = {
      {"NOTHING", T::Nothing},
      {"NULL", T::Null},
      {"BOOL", T::Boolean},
      {"boolean", T::Boolean},
      {"VARCHAR", T::Varchar},
      {"STRING", T::String},
      {"INT", T::Integer},
      {"INTEGER", T::Integer},
      {"SIGNED INTEGER", T::SignedInteger},
      {"FLOAT", T::Float},
      {"DATE", T::Date},
      {"LOCAL TIME", T::LocalTime},
      {"LOCAL DATETIME", T::LocalDateTime},
      {"ZONED TIME", T::ZonedTime},
      {"ZONED DATETIME", T::ZonedDateTime},
      {"TIME WITH TIME ZONE", T::TimeWithTimeZone},
      {"TIME WITH TIMEZONE", T::TimeWithTimeZone},
      {"TIME WITHOUT TIME ZONE", T::TimeWithoutTimeZone},
      {"TIMESTAMP WITH TIMEZONE", T::TimestampWithTimeZone},
      {"TIMESTAMP WITHOUT TIME ZONE", T::TimestampWithoutTimeZone},
      {"DURATION", T::Duration},
      {"POINT", T::Point},
      {"NODE", T::Node},
      {"VERTEX", T::Vertex},
      {"RELATIONSHIP", T::Relationship},
      {"EDGE", T::Edge},
      {"MAP", T::Map},
      {"LIST<INT>", T::List},
      {"ARRAY<INT>", T::List},
      {"PATH", T::Path},
      {"PATHS", T::Paths},
      {"PROPERTY VALUE", T::PropertyValue},
      {"ANY NODE", T::AnyNode},
      {"ANY VERTEX", T::AnyVertex},
      {"ANY RELATIONSHIP", T::AnyRelationship},
      {"ANY EDGE", T::AnyEdge},
      {"ANY MAP", T::AnyMap},
      {"ANY PROPERTY VALUE", T::AnyPropertyValue},
      {"ANY VALUE", T::AnyValue},
      {"ANY VALUE<DATE>", T::AnyValue},
      {"ANY", T::Any},
      {"ANY<INT>", T::Any},
  };
  // Indexed by the enumerator's numeric value, so the kinds must run from 0 to kTypeAtomKindCount
  // - 1 without gaps. Spellings of one kind, such as INT and INTEGER, set the same slot.
  bool seen[syntax::kTypeAtomKindCount] = {};
  for (const Case& c : cases) {
    const TypeRun run = run_type(c.text);
    // Fatal, since the lines below dereference the type and read parts[0].
    ASSERT_TRUE(run.type) << c.text << ": " << run.pending;
    ASSERT_EQ(run.type->parts.size(), 1u) << c.text;
    const syntax::TypeAtom& atom = run.type->parts[0].atom;
    EXPECT_EQ(atom.kind, c.kind) << c.text;
    // An element type must be present exactly when the text has a '<': ANY VALUE has none, ANY
    // VALUE<DATE> has one.
    EXPECT_EQ(atom.element.has_value(), std::string_view(c.text).find('<') != std::string_view::npos) << c.text;
    EXPECT_EQ(run.stop, tokens_of(c.text).size()) << c.text;
    seen[static_cast<int>(c.kind)] = true;
  }
  // A kind without a row above fails here, as its slot stays false.
  for (int k = 0; k < syntax::kTypeAtomKindCount; ++k) EXPECT_TRUE(seen[k]) << "kind " << k;
}

TEST(TypeNameRules, ShapesAndStops) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: no type
    std::size_t stop;     // tokens taken
  };
  // Stops count tokens: ARRAY<ARRAY<STRING>> gives 7 because the closing >> is two tokens. A bar
  // or NOT that leads to no complete member or suffix is given back, so INT | 5 stops at 1.
  const Case cases[] = {
      {"INTEGER | STRING NOT NULL", "INTEGER | STRING NOT NULL", 5},
      {"INT NOT NULL LIST NOT NULL ARRAY", "INTEGER NOT NULL LIST NOT NULL LIST", 7},
      {"INTEGER ARRAY LIST!", "INTEGER LIST LIST NOT NULL", 4},
      {"INT!", "INTEGER NOT NULL", 2},
      {"LIST<INTEGER NOT NULL> NOT NULL", "LIST<INTEGER NOT NULL> NOT NULL", 8},
      {"ARRAY<ARRAY<STRING>>", "LIST<LIST<STRING>>", 7},
      {"ANY<INTEGER | STRING>", "ANY<INTEGER | STRING>", 6},
      {"ANY VALUE<INT> LIST", "ANY VALUE<INTEGER> LIST", 6},
      // What a type leaves to its caller.
      {"INT |", "INTEGER", 1},
      {"INT | 5", "INTEGER", 1},
      {"INT NOT", "INTEGER", 1},
      {"ANY FOO", "ANY", 1},
      {"ANY VALUE FOO", "ANY VALUE", 2},
      {"ANY <", "ANY", 1},
      {"STRING LIST<INT>", "STRING LIST", 2},
      // Not types at all.
      {"| INT", nullptr, 0},
      {"SIGNED INT", nullptr, 0},
      {"TIME", nullptr, 0},
      {"TIMESTAMP", nullptr, 0},
      {"DATETIME", nullptr, 0},
      {"TIME WITH ZONE", nullptr, 0},
      {"PROPERTY", nullptr, 0},
      {"LIST", nullptr, 0},
      {"LIST<INT", nullptr, 0},
      {"LIST<>", nullptr, 0},
      {"FOO", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    const TypeRun run = run_type(c.text);
    if (c.printed == nullptr) {
      EXPECT_FALSE(run.type) << c.text;
    } else {
      EXPECT_TRUE(run.type) << c.text << ": " << run.pending;
      if (run.type) {
        EXPECT_EQ(syntax::print_tree(*run.type), c.printed) << c.text;
      }
    }
    // Checked for failures as well: LIST<INT has read its element before the '>' turns out to be
    // missing, yet the position must return to 0.
    EXPECT_EQ(run.stop, c.stop) << c.text;
  }
}

TEST(TypeNameRules, FailuresNameTheTypeRules) {
  struct Case {
    const char* text;
    const char* pending;
  };
  // The number after @ is the token where the reported attempt failed: TIME WITH ZONE matches two
  // tokens and fails at 2. LIST INT fails at 1, beyond the leaf atoms' failure at 0, so the
  // missing '<' is named instead. A pending error does not mean failure: LIST<INT> parses and
  // still leaves one at 4.
  const Case cases[] = {
      // No atom: the leaf atoms' failure, recorded first, keeps the token
      // against the expectations of LIST, ARRAY and ANY.
      {"FOO", "@0 TypePart[0,0] > TypeAtom[0,0] > TypeAtomLeaf [0,0]"},
      {"TIME WITH ZONE", "@2 TypePart[0,0] > TypeAtom[0,0] > TypeAtomLeaf [0,0]"},
      {"LIST INT", "@1 TypePart[0,0] > TypeAtom[0,0] > TypeAtomAny[0,0] > Punct(LessThan) [1,1]"},
      // At the end the nullability's expectation of NOT comes first.
      {"LIST<INT", "@3 TypePart[0,0] > TypeAtom[0,0] > TypeAtomAny[0,0] > Unspecified end [3,3]"},
      {"LIST<INT>", "@4 Unspecified end [4,4]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_type(c.text).pending, c.pending) << c.text;
}

TEST(TypeNameRules, DeepElementTypesOnA256KiBStack) {
  std::string text;
  constexpr int kDepth = 5'000;
  for (int i = 0; i < kDepth; ++i) text += "LIST<";
  text += "INT";
  for (int i = 0; i < kDepth; ++i) text += '>';
  bool parsed = false;
  // Tokenizing, parsing and destroying the nested type all happen inside the lambda, as the
  // returned temporary dies there. The 5,000 levels give 15,001 tokens.
  testing::run_on_small_stack([&] {
    const TokenList tokens = tokens_of(text);
    Parser p(tokens);
    parsed = type_name<ParseMode::Emit>(p).has_value() && p.at_end();
  });
  EXPECT_TRUE(parsed);
}

}  // namespace
}  // namespace nuxo::ql::parser
