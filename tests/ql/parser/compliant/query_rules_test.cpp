// Query composition: the clause order of single- and multi-part queries,
// UNION, standalone calls, and the error chains of queries that fail.
#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/grammar_fixture.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using parser::query;

std::string parse_query(std::string_view text, syntax::TreePrintOptions options = {}) {
  return parse_all<syntax::Query>(text, query<ParseMode::Emit>, options);
}

TEST(QueryRules, ClauseOrder) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"MATCH (n) RETURN n", "RegularQuery(SinglePart([Match([(n)])], [], Return([n])))"},
      {"CREATE (n)", "RegularQuery(SinglePart([], [Create([(n)])]))"},
      {"CREATE (n) RETURN n", "RegularQuery(SinglePart([], [Create([(n)])], Return([n])))"},
      {"MATCH (n) SET n.x = 1 RETURN n",
       "RegularQuery(SinglePart([Match([(n)])], [Set([SetProperty(n.x, 1)])], Return([n])))"},
      {"MATCH (a) MATCH (b) CREATE (c) DELETE a",
       "RegularQuery(SinglePart([Match([(a)]), Match([(b)])], [Create([(c)]), Delete([a])]))"},
      {"MATCH (n) WITH n MATCH (m) RETURN m",
       "RegularQuery(MultiPart([Part([Match([(n)])], [], With([n]))], SinglePart([Match([(m)])], [], Return([m]))))"},
      {"WITH 1 AS a WITH a RETURN a",
       "RegularQuery(MultiPart([Part([], [], With([1 AS a])), Part([], [], With([a]))], SinglePart([], [], "
       "Return([a]))))"},
      {"MATCH (n) WITH n WHERE n.x > 1 RETURN n",
       "RegularQuery(MultiPart([Part([Match([(n)])], [], With([n], [], _, _, Gt(Prop(n, x), 1)))], "
       "SinglePart([], [], Return([n]))))"},
      {"CREATE (a) WITH a MATCH (b) RETURN b",
       "RegularQuery(MultiPart([Part([], [Create([(a)])], With([a]))], SinglePart([Match([(b)])], [], Return([b]))))"},
      {"UNWIND [1,2] AS x RETURN x", "RegularQuery(SinglePart([Unwind([1, 2], x)], [], Return([x])))"},
      {"CALL proc() YIELD x RETURN x",
       "RegularQuery(SinglePart([InQueryCall(Invoke(proc), Yield([x]))], [], Return([x])))"},
      {"MATCH (n:Order) RETURN n.count AS return",
       "RegularQuery(SinglePart([Match([(n:Order)])], [], Return([Prop(n, count) AS return])))"},
      {"MATCH (n) WHERE n:Person:Admin RETURN n",
       "RegularQuery(SinglePart([Match([(n)], LabelTest(n, [Person, Admin]))], [], Return([n])))"},
      {"MATCH (n) WHERE EXISTS { MATCH (n)-->(m) RETURN m } RETURN n",
       "RegularQuery(SinglePart([Match([(n)], Exists(RegularQuery(SinglePart([Match([(n)-->(m)])], [], "
       "Return([m])))))], [], Return([n])))"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.text), c.tree) << c.text;
}

TEST(QueryRules, UnionsKeepTheirKindsInOrder) {
  EXPECT_EQ(parse_query("MATCH (n) RETURN n UNION MATCH (m) RETURN m"),
            "RegularQuery(SinglePart([Match([(n)])], [], Return([n])), [Union(SinglePart([Match([(m)])], [], "
            "Return([m])))])");
  EXPECT_EQ(parse_query("RETURN 1 UNION ALL RETURN 2 UNION RETURN 3 UNION ALL RETURN 4"),
            "RegularQuery(SinglePart([], [], Return([1])), [UnionAll(SinglePart([], [], Return([2]))), "
            "Union(SinglePart([], [], Return([3]))), UnionAll(SinglePart([], [], Return([4])))])");
}

TEST(QueryRules, StandaloneCalls) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"CALL db.index.vector.queryNodes('i', 3, $v)",
       "StandaloneCall(Invoke(db.index.vector.queryNodes, ['i', 3, $v]))"},
      {"CALL db.labels", "StandaloneCall(Implicit(db.labels))"},
      {"CALL db.labels() YIELD label", "StandaloneCall(Invoke(db.labels), Yield([label]))"},
      {"CALL p YIELD *", "StandaloneCall(Implicit(p), YieldStar)"},
      {"CALL p() YIELD x WHERE x > 0", "StandaloneCall(Invoke(p), Yield([x], Gt(x, 0)))"},
      {"CALL p() YIELD label AS lbl", "StandaloneCall(Invoke(p), Yield([label AS lbl]))"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.text), c.tree) << c.text;
}

// Where a query stops when a clause stands where the order does not allow it;
// the statement level then fails on what is left.
TEST(QueryRules, StopsBeforeAMisplacedClause) {
  struct Case {
    const char* text;
    std::size_t stop;
  };
  const Case cases[] = {
      {"CREATE (n) MATCH (m) RETURN m", 4},
      {"MATCH (n) RETURN n MATCH (m) RETURN m", 6},
      {"MATCH (n) RETURN n UNION", 6},
      {"RETURN n LIMIT 1 SKIP 1", 4},
      {"CALL db . labels", 2},
      {"CALL db.labels() YIELD", 6},
      {"CALL p() YIELD label AS", 6},
  };
  for (const Case& c : cases) {
    const RuleRun run = run_rule<syntax::Query>(c.text, query<ParseMode::Emit>);
    EXPECT_TRUE(run.tree) << c.text;
    EXPECT_EQ(run.stop, c.stop) << c.text;
  }
}

TEST(QueryRules, ErrorChainsOfFailingQueries) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      // Without an updating clause RETURN is required; the furthest failure
      // is the missing WITH of the multi-part attempt, the first recorded at
      // the end.
      {"MATCH (n)", "error: RegularQuery[0,0] > SingleQuery[0,0] > MultiPartQuery[0,0] > Unspecified end [4,4]"},
      // WITH is never last: the final part is missing.
      {"MATCH (n) WITH n", "error: RegularQuery[0,0] > SingleQuery[0,0] > MultiPartQuery[0,6] > Unspecified end [6,6]"},
      // Nothing after UNION: the query ends before it and the union part's
      // failure, after UNION, is the furthest: ALL was tried there first.
      {"MATCH (n) RETURN n UNION", "error: Union[6,7] > Unspecified end [7,7]"},
      // After UNION ALL the query that fails first at the end is the MATCH
      // clause, at its OPTIONAL.
      {"RETURN 1 UNION ALL", "error: Union[2,4] > SingleQuery[2,4] > MultiPartQuery[4,4] > ReadingClause[4,4] > "
                             "Match[4,4] > Unspecified end [4,4]"},
      // Inside a query, CALL needs its argument list; as a standalone call
      // the same CALL ends before RETURN.
      {"CALL proc YIELD x RETURN x", "error: Unspecified #4 [4,5]"},
      {"MATCH (n:) RETURN n",
       "error: RegularQuery[0,0] > SingleQuery[0,0] > MultiPartQuery[0,0] > ReadingClause[0,0] > Match[0,1] > "
       "Pattern[1,1] > PatternPart[1,1] > PatternElement[1,1] > NodePattern[1,3] > NodeLabels[3,3] > "
       "NodeLabel[3,4] > SymbolicNameString [4,4]"},
      {"MATCH (n) RETURN n ORDER BY", "error: Order[6,8] > SortItem[8,8] > Unspecified end [8,8]"},
      {"UNWIND [1, 2] AS",
       "error: RegularQuery[0,0] > SingleQuery[0,0] > MultiPartQuery[0,0] > ReadingClause[0,0] > "
       "Unwind[0,7] > SymbolicNameString [7,7]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.text), c.error) << c.text;
}

// Spans of the query-level nodes: the union part's query, the single query
// and the whole query.
TEST(QueryRules, Spans) {
  EXPECT_EQ(parse_query("MATCH (n) RETURN n UNION RETURN 1", {.spans = true}),
            "RegularQuery(SinglePart([Match([(n@2..3)@1..4@1..4@1..4]@1..4)@0..4], [], Return([n@5..6@5..6])@5..6)"
            "@0..6@0..6, [Union(SinglePart([], [], Return([1@8..9])@8..9)@7..9@7..9)])@0..9@0..9");
}

}  // namespace
}  // namespace nuxo::ql::testing
