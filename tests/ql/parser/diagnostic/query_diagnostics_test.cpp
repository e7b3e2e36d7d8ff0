/*
 * Each test here is a table of query texts paired with the records expected for them, written out
 * as one string. The tables go through diagnostic_query, and a few texts in UnionParts go straight
 * to query_diagnostics. Square brackets hold half-open token ranges counted from the start of the
 * whole text, so MATCH (n) is [0,4]. A fault inside a clause gives a specific record first,
 * followed after the bar by a group record over the query it belongs to. The comparison is on
 * exact text, so a change in wording, order or range fails a case.
 */
#include "ql/parser/diagnostic/query_diagnostics.h"

#include <gtest/gtest.h>

#include "ql/parser/diagnostic/diagnostic_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using testing::explain;
using testing::ExplainCase;

// Fixes the rule under test, so a table needs only texts and results. A text without a fault still
// belongs in a table, with "none" as its result.
void expect_records(std::span<const ExplainCase> cases) { testing::expect_explained(cases, diagnostic_query); }

// Misplaced clauses are reported in pairs: the clause that stands wrongly, then the one it should
// follow. In CREATE (a) MATCH (b) MATCH (c) RETURN c the CREATE at [0,4] is paired with the MATCH
// at [4,8] and again with the one at [8,12], giving two records but a single group record. A
// missing RETURN is reported against the last clause, so after WITH n the record names the MATCH
// at [6,10], not the first one.
TEST(DiagnosticQuery, ClauseOrder) {
  const ExplainCase cases[] = {
      {"MATCH (n)", "MissingAfter(RETURN Clause after MATCH Clause[0,4] in SingleQuery) | group Query Clause[0,4]"},
      {"MATCH (n) RETURN n RETURN n",
       "Superfluous(RETURN Clause[6,8] first [4,6] in SingleQuery) | group Query Clause[0,8]"},
      {"MATCH (n) RETURN n MATCH (m)",
       "WrongPositionAfter(RETURN Clause[4,6] after MATCH Clause[6,10] in SingleQuery) | group Query Clause[0,10]"},
      {"CREATE (n) MATCH (m) RETURN m",
       "WrongPositionAfter(CREATE Clause[0,4] after MATCH Clause[4,8] in SingleQuery) | group Query Clause[0,10]"},
      {"CREATE (a) MATCH (b) MATCH (c) RETURN c",
       "WrongPositionAfter(CREATE Clause[0,4] after MATCH Clause[4,8] in SingleQuery); "
       "WrongPositionAfter(CREATE Clause[0,4] after MATCH Clause[8,12] in SingleQuery) | group Query Clause[0,14]"},
      {"MATCH (n) WITH n MATCH (m)",
       "MissingAfter(RETURN Clause after MATCH Clause[6,10] in SingleQuery) | group Query Clause[0,10]"},
      {"MATCH (n) RETURN n", "none"},
  };
  expect_records(cases);
}

// Parts are judged one by one, but positions still count from the start of the text. In RETURN 1
// UNION RETURN 1 RETURN 2 the second part starts at token 3, so its group record is [3,7] and the
// surplus RETURN is [5,7]. UNION ALL is named as one separator over both of its tokens.
TEST(DiagnosticQuery, UnionParts) {
  const ExplainCase cases[] = {
      // Only the bad part reports.
      {"RETURN 1 UNION RETURN 1 RETURN 2",
       "Superfluous(RETURN Clause[5,7] first [3,5] in SingleQuery) | group Query Clause[3,7]"},
      // An empty part after UNION misses its query; a part that is no query
      // was expected to be one.
      {"RETURN 1 UNION", "MissingAfter(Query after UNION[2,3] in RegularQuery)"},
      {"RETURN 1 UNION ALL UNION RETURN 2",
       "MissingAfter(Query after UNION ALL[2,4] in RegularQuery)"},
      {"RETURN 1 UNION 1", "ExpectedButGot(Query Clause got [3,4] in SingleQuery) | group Query Clause[3,4]"},
      {"CALL p() UNION RETURN 1",
       "MissingAfter(RETURN Clause after CALL Clause[0,4] in SingleQuery) | group Query Clause[0,4]"},
      // UNION inside braces does not cut the query.
      {"MATCH (n) WHERE EXISTS { MATCH (m) RETURN m UNION MATCH (m) RETURN m }",
       "MissingAfter(RETURN Clause after MATCH Clause[0,21] in SingleQuery) | group Query Clause[0,21]"},
  };
  expect_records(cases);
  // Called directly, query_diagnostics reports the empty part after UNION although the part before
  // it, a bare 1, is no query either.
  EXPECT_EQ(explain("1 UNION", query_diagnostics), "MissingAfter(Query after UNION[1,2] in RegularQuery)");
  EXPECT_EQ(explain("1 UNION ALL", query_diagnostics), "MissingAfter(Query after UNION ALL[1,3] in RegularQuery)");
  // Here neither part is empty, so there is no missing query to report and the expected outcome is
  // "fail" instead of a record.
  EXPECT_EQ(explain("1 UNION ALL 2", query_diagnostics), "fail");
}

// These faults sit inside one clause, and the next clause keyword normally ends the search: in
// MATCH RETURN 1 the pattern is missing after MATCH at [0,1], and RETURN is not taken for it. The
// specific record names the innermost construct, such as NodePattern or ListLiteral, while the
// group record still spans the whole query.
TEST(DiagnosticQuery, ClauseChunks) {
  // Malformed is the result when nothing more exact is said about a clause. It covers what follows
  // the keyword, so MERGE (n) ON CREATE SET n.x = gives [1,11] and SET n gives [5,6]. With nothing
  // after the keyword, as in MERGE RETURN 1, it falls on the keyword itself, [0,1].
  const ExplainCase cases[] = {
      {"MATCH RETURN 1", "MissingAfter(GraphMatchPattern after MATCH[0,1] in MatchClause) | group Query Clause[0,3]"},
      {"MATCH (n) WHERE RETURN n",
       "MissingAfter(Expression after WHERE[4,5] in MatchClause) | group Query Clause[0,7]"},
      {"MATCH (n:Person +) RETURN n",
       "ExpectedAfter(Properties after Labels[3,5] got [5,6] in NodePattern) | group Query Clause[0,9]"},
      {"MATCH (n m), (o) RETURN n",
       "Superfluous(Variable Name[3,4] first [2,3] in NodePattern) | group Query Clause[0,11]"},
      {"MATCH (n),, (m) RETURN n", "Repeating(,[5,6] in GraphMatchPattern) | group Query Clause[0,11]"},
      // A reserved word after AS is the variable, as the compliant grammar
      // reads it.
      {"UNWIND [1, 2] AS RETURN 1",
       "UnexpectedAfter([8,9] after Variable Name[7,8] in UnwindClause) | group Query Clause[0,9]"},
      {"UNWIND [1, 2] AS", "MissingAfter(Variable Name after AS[6,7] in UnwindClause) | group Query Clause[0,7]"},
      {"UNWIND [1,,2] AS x RETURN x", "Repeating(,[4,5] in ListLiteral) | group Query Clause[0,11]"},
      {"OPTIONAL CREATE (n)", "MissingAfter(MATCH after OPTIONAL[0,1] in MatchClause) | group Query Clause[0,5]"},
      {"MERGE RETURN 1", "Malformed([0,1] in MergeClause) | group Query Clause[0,3]"},
      {"MATCH (n) SET n RETURN n", "Malformed([5,6] in SetClause) | group Query Clause[0,8]"},
      {"MERGE (n) ON CREATE SET n.x = RETURN n",
       "Malformed([1,11] in MergeClause) | group Query Clause[0,13]"},
      {"MATCH (n) DETACH RETURN n",
       "MissingAfter(DELETE after DETACH[4,5] in DeleteClause) | group Query Clause[0,7]"},
      {"MATCH (n) DELETE n,, m", "Repeating(,[7,8] in DeleteClause) | group Query Clause[0,9]"},
      {"MACTH (n) RETURN n", "DidYouMean(MATCH [0,1] in SingleQuery) | group Query Clause[0,6]"},
      {"MATCH (n) WITH n, RETURN n", "Trailing(,[6,7] in Projection) | group Query Clause[0,9]"},
      {"MATCH (n) WITH n WHERE RETURN n",
       "MissingAfter(Expression after WHERE[6,7] in WithClause) | group Query Clause[0,9]"},
      {"CALL db.labels() YIELD RETURN 1",
       "MissingAfter(YIELD Items after YIELD[6,7] in CallClause) | group Query Clause[0,9]"},
  };
  expect_records(cases);
}

// Commas are told apart by place: in RETURN a, , b the record falls on the second comma, token 3,
// while a comma with no item behind it is Trailing and one before the first item is Leading. A
// missing item is anchored to the neighbour that is present, after DISTINCT but before ORDER BY or
// SKIP.
TEST(DiagnosticQuery, Projections) {
  // For parts out of order the misplaced one comes first: in RETURN a LIMIT 1 SKIP 2 that is SKIP
  // at [4,6], before LIMIT at [2,4]. The == of the last case is two tokens, hence [5,7].
  const ExplainCase cases[] = {
      {"RETURN a,", "Trailing(,[2,3] in Projection) | group Query Clause[0,3]"},
      {"RETURN a, , b", "Repeating(,[3,4] in Projection) | group Query Clause[0,5]"},
      {"RETURN , a", "Leading(,[1,2] in Projection) | group Query Clause[0,3]"},
      {"RETURN x AS", "MissingAfter(Variable Name after AS[2,3] in Projection) | group Query Clause[0,3]"},
      {"RETURN DISTINCT", "MissingAfter(Projection Item or * after DISTINCT[1,2] in Projection) | group Query Clause[0,2]"},
      {"RETURN DISTINCT a,,b", "Repeating(,[4,5] in Projection) | group Query Clause[0,6]"},
      {"RETURN ORDER BY n.x",
       "MissingBefore(Projection Item or * before ORDER BY[1,3] in Projection) | group Query Clause[0,6]"},
      {"RETURN SKIP 1", "MissingBefore(Projection Item or * before SKIP[1,2] in Projection) | group Query Clause[0,3]"},
      {"RETURN a ORDER n.x", "MissingAfter(BY after ORDER[2,3] in Projection) | group Query Clause[0,6]"},
      {"RETURN a ORDER BY", "MissingAfter(Expression after ORDER BY[2,4] in Projection) | group Query Clause[0,4]"},
      {"RETURN a LIMIT", "MissingAfter(Expression after LIMIT[2,3] in Projection) | group Query Clause[0,3]"},
      {"RETURN a LIMIT 1 SKIP 2",
       "WrongPositionBefore(SKIP Clause[4,6] before LIMIT Clause[2,4] in Projection) | group Query Clause[0,6]"},
      {"RETURN a SKIP 1 SKIP 2",
       "Superfluous(SKIP Clause[4,6] first [2,4] in Projection) | group Query Clause[0,6]"},
      {"RETURN a ORDER BY x ORDER BY y",
       "Superfluous(ORDER BY Clause[5,8] first [2,5] in Projection) | group Query Clause[0,8]"},
      {"RETURN a ORDR BY x", "DidYouMean(ORDER [2,3] in Projection) | group Query Clause[0,5]"},
      {"RETURN a LIMTI 1", "DidYouMean(LIMIT [2,3] in Projection) | group Query Clause[0,4]"},
      {"RETURN a ORDER BY a b", "Malformed([2,6] in Projection) | group Query Clause[0,6]"},
      {"RETURN a ORDER BY a == 1", "DidYouMean(= [5,7] in InfixOperation) | group Query Clause[0,8]"},
  };
  expect_records(cases);
}

}  // namespace
}  // namespace nuxo::ql::parser
