// Errors quote the query in Cypher: expressions as written, functions by
// name, the user's control characters made visible; never the engine's own
// structures, generated names or SQLite's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiErrorMessages : public ScriptTest {
 protected:
  // The result of `query`; of a report the analysis gives, its header line.
  std::string shown(const std::string& query) {
    std::string got = rows(query.c_str());
    if (got.starts_with("error: Error: ")) got.resize(std::min(got.find('\n'), got.size()));
    return got;
  }

  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(rows("CREATE (a:P {v: 1, l: [1, 2]})-[:T]->(:P {v: 2})"), "error: query produced no result tables");
  }
};

// Each of these showed a dump of the analysed expression.
TEST_F(CapiErrorMessages, ExpressionsAreQuotedAsCypher) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"RETURN toUpper('a')", "Error: Unknown function 'toUpper'"},
      {"MATCH (n) RETURN foo(n.v) AS x", "Error: Unknown function 'foo'"},
      {"MATCH (n) RETURN toUpper(DISTINCT n.v)", "Error: Unknown function 'toUpper'"},
      {"MATCH ({a: {a: 1}}) RETURN 1",
       "Invalid query: unsupported inline property value: {a: 1} (compare it in WHERE)"},
      {"MATCH ()-[r]->() MATCH ({x: r[toString(1)]}) RETURN r",
       "Invalid query: unsupported inline property value: r[toString(1)] (compare it in WHERE)"},
      {"MATCH (n) RETURN sum(n.v) + avg(foo(n)) AS s", "Error: Unknown function 'foo'"},
      {"UNWIND [1, 2] AS x RETURN x, [y IN collect(x) WHERE y > 1 | foo(y, 'it\\'s')] AS c",
       "Error: Unknown function 'foo'"},
      {"MATCH (n:P) RETURN (n.v):P AS y", "Invalid query: label predicate lhs must be a variable, got n.v"},
      {"MATCH (n) WHERE NOT 1 RETURN n", "Error: InvalidArgumentType: NOT expects boolean operands, got 1"},
      {"UNWIND [1, 2] AS x RETURN sum(x) ORDER BY foo(sum(x))", "Error: Unknown function 'foo'"},
      {"UNWIND [1, 2] AS x RETURN foo(count(x), collect(x)[0]) AS y", "Error: Unknown function 'foo'"},
      {"RETURN [x IN [1] | foo(x)] AS y", "Error: Unknown function 'foo'"},
      {"MATCH (n) WHERE size(n.l, 1) = 1 RETURN n", "Error: size() expects exactly 1 argument"},
  };
  for (const Case& c : cases) {
    const std::string got = shown(c.query);
    EXPECT_EQ(got, std::string("error: ") + c.error) << c.query;
    EXPECT_EQ(got.find("Invalid query: ", 20), std::string::npos) << c.query;
  }
}

// Aggregate calls that no lowering can take keep their own texts.
TEST_F(CapiErrorMessages, AggregateRefusalsKeepTheirTexts) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"MATCH (n) RETURN percentileDisc(DISTINCT n.v, 0.5)",
       "Error: percentileDisc(DISTINCT ...) is not supported"},
      {"UNWIND [1, 2] AS x RETURN percentileCont(DISTINCT x, 0.5)",
       "Error: percentileCont(DISTINCT ...) is not supported"},
      {"MATCH (n) RETURN count(n, n)", "Error: count() expects 1 argument"},
      {"MATCH (n) RETURN n.v, count(n, n) AS c", "Error: count() expects 1 argument"},
      {"MATCH (n) RETURN sum(n.v, 1)", "Error: sum() expects 1 argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.query), std::string("error: ") + c.error) << c.query;
}

// A call with the wrong number of arguments is refused with one text
// wherever it stands (each position had a text of its own).
TEST_F(CapiErrorMessages, SizeArityTextIsOneEverywhere) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"RETURN size(1, 2)", "Error: size() expects exactly 1 argument"},
      {"MATCH (n) RETURN size(n.l, 2)", "Error: size() expects exactly 1 argument"},
      {"MATCH (n) RETURN size() AS s", "Error: size() expects exactly 1 argument"},
      {"MATCH (n) RETURN 1 + size(n.l, 2) AS s", "Error: size() expects exactly 1 argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.query), std::string("error: ") + c.error) << c.query;
}

// Control characters and bidi overrides the query or a parameter name
// carries show as pictures, never raw.
TEST_F(CapiErrorMessages, QuotedTextShowsControlCharacters) {
  struct Case {
    std::string query;
    const char* error;
  };
  const Case cases[] = {
      {"RETURN date('2020-01-01\x1b[31m')",
       "Error: invalid date() temporal literal '2020-01-01\u241b[31m': invalid date"},
      {"RETURN `fo\x1bo`(1)", "Error: Unknown function 'fo\u241bo'"},
      {"RETURN `a\u202eb`(1)", "Error: Unknown function 'a\ufffdb'"},
      {"MATCH (n) RETURN `x\ny`", "Error: Variable `x\u240ay` not defined"},
      {"MATCH (n) RETURN `x\ry`", "Error: Variable `x\u240dy` not defined"},
      {"RETURN $`p\x1b" "a`", "missing query parameter $p\u241ba"},
      // A unit text read at run time is quoted the same way.
      {"WITH '\\n\\tday\u202e' AS u RETURN localdatetime.truncate(u, localdatetime('2020-01-01T10:00'), {})",
       "unsupported temporal truncate unit '\u240a\u2409day\ufffd'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.query), std::string("error: ") + c.error) << c.query;
}

std::string repeated(const std::string& head, const std::string& part, int n, const std::string& tail) {
  std::string out = head;
  for (int i = 0; i < n; ++i) out += part;
  return out + tail;
}

// SQLite's limits reach the user as the Cypher limit they stand for.
TEST_F(CapiErrorMessages, SqliteLimitsNameTheCypherLimit) {
  std::string and_terms = "MATCH (n) WHERE n.v = 0";
  for (int i = 1; i < 250; ++i) and_terms += " AND n.v = " + std::to_string(i);
  and_terms += " RETURN n";
  std::string columns = "RETURN 0 AS c0";
  for (int i = 1; i < 2001; ++i) columns += ", " + std::to_string(i) + " AS c" + std::to_string(i);
  std::string unwinds;
  for (int i = 0; i < 66; ++i) unwinds += "UNWIND [1] AS x" + std::to_string(i) + " ";
  unwinds += "RETURN x0";
  struct Case {
    std::string query;
    const char* error;
  };
  // A long OR chain is compiled in halves, and property tests past a few
  // are read by sub-select: both answer.
  EXPECT_EQ(rows(repeated("RETURN true", " OR false", 1100, " AS x").c_str()), "true");
  EXPECT_EQ(json_rows(and_terms.c_str()), "[]");
  const Case cases[] = {
      {unwinds,
       "Invalid query: query too large: at most 64 pattern elements, UNWIND clauses and property reads can be joined "
       "in one query part"},
      {columns, "Invalid query: too many columns: a RETURN or WITH projects at most 2000 values"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query.c_str()), std::string("error: ") + c.error) << c.query.substr(0, 60);
}

// The refusals of the write clauses, reached at run time or at start, say
// what the user wrote, never the engine's tables, and leave the graph as it
// was.
TEST_F(CapiErrorMessages, WriteRefusalsInCypherTerms) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"MATCH (a:P {v: 1}) DELETE a",
       "Cannot delete node 1, because it still has relationships; use DETACH DELETE"},
      {"MATCH (n:P) MERGE (m:Q {k: n.nokey})", "Cannot merge node using null property value for 'k'"},
      {"MATCH (a:P {v: 1})-[:T]->(b) MERGE (a)-[:U {k: b.nokey}]->(b)",
       "Cannot merge relationship using null property value for 'k'"},
      {"CREATE (a:FN) WITH [a] AS l CREATE (:X {n: l[0]})",
       "InvalidPropertyType: a node cannot be stored as a property"},
      {"MATCH ()-[r:T]->() WITH [r] AS l CREATE (:X {n: l[0]})",
       "InvalidPropertyType: a relationship cannot be stored as a property"},
      {"MATCH ()-[r:T]->() CREATE (:X {n: [r][0]})",
       "Error: InvalidPropertyType: a relationship cannot be stored as a property, got [r][0]"},
      {"MATCH p = (a:P {v: 1})-->() SET a.p = p",
       "Error: InvalidPropertyType: a path cannot be stored as a property, got p"},
      {"MATCH p = (a:P {v: 1})-->() CREATE (:X {n: p})",
       "Error: InvalidPropertyType: a path cannot be stored as a property, got p"},
      {"WITH 'x' AS s DELETE s",
       "Error: InvalidArgumentType: DELETE expects a node, relationship, path or null, got s (a string)"},
      {"MATCH (n:P) DELETE n.v",
       "Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.query), std::string("error: ") + c.error) << c.query;
    EXPECT_EQ(rows("MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(n), count(r)"), "2,1") << c.query;
  }
}

}  // namespace
