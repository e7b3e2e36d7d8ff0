// Reading clauses, updating clauses and projection bodies: the forms each
// accepts, and the optional parts that are given back when they do not parse.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>

#include "ql/parser/compliant/grammar_fixture.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::query;
using parser::reading_clause;
using parser::updating_clause;

// The stop of a rule that took the whole text.
constexpr std::size_t kEnd = std::numeric_limits<std::size_t>::max();

// One row: a text, the printed tree expected from it, and the index of the first token the rule
// left unread. In these tables a row without a tree has stop 0, since a rule that fails gives back
// what it took.
struct Case {
  const char* text;
  const char* tree;  // nullptr: the rule fails
  std::size_t stop;  // where the rule stopped
};

template <class T>
void expect_cases(std::span<const Case> cases, EmitRule<T> rule) {
  // The rule runs on its own and need not reach the end of the text, which is what lets a row show
  // exactly where an optional part was given back.
  for (const Case& c : cases) {
    const RuleRun run = run_rule<T>(c.text, rule);
    // A missing tree on either side turns into the same word, so a rule that fails where a tree
    // was expected shows up as a plain string mismatch.
    EXPECT_EQ(run.tree.value_or("fails"), c.tree ? c.tree : "fails") << c.text;
    // kEnd is resolved by lexing the text again and taking its token count. The stop is compared
    // for failing rows as well.
    EXPECT_EQ(run.stop, c.stop == kEnd ? tokens_of(c.text).size() : c.stop) << c.text;
  }
}

TEST(ClauseRules, ReadingClauses) {
  // An optional tail that breaks off costs only itself: "CALL p() YIELD a AS" keeps CALL, p, the
  // two parentheses, YIELD and a, and stops at 6, before AS. A required part fails the whole
  // clause, as with UNWIND without AS and a name, or CALL without parentheses. Spacing counts in
  // places: a comment does not stand in for the space inside OPTIONAL MATCH, and a dotted
  // procedure name takes no spaces, yet YIELD may follow ")" directly.
  const Case cases[] = {
      {"MATCH (n)", "Match([(n)])", 4},
      {"OPTIONAL MATCH (n)", "Match(OPTIONAL, [(n)])", 5},
      {"MATCH (a), (b) WHERE a.x = b.x", "Match([(a), (b)], Eq(Prop(a, x), Prop(b, x)))", 16},
      {"MATCH (a),", "Match([(a)])", 4},
      // RETURN is a variable where an expression may stand.
      {"MATCH (n) WHERE RETURN n", "Match([(n)], RETURN)", 6},
      {"MATCH (n) WHERE", "Match([(n)])", 4},
      {"OPTIONAL/**/MATCH (n)", nullptr, 0},
      {"UNWIND [1, 2] AS x", "Unwind([1, 2], x)", 8},
      {"UNWIND [1, 2] AS match", "Unwind([1, 2], match)", 8},
      {"UNWIND [1, 2]", nullptr, 0},
      {"UNWIND xs AS", nullptr, 0},
      {"CALL db.index.vector.queryNodes('idx', 3, $q) YIELD node, score",
       "InQueryCall(Invoke(db.index.vector.queryNodes, ['idx', 3, $q]), Yield([node, score]))", kEnd},
      {"CALL ns.proc()", "InQueryCall(Invoke(ns.proc))", 6},
      {"CALL p() YIELD a AS b, c WHERE b > 1", "InQueryCall(Invoke(p), Yield([a AS b, c], Gt(b, 1)))", 14},
      {"CALL p() YIELD", "InQueryCall(Invoke(p))", 4},
      {"CALL p() YIELD *", "InQueryCall(Invoke(p))", 4},
      {"CALL p() YIELD a,", "InQueryCall(Invoke(p), Yield([a]))", 6},
      {"CALL p() YIELD a AS", "InQueryCall(Invoke(p), Yield([a]))", 6},
      {"CALL p()YIELD a", "InQueryCall(Invoke(p), Yield([a]))", 6},
      {"CALL ns . proc()", nullptr, 0},
      {"CALL p", nullptr, 0},
  };
  expect_cases<syntax::ReadingClause>(cases, reading_clause<ParseMode::Emit>);
}

TEST(ClauseRules, UpdatingClauses) {
  // The form of a SET item decides its node: a property chain before "=" gives SetProperty, a bare
  // variable gives SetReplace with "=" and SetMerge with "+=", and a colon gives SetLabels. An ON
  // MATCH without SET after it is dropped whole, so the MERGE before it still matches and stops at
  // 4.
  const Case cases[] = {
      {"CREATE (a)-[:R]->(b), (c)", "Create([(a)-[:R]->(b), (c)])", kEnd},
      {"MERGE (n:L {k: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2",
       "Merge((n:L {k: 1}), [OnCreate([SetProperty(n.c, 1)]), OnMatch([SetProperty(n.m, 2)])])", kEnd},
      {"MERGE p = (a)-[:R]->(b)", "Merge(p = (a)-[:R]->(b))", kEnd},
      {"MERGE (n) ON MATCH n.x = 1", "Merge((n))", 4},
      {"MERGE (n) ON MATCH", "Merge((n))", 4},
      {"DETACH DELETE n, m", "Delete(DETACH, [n, m])", 5},
      {"DELETE n", "Delete([n])", 2},
      {"DELETE n,", "Delete([n])", 2},
      {"DETACH/**/DELETE n", nullptr, 0},
      {"SET n.a.b = 1", "Set([SetProperty(n.a.b, 1)])", kEnd},
      {"SET n.a = 1, n += {b: 2}, n:Label, m = n",
       "Set([SetProperty(n.a, 1), SetMerge(n, {b: 2}), SetLabels(n, [Label]), SetReplace(m, n)])", kEnd},
      {"SET n = {a: 1}", "Set([SetReplace(n, {a: 1})])", 8},
      {"SET n:A:B", "Set([SetLabels(n, [A, B])])", 6},
      {"SET n.a = 1,", "Set([SetProperty(n.a, 1)])", 6},
      {"SET n:", nullptr, 0},
      {"SET", nullptr, 0},
      {"REMOVE n:A, n.p", "Remove([RemoveLabels(n, [A]), RemoveProperty(n.p)])", 8},
      {"REMOVE n", nullptr, 0},
  };
  // A list needs one complete item, so "SET n:" and "REMOVE n" fail, while a comma after a
  // complete item is merely left unread: "SET n.a = 1," stops at 6.
  expect_cases<syntax::UpdatingClause>(cases, updating_clause<ParseMode::Emit>);
}

// Projections are read after RETURN, inside a query.
TEST(ClauseRules, ProjectionBodies) {
  // The order of the parts is fixed: after LIMIT 1 a SKIP is left unread, and the stop is 4. The
  // star is read only as the first item, so "RETURN n, *" stops at 2. DISTINCT directly before a
  // parenthesis is a function name, not the keyword. In the printed Return, "_" holds the place of
  // an absent SKIP when a LIMIT follows.
  const Case cases[] = {
      {"RETURN DISTINCT n.name AS name ORDER BY name DESC SKIP 1 LIMIT 2",
       "RegularQuery(SinglePart([], [], Return(DISTINCT, [Prop(n, name) AS name], [name DESC], 1, 2)))", 15},
      {"RETURN *", "RegularQuery(SinglePart([], [], Return([*])))", 2},
      {"RETURN *, n", "RegularQuery(SinglePart([], [], Return([*, n])))", 4},
      {"RETURN *, a AS x", "RegularQuery(SinglePart([], [], Return([*, a AS x])))", 6},
      {"RETURN *,", "RegularQuery(SinglePart([], [], Return([*])))", 2},
      {"RETURN n, *", "RegularQuery(SinglePart([], [], Return([n])))", 2},
      {"RETURN n AS", "RegularQuery(SinglePart([], [], Return([n])))", 2},
      {"RETURN n AS count", "RegularQuery(SinglePart([], [], Return([n AS count])))", 4},
      {"RETURN a ORDER BY a, b ASCENDING, c DESC", "RegularQuery(SinglePart([], [], Return([a], [a, b ASC, c DESC])))",
       11},
      {"RETURN n LIMIT 1 SKIP 1", "RegularQuery(SinglePart([], [], Return([n], [], _, 1)))", 4},
      {"RETURN n SKIP(1)", "RegularQuery(SinglePart([], [], Return([n])))", 2},
      {"RETURN DISTINCT(n)", "RegularQuery(SinglePart([], [], Return([Fn(DISTINCT, [n])])))", 5},
      {"RETURN DISTINCT", nullptr, 0},
      {"RETURN n ORDER n", "RegularQuery(SinglePart([], [], Return([n])))", 2},
  };
  expect_cases<syntax::Query>(cases, query<ParseMode::Emit>);
}

TEST(ClauseRules, SortItemsTellAnAbsentDirectionFromAscending) {
  const TokenList tokens = tokens_of("RETURN a ORDER BY a, b ASC, c DESC");
  Parser p(tokens);
  // Calls the rule beneath the query directly, so that the fields of its node can be read instead
  // of the printed tree.
  const auto body = parser::return_part<ParseMode::Emit>(p);
  ASSERT_TRUE(body);
  // Must stop the test on a mismatch, because the lines below index three items.
  ASSERT_EQ(body->order.size(), 3u);
  EXPECT_EQ(body->order[0].direction, syntax::SortDirection::NotGiven);
  EXPECT_EQ(body->order[1].direction, syntax::SortDirection::Ascending);
  EXPECT_EQ(body->order[2].direction, syntax::SortDirection::Descending);
  // The span leaves out RETURN at token 0 and ends one past DESC, which is token 10.
  EXPECT_EQ(body->span, (TokenRange{1, 11}));
}

}  // namespace
}  // namespace nuxo::ql::testing
