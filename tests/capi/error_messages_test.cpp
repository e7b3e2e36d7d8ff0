// Errors quote the query in Cypher: expressions as written, functions by
// name, the user's control characters made visible; never the engine's own
// structures, generated names or SQLite's texts.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiErrorMessages : public ScriptTest {
 protected:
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
      {"RETURN toUpper('a')", "Invalid query: Unknown function in RETURN: toUpper('a')"},
      {"MATCH (n) RETURN foo(n.v) AS x", "Invalid query: Unknown function in RETURN: foo(n.v)"},
      {"MATCH (n) RETURN toUpper(DISTINCT n.v)",
       "Invalid query: DISTINCT is only supported for aggregate functions: toUpper/1"},
      {"MATCH ({a: {a: 1}}) RETURN 1",
       "Invalid query: pattern_props_to_filter: unsupported RHS in inline props: {a: 1}"},
      {"MATCH ()-[r]->() MATCH ({x: r[1]}) RETURN r",
       "Invalid query: pattern_props_to_filter: unsupported RHS in inline props: r[1]"},
      {"MATCH (n) RETURN sum(n.v) + avg(foo(n)) AS s",
       "Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: foo(n)"},
      {"UNWIND [1, 2] AS x RETURN x, [y IN collect(x) WHERE y > 1 | foo(y, 'it\\'s')] AS c",
       "Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: foo(y, 'it\\'s')"},
      {"MATCH (n:P) RETURN (n.v):P AS y", "Invalid query: label predicate lhs must be a variable, got n.v"},
      {"MATCH (n) WHERE NOT 1 RETURN n",
       "Invalid query: InvalidArgumentType: NOT expects boolean operands, got 1"},
      {"UNWIND [1, 2] AS x RETURN sum(x) ORDER BY foo(sum(x))",
       "Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: foo(sum(x))"},
      {"UNWIND [1, 2] AS x RETURN foo(count(x), collect(x)[0]) AS y",
       "Invalid query: Unsupported expression in WITH/RETURN projection or WHERE: foo(count(x), collect(x)[0])"},
      {"RETURN [x IN [1] | foo(x)] AS y",
       "Invalid query: Unsupported builtin scalar expression in RETURN/WITH: foo(x)"},
      {"MATCH (n) WHERE size(n.l, 1) = 1 RETURN n",
       "Invalid query: unsupported WHERE expression: Unsupported comparison side: size(n.l, 1); fallback failed: "
       "Comparison must be between a property and a literal/bindcol, or two properties (fallback)"},
  };
  for (const Case& c : cases) {
    const std::string got = rows(c.query);
    EXPECT_EQ(got, std::string("error: ") + c.error) << c.query;
    EXPECT_EQ(got.find("Invalid query: ", 20), std::string::npos) << c.query;
  }
}

// Aggregate calls that no lowering can take keep their own texts on reads.
TEST_F(CapiErrorMessages, AggregateRefusalsKeepTheirTexts) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"MATCH (n) RETURN percentileDisc(DISTINCT n.v, 0.5)",
       "Invalid query: percentileDisc(DISTINCT ...) is not supported"},
      {"UNWIND [1, 2] AS x RETURN percentileCont(DISTINCT x, 0.5)",
       "Invalid query: percentileCont(DISTINCT ...) is not supported"},
      {"MATCH (n) RETURN count(n, n)", "Invalid query: count() expects 0 or 1 argument"},
      {"MATCH (n) RETURN n.v, count(n, n) AS c", "Invalid query: count() expects 0 or 1 argument"},
      {"MATCH (n) RETURN sum(n.v, 1)", "Invalid query: sum() expects 1 argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query), std::string("error: ") + c.error) << c.query;
}

// A projected call is lowered as a RETURN item, a call inside arithmetic by
// the projection's expression lowering; each keeps its own count text.
TEST_F(CapiErrorMessages, SizeArityTextsByPosition) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"RETURN size(1, 2)", "Invalid query: size() expects 1 arg, got 2"},
      {"MATCH (n) RETURN size(n.l, 2)", "Invalid query: size() expects 1 arg, got 2"},
      {"MATCH (n) RETURN size() AS s", "Invalid query: size() expects 1 arg, got 0"},
      {"MATCH (n) RETURN 1 + size(n.l, 2) AS s", "Invalid query: size() expects exactly 1 argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query), std::string("error: ") + c.error) << c.query;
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
       "Invalid query: invalid date() temporal literal '2020-01-01\u241b[31m': invalid date"},
      {"RETURN `fo\x1bo`(1)", "Invalid query: Unknown function in RETURN: fo\u241bo(1)"},
      {"RETURN `a\u202eb`(1)", "Invalid query: Unknown function in RETURN: a\ufffdb(1)"},
      {"MATCH (n) RETURN `x\ny`", "Invalid query: undefined variable 'x\u240ay'"},
      {"MATCH (n) RETURN `x\ry`", "Invalid query: undefined variable 'x\u240dy'"},
      {"RETURN $`p\x1b" "a`", "missing query parameter $p\u241ba"},
      // A unit text read at run time is quoted the same way.
      {"WITH '\\n\\tday\u202e' AS u RETURN localdatetime.truncate(u, localdatetime('2020-01-01T10:00'), {})",
       "unsupported temporal truncate unit '\u240a\u2409day\ufffd'"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query.c_str()), std::string("error: ") + c.error) << c.query;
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
  const Case cases[] = {
      {repeated("RETURN true", " OR false", 1100, " AS x"),
       "Invalid query: expression too large: at most 1000 nested operators, AND/OR terms or CASE levels can be "
       "compiled"},
      {and_terms,
       "Invalid query: query too large: at most 200 pattern elements, UNWIND clauses and property tests can be read "
       "in one query part"},
      {unwinds,
       "Invalid query: query too large: at most 64 pattern elements, UNWIND clauses and property reads can be joined "
       "in one query part"},
      {columns, "Invalid query: too many columns: a RETURN or WITH projects at most 2000 values"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.query.c_str()), std::string("error: ") + c.error) << c.query.substr(0, 60);
}

}  // namespace
