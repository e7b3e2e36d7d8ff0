// The atom rule: which alternative reads an input (the order of the choice
// decides), and the failures of atoms that do not complete.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::expression;

std::string parse_expression(std::string_view text) {
  return parse_all<syntax::Expression>(text, expression<ParseMode::Emit>);
}

TEST(AtomRules, TheFirstAlternativeThatMatchesWins) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      // literals, lists, maps, parameters
      {"true", "true"},
      {"NULL", "null"},
      {"0x2A", "0x2A"},
      {"1.5", "1.5"},
      {"'it\\'s'", "'it\\'s'"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[1, [2]]", "[1, [2]]"},
      {"{match: 1, null: 2}", "{match: 1, `null`: 2}"},
      {"$p", "$p"},
      {"$0", "$0"},
      {"$match", "$match"},
      // CASE
      {"CASE WHEN a THEN 1 END", "Case(_, [When(a, 1)])"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END", "Case(x, [When(1, 'a')], 'b')"},
      {"CASE WHEN a OR b THEN 1 WHEN c THEN 2 END", "Case(_, [When(Or(a, b), 1), When(c, 2)])"},
      // COUNT(*) before functions, functions before EXISTS and variables
      {"count(*)", "CountStar"},
      {"COUNT(n)", "Fn(COUNT, [n])"},
      {"count(DISTINCT n)", "Fn(count, DISTINCT, [n])"},
      {"f()", "Fn(f)"},
      {"a.b.c(1)", "Fn(a.b.c, [1])"},
      {"db.index.fulltext.queryNodes('i', 'q')", "Fn(db.index.fulltext.queryNodes, ['i', 'q'])"},
      {"exists(n.x)", "Fn(exists, [Prop(n, x)])"},
      {"a.b", "Prop(a, b)"},
      // list literal before the comprehensions
      {"[x IN xs]", "[In(x, xs)]"},
      {"[x IN xs WHERE x > 0]", "ListComprehension(x, xs, Gt(x, 0))"},
      {"[x IN xs | x]", "ListComprehension(x, xs, _, x)"},
      {"[x IN xs WHERE x > 1 | x]", "ListComprehension(x, xs, Gt(x, 1), x)"},
      {"[p = (a)-->(b) | p]", "PatternComprehension(p, (a)-->(b), _, p)"},
      {"[(a)-->(b) WHERE a.x | b]", "PatternComprehension(_, (a)-->(b), Prop(a, x), b)"},
      // quantifiers
      {"ALL(x IN xs WHERE x > 0)", "All(x, xs, Gt(x, 0))"},
      {"any(x IN xs)", "Any(x, xs)"},
      {"NONE(x IN xs WHERE x)", "None(x, xs, x)"},
      {"SINGLE(x IN xs)", "Single(x, xs)"},
      // relationships pattern before the parenthesised expression
      {"(a)-->(b)", "RelationshipsPattern((a)-->(b))"},
      {"(a)<-[:R]-(b)--(c)", "RelationshipsPattern((a)<-[:R]-(b)--(c))"},
      {"(a)", "Paren(a)"},
      {"((1))", "Paren(Paren(1))"},
      // EXISTS
      {"EXISTS { MATCH (n) RETURN n }", "Exists(RegularQuery(SinglePart([Match([(n)])], [], Return([n]))))"},
      {"EXISTS { (n)-->(m) WHERE m.x = 1 }", "Exists([(n)-->(m)], Eq(Prop(m, x), 1))"},
      {"EXISTS { (n)-->() }", "Exists([(n)-->()])"},
      {"EXISTS { (n) }", "Exists([(n)])"},
      {"EXISTS { MATCH (n)-->(m) WHERE m.x = 1 }", "Exists(MATCH, [(n)-->(m)], Eq(Prop(m, x), 1))"},
      {"EXISTS { MATCH (n), (m) }", "Exists(MATCH, [(n), (m)])"},
      {"EXISTS (n.x)", "Fn(EXISTS, [Prop(n, x)])"},
      // reserved words that begin nothing else are variables
      {"MATCH", "MATCH"},
      {"where", "where"},
      {"`a b`", "`a b`"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_expression(c.text), c.tree) << c.text;
}

// An atom that does not complete falls through to later alternatives, often
// to the variable, and leaves the rest of the input to the enclosing rules.
TEST(AtomRules, IncompleteFormsFallThrough) {
  struct Case {
    const char* text;
    const char* tree;  // nullptr: the expression fails
    std::size_t stop;
  };
  const Case cases[] = {
      {"CASE x END", "CASE", 1},
      {"CASE WHEN a THEN 1", "CASE", 1},
      {"ALL x IN xs", "ALL", 1},
      {"EXISTS { MATCH }", "EXISTS", 1},
      {"EXISTS { OPTIONAL MATCH (n) }", "EXISTS", 1},
      {"EXISTS { MATCH (n) WITH n }", "EXISTS", 1},
      {"db . labels()", "Prop(db, labels)", 3},
      {"[1,]", nullptr, 0},
      {"[,1]", nullptr, 0},
      {"{a: 1,}", nullptr, 0},
      {"{'a': 1}", nullptr, 0},
      {"[(a) | a]", nullptr, 0},
      {"$0x1", nullptr, 0},
      {"$1.5", nullptr, 0},
      {"$ p", nullptr, 0},
  };
  for (const Case& c : cases) {
    const RuleRun run = run_rule<syntax::Expression>(c.text, expression<ParseMode::Emit>);
    EXPECT_EQ(run.tree.value_or("fails"), c.tree ? c.tree : "fails") << c.text;
    if (c.tree) {
      EXPECT_EQ(run.stop, c.stop) << c.text;
    }
  }
}

TEST(AtomRules, FailuresNameTheAtomTheyWereIn) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"$+1", "error: Atom[0,0] > Parameter [0,1]"},
      {"[1, 2 3]", "error: Atom[0,0] > ListLiteral[0,4] > Unspecified #4 [4,5]"},
      {"f(1, 2 3)", "error: FunctionInvocation[0,5] > Unspecified #5 [5,6]"},  // the variable f matched
      {"[x IN xs WHERE]", "error: Atom[0,0] > ListComprehension[0,4] > Where[4,5] > Unspecified #5 [5,6]"},
      // Both the list literal and the comprehension fail at "]"; the first
      // failure recorded there stays.
      {"[x IN]", "error: Atom[0,0] > ListLiteral[0,2] > Unspecified #3 [3,4]"},
      {"[x IN 1 | ]", "error: Atom[0,0] > ListComprehension[0,4] > Unspecified #5 [5,6]"},
      {"{a: 1, : 2}", "error: Atom[0,0] > MapLiteral[0,4] > SymbolicNameString [5,5]"},
      // The quantifier fails, the variable ALL succeeds, and the end of the
      // input is not reached: the quantifier's failure is the furthest.
      {"ALL(x IN xs WHERE)", "error: Quantifier[0,5] > Where[5,6] > Unspecified #6 [6,7]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_expression(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace nuxo::ql::testing
