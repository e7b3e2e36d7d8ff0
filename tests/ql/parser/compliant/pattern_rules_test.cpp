// The pattern rules: parts and path variables, node patterns, the four arrow
// forms, relationship details with types, ranges and properties, and the
// error chains of patterns that do not parse.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::pattern;

std::string parse_pattern(std::string_view text, syntax::TreePrintOptions options = {}) {
  return parse_all<syntax::Pattern>(text, pattern<ParseMode::Emit>, options);
}

TEST(PatternRules, PartsNodesAndArrows) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"()", "[()]"},
      {"(n)", "[(n)]"},
      {"(:A:B {k: 1})", "[(:A:B {k: 1})]"},
      {"(n:Person:Admin {name: 'x'})", "[(n:Person:Admin {name: 'x'})]"},
      {"(n $props)", "[(n $props)]"},
      {"(a), (b)", "[(a), (b)]"},
      {"p = (a)-->(b)", "[p = (a)-->(b)]"},
      {"match = (a)", "[match = (a)]"},
      {"((a))", "[(a)]"},
      {"((a)-->(b))", "[(a)-->(b)]"},
      // the four directions, with and without a detail
      {"(a)<-[r]->(b)", "[(a)<-[r]->(b)]"},
      {"(a)<-[r]-(b)", "[(a)<-[r]-(b)]"},
      {"(a)-[r]->(b)", "[(a)-[r]->(b)]"},
      {"(a)-[r]-(b)", "[(a)-[r]-(b)]"},
      {"(a)<-->(b)", "[(a)<-->(b)]"},
      {"(a)<--(b)", "[(a)<--(b)]"},
      {"(a)-->(b)", "[(a)-->(b)]"},
      {"(a)--(b)", "[(a)--(b)]"},
      {"(a)-[]-(b)", "[(a)-[]-(b)]"},
      {"(a)-->(b)<--(c)", "[(a)-->(b)<--(c)]"},
      // details: types, ranges, properties
      {"(a)-[:KNOWS]->(b)", "[(a)-[:KNOWS]->(b)]"},
      {"()-[:A|B]-()", "[()-[:A|B]-()]"},
      {"()-[:A|:B]-()", "[()-[:A|B]-()]"},
      {"()-[:R1|R2|:R3]-()", "[()-[:R1|R2|R3]-()]"},
      {"()-[*]-()", "[()-[*]-()]"},
      {"()-[*2]-()", "[()-[*2]-()]"},
      {"()-[*..]-()", "[()-[*..]-()]"},
      {"()-[*..5]-()", "[()-[*..5]-()]"},
      {"()-[*2..]-()", "[()-[*2..]-()]"},
      {"()-[*2..5]-()", "[()-[*2..5]-()]"},
      {"()-[*2 ..5]-()", "[()-[*2..5]-()]"},
      {"()-[*2.. 5]-()", "[()-[*2..5]-()]"},
      {"()-[r*1..3 {k: 1}]-()", "[()-[r*1..3 {k: 1}]-()]"},
      {"p = (a)-[:T1|:T2*1..3 $ps]->(b)", "[p = (a)-[:T1|T2*1..3 $ps]->(b)]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_pattern(c.text), c.tree) << c.text;
}

TEST(PatternRules, RangeBoundsAndDirectionCodes) {
  const TokenList tokens = tokens_of("(a)<-[*2..]-(b)-[*..7]->(c)");
  Parser p(tokens);
  const auto parsed = pattern<ParseMode::Emit>(p);
  ASSERT_TRUE(parsed);
  const syntax::PatternElement& element = parsed->parts.at(0).element;
  ASSERT_EQ(element.chain.size(), 2u);
  const syntax::RelationshipPattern& left = element.chain[0].relationship;
  EXPECT_EQ(left.direction, syntax::RelationshipDirection::Left);
  const syntax::RangeLiteral& open = *left.detail->range;
  EXPECT_EQ(open.lower, (syntax::RangeBound{2, {7, 8}}));
  EXPECT_TRUE(std::holds_alternative<syntax::RangeLiteral::OpenDots>(open.upper));
  EXPECT_EQ(open.span, (TokenRange{6, 10}));
  const syntax::RelationshipPattern& right = element.chain[1].relationship;
  EXPECT_EQ(right.direction, syntax::RelationshipDirection::Right);
  const syntax::RangeLiteral& bounded = *right.detail->range;
  EXPECT_FALSE(bounded.lower);
  EXPECT_EQ(std::get<syntax::RangeBound>(bounded.upper), (syntax::RangeBound{7, {20, 21}}));
}

// Parentheses around an element leave no node: the element is the inner one,
// with the inner one's span.
TEST(PatternRules, SpansOfPartsAndParenthesisedElements) {
  EXPECT_EQ(parse_pattern("p = ((a)-->(b)), (c)", {.spans = true}),
            "[p@0..1 = (a@4..5)@3..6-->@6..9(b@10..11)@9..12@3..12@0..13, (c@15..16)@14..17@14..17@14..17]@0..17");
}

TEST(PatternRules, FailuresAndWhatIsLeftOver) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      // The labels fail at ")" and are given back; the closing check then
      // meets ":", and the label failure is the furthest.
      {"(n:)",
       "error: Pattern[0,0] > PatternPart[0,0] > PatternElement[0,0] > NodePattern[0,2] > NodeLabels[2,2] > "
       "NodeLabel[2,3] > SymbolicNameString [3,3]"},
      // The dots of a range must touch: the detail's closing check fails at
      // the first ".".
      {"()-[*2. .5]-()",
       "error: PatternElementChain[2,2] > RelationshipPattern[2,2] > RelationshipDetail[3,6] > "
       "Unspecified #6 [6,7]"},
      // A separator without a type after it is left to the closing check.
      {"()-[:A|]-()",
       "error: PatternElementChain[2,2] > RelationshipPattern[2,2] > RelationshipDetail[3,6] > "
       "SymbolicNameString [7,7]"},
      // A path variable without "=": the "=" matcher's failure stays.
      {"p (a)", "error: Pattern[0,0] > PatternPart[0,0] > Unspecified #1 [1,2]"},
      // The second part fails; its "," is left over.
      {"(a), 1", "error: PatternPart[4,4] > SymbolicNameString [4,4]"},
      // A parenthesised element is complete: no chain follows its ")".
      {"((a))-->(b)", "error: Unspecified #5 [5,6]"},
      {"(a)-[*-1]-(b)",
       "error: PatternElementChain[3,3] > RelationshipPattern[3,3] > RelationshipDetail[4,6] > "
       "Unspecified #6 [6,7]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_pattern(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace nuxo::ql::testing
