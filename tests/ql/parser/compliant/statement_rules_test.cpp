// The script and statement levels of the compliant grammar: separators,
// EXPLAIN [ANALYZE], ANALYZE, PRAGMA, and which alternative takes a
// statement. Outcomes as in command_rules_test.cpp.
#include "ql/parser/compliant/statement_rules.h"

#include <gtest/gtest.h>

#include "ql/parser/compliant/script_fixture.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using Case = testing::ScriptCase;
using testing::check_script_cases;

// Statements are separated by single semicolons; one may end the script.
// Empty statements are refused at the token the script cannot take.
TEST(StatementRules, Separators) {
  const Case cases[] = {
      {"",
       "ok: "},
      {";",
       "ok: "},
      {"RETURN 1;",
       "ok: RegularQuery(SinglePart([], [], Return([1])))"},
      {"RETURN 1; RETURN 2;",
       "ok: RegularQuery(SinglePart([], [], Return([1]))); RegularQuery(SinglePart([], [], Return([2])))"},
      {"RETURN 1; RETURN 2",
       "ok: RegularQuery(SinglePart([], [], Return([1]))); RegularQuery(SinglePart([], [], Return([2])))"},
      {"MATCH (n) RETURN n;",
       "ok: RegularQuery(SinglePart([Match([(n)])], [], Return([n])))"},
      {"MATCH (n) RETURN n",
       "ok: RegularQuery(SinglePart([Match([(n)])], [], Return([n])))"},
      // Refused at the second ";".
      {";;",
       "error: InputEnd #1 [1,2]"},
      {"RETURN 1;;",
       "error: InputEnd #3 [3,4]"},
      {"RETURN 1;;RETURN 2",
       "error: InputEnd #3 [3,4]"},
      {"RETURN 1;;;",
       "error: InputEnd #3 [3,4]"},
      // The leading ";" is the optional final one; the script fails at RETURN.
      {"; RETURN 1",
       "error: InputEnd #1 [1,2]"},
      {"RETURN 1 RETURN 2",
       "error: Unspecified #2 [2,3]"},
  };
  check_script_cases(cases);
}

// EXPLAIN [ANALYZE] takes a query only; ANALYZE alone is a statement. The
// words are identifiers, in any letter case and still usable as names.
TEST(StatementRules, ExplainAndAnalyze) {
  const Case cases[] = {
      {"EXPLAIN MATCH (n) RETURN n",
       "ok: Explain(RegularQuery(SinglePart([Match([(n)])], [], Return([n]))))"},
      {"explain analyze match (n) return n",
       "ok: Explain(RegularQuery(SinglePart([Match([(n)])], [], Return([n]))), ANALYZE)"},
      // The optional ANALYZE's expectation at the end, recorded first, keeps the
      // position against the Query-labelled failure (tie rule).
      {"EXPLAIN",
       "error: Statement[0,0] > Explain[0,1] > Unspecified end [1,1]"},
      {"EXPLAIN ANALYZE",
       "error: Statement[0,0] > Explain[0,2] > Query[2,2] > RegularQuery[2,2] > SingleQuery[2,2] > MultiPartQuery[2,2] > ReadingClause[2,2] > Match[2,2] > Unspecified end [2,2]"},
      {"EXPLAIN PRAGMA x",
       "error: Statement[0,0] > Explain[0,1] > IdentAsKeyword(\"ANALYZE\") [1,2]"},
      {"EXPLAIN VACUUM DATABASE",
       "error: Statement[0,0] > Explain[0,1] > IdentAsKeyword(\"ANALYZE\") [1,2]"},
      {"ANALYZE",
       "ok: Analyze"},
      {"analyze;",
       "ok: Analyze"},
      // ANALYZE is one word: the script wants ";" or the end at MATCH.
      {"ANALYZE MATCH (n) RETURN n",
       "error: Unspecified #1 [1,2]"},
      {"MATCH (explain) RETURN explain.pragma AS analyze",
       "ok: RegularQuery(SinglePart([Match([(explain)])], [], Return([Prop(explain, pragma) AS analyze])))"},
  };
  check_script_cases(cases);
}

// PRAGMA with a dotted name (tight dots) and an optional identifier, integer
// or string argument; an argument that is no value is given back.
TEST(StatementRules, Pragma) {
  const Case cases[] = {
      {"PRAGMA x",
       "ok: Pragma(x)"},
      {"PRAGMA a.b.c = 'x'",
       "ok: Pragma(a.b.c, 'x')"},
      {"PRAGMA db.index.x = 5",
       "ok: Pragma(db.index.x, 5)"},
      {"PRAGMA foo(1)",
       "ok: Pragma(foo, 1)"},
      {"PRAGMA a.b('v')",
       "ok: Pragma(a.b, 'v')"},
      {"PRAGMA a.b = c",
       "ok: Pragma(a.b, c)"},
      {"pragma `a b`.c = d",
       "ok: Pragma(a b.c, d)"},
      // The script fails at "="; the PragmaValue replacement after it survives.
      {"PRAGMA foo = ON",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x = true",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x = -1",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x = 1.5",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x = $p",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x()",
       "error: PragmaArg[2,2] > PragmaValue [3,3]"},
      {"PRAGMA x(1 2)",
       "error: PragmaArg[2,2] > Unspecified #4 [4,5]"},
      // Dots with whitespace do not join a name: the script fails at ".".
      {"PRAGMA a . b",
       "error: Unspecified #2 [2,3]"},
      {"PRAGMA a.",
       "error: Unspecified #2 [2,3]"},
      {"PRAGMA",
       "error: Statement[0,0] > Pragma[0,1] > FunctionName[1,1] > SymbolicNameString [1,1]"},
  };
  check_script_cases(cases);
}

// The command alternative comes first; what it refuses may still be a query.
TEST(StatementRules, CommandOrQuery) {
  const Case cases[] = {
      {"CREATE (n:Person)",
       "ok: RegularQuery(SinglePart([], [Create([(n:Person)])]))"},
      {"CREATE INDEX i FOR (n:Person) ON (n.name)",
       "ok: CreateIndex(i, (n:Person), [n.name])"},
      {"CALL db.labels()",
       "ok: StandaloneCall(Invoke(db.labels))"},
      {"CALL db.labels() YIELD label RETURN label",
       "ok: RegularQuery(SinglePart([InQueryCall(Invoke(db.labels), Yield([label]))], [], Return([label])))"},
      {"RETURN 1 UNION RETURN 2",
       "ok: RegularQuery(SinglePart([], [], Return([1])), [Union(SinglePart([], [], Return([2])))])"},
  };
  check_script_cases(cases);
}

}  // namespace
}  // namespace nuxo::ql::parser
