// Syntax mistakes as a host meets them: a script with a typo fails with one
// rendered report that names the mistake and points at it, never with the
// front end's "parser is unsound".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "nuxo.h"
#include "script_results.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

class CapiSyntaxReports : public ScriptTest {
 protected:
  // The error text of a script that must fail, or "ran" when it did not.
  std::string report(const std::string& script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one(db_, script.c_str(), &table, &err) == NUXO_OK) {
      nuxo_table_close(table);
      return "ran";
    }
    return take_error(err);
  }
};

// The headline and the "line:column" of the first report of `text`.
struct Place {
  std::string header;
  std::string at;
  friend bool operator==(const Place&, const Place&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Place& p) { return os << p.header << " @ " << p.at; }
};

Place first_place(std::string_view text) {
  Place out;
  constexpr std::string_view kError = "Error: ";
  if (text.substr(0, kError.size()) != kError) return {std::string(text), "?"};
  const std::size_t eol = text.find('\n');
  out.header = std::string(text.substr(kError.size(), eol - kError.size()));
  constexpr std::string_view kAt = "[:";
  const std::size_t at = text.find(kAt);
  const std::size_t close = text.find(']', at);
  out.at = at == std::string_view::npos ? "-" : std::string(text.substr(at + kAt.size(), close - at - kAt.size()));
  return out;
}

struct Row {
  const char* script;
  const char* header;
  const char* at;
};

// Realistic typos, each reported where it stands.
TEST_F(CapiSyntaxReports, TyposAreReportedWhereTheyStand) {
  const Row rows[] = {
      // Misspelt words: the closest word that may stand there.
      {"MATCH (p:Person) RETRUN p.name", "Did you mean RETURN? in SingleQuery", "1:18"},
      {"MATCH (n) WERE n.x = 1 RETURN n", "Did you mean WHERE? in MatchClause", "1:11"},
      {"MATCH (n) WHRE n.x = 1 RETURN n", "Did you mean WHERE? in MatchClause", "1:11"},
      {"MATCH (n) WEHRE n.x = 1 RETURN n", "Did you mean WHERE? in MatchClause", "1:11"},
      {"MATCH (n) RETURNS n", "Did you mean RETURN? in SingleQuery", "1:11"},
      {"CREATE (n) RETRUN n", "Did you mean RETURN? in SingleQuery", "1:12"},
      {"MATCH (n) DELET n", "Did you mean DELETE? in SingleQuery", "1:11"},
      {"MACTH (n) RETURN n", "Did you mean MATCH? in Statement", "1:1"},
      {"MATCH (n) OPTINAL MATCH (m) RETURN n", "Did you mean OPTIONAL? in SingleQuery", "1:11"},
      {"MATCH (a)-[:KNOWS]->(b) RETUNR b.name", "Did you mean RETURN? in SingleQuery", "1:25"},
      {"MATCH (n) RETURN n ODER BY n.x", "Did you mean ORDER? in Projection", "1:20"},
      {"MATCH (n) RETURN n LIMT 5", "Did you mean LIMIT? in Projection", "1:20"},
      {"MATCH (n) RETURN n ORDER BY n.x DSC", "Did you mean DESC? in Projection", "1:33"},
      {"MATCH (n) RETURN n ORDER BY n.x ASCENDIN, n.y", "Did you mean ASCENDING? in Projection", "1:33"},
      {"WITH 1 AS x WHRE x > 0 RETURN x", "Did you mean WHERE? in WithClause", "1:13"},
      {"RETURN 1 AS x UNOIN RETURN 2 AS x", "Did you mean UNION? in RegularQuery", "1:15"},
      {"MATCH (n) RETURN CASE WHEN n.x THN 1 END", "Did you mean THEN? in CaseExpression", "1:32"},
      {"MATCH (n) WHERE n.x = 1 ADN n.y = 2 RETURN n", "Did you mean AND? in InfixOperation", "1:25"},
      {"RETURN a == b", "Did you mean =? in InfixOperation", "1:10"},
      // Missing words and parts.
      {"MATCH (n) RETURN n ORDER n.x", "Missing BY after 'ORDER' in Projection", "1:20"},
      {"MATCH (n) WHERE RETURN n", "Missing Expression after 'WHERE' in MatchClause", "1:11"},
      {"MATCH (n)", "Missing RETURN Clause after 'MATCH (n)' in SingleQuery", "1:1"},
      {"RETURN 1 UNION ALL", "Missing Query after 'UNION ALL' in RegularQuery", "1:10"},
      {"RETURN CASE WHEN true THEN 1", "Missing END after 'CASE' in CaseExpression", "1:8"},
      {"MATCH (n) RETURN CASE n.x WHEN 1 THEN 2 ELSE 3 AS y", "Missing END after 'CASE' in CaseExpression", "1:18"},
      {"MATCH (n) RETURN n UNION 1", "Expected Query Clause but got '1' in SingleQuery", "1:26"},
      {"CREATE n", "Expected Node Pattern but got 'n' in GraphMatchPattern", "1:8"},
      {"OPTIONAL MACH (n) RETURN n", "expected MATCH after OPTIONAL in MatchClause", "1:10"},
      {"CALL db.labels() YIELD label UNION RETURN label", "Missing RETURN Clause after 'CALL Clause' in SingleQuery",
       "1:1"},
      // Stray commas, a reserved word as an alias included.
      {"RETURN a,", "trailing , in Projection", "1:9"},
      {"RETURN a, , b", "repeating , in Projection", "1:11"},
      {"MATCH (a),, (b) RETURN a", "repeating , in GraphMatchPattern", "1:11"},
      {"RETURN [1, 2,] AS l", "trailing , in ListLiteral", "1:13"},
      {"RETURN 1 AS name, 2,", "trailing , in Projection", "1:20"},
      {"RETURN 1 AS count, 2,", "trailing , in Projection", "1:21"},
      {"RETURN 1 AS match, 2,", "trailing , in Projection", "1:21"},
      {"MATCH (n) RETURN n.match, n.set,", "trailing , in Projection", "1:32"},
      // Brackets.
      {"RETURN (1", "Missing group end delimiter", "1:8"},
      {"RETURN 1)", "Superfluous group end delimiter", "1:9"},
      {"MATCH (n RETURN n", "Missing group end delimiter", "1:7"},
      // Relationships.
      {"MATCH (a)->(b) RETURN a", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)<-(b) RETURN a", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)-[r]>(b) RETURN a", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)=>(b) RETURN a", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)-[*2. .5]->(b) RETURN b", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)-[*1...3]->(b) RETURN b", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      {"MATCH (a)-[r]-(b)-[r2]>(c) RETURN a", "malformed Relationship Pattern in GraphMatchPattern", "1:18"},
      {"MATCH (n)-[*1..n.v]->(m) RETURN m", "malformed Relationship Pattern in GraphMatchPattern", "1:10"},
      // Signs in a row.
      {"RETURN --1", "Expected Expression but got '-' in PrefixOperation", "1:9"},
      {"MATCH (n) RETURN n.x, - -1 AS y", "Expected Expression but got '-' in PrefixOperation", "1:25"},
      // Unclosed strings and comments.
      {"RETURN 'abc", "Missing end delimiter", "1:8"},
      {"RETURN 1 /* comment", "Missing end delimiter", "1:10"},
      // Clause parts out of place.
      {"MATCH (n) SKIP 1 RETURN n", "unexpected token(s) 'SKIP 1' after MATCH (n) in MatchClause", "1:11"},
      {"MATCH (n) WHERE n.x = 1 WHERE n.y = 2 RETURN n", "superfluous occurence of WHERE Clause in MatchClause",
       "1:25"},
      {"MATCH (n) WHERE WHERE n.x = 1 RETURN n", "expected Expression after WHERE in MatchClause", "1:17"},
      // A body of EXISTS that is neither a query nor a pattern, with or without MATCH.
      {"MATCH (n) WHERE EXISTS { MATCH } RETURN n", "expected Expression after WHERE in MatchClause", "1:17"},
      {"MATCH (n) WHERE EXISTS { MATCH (n)--> } RETURN n", "expected Expression after WHERE in MatchClause", "1:17"},
      {"MATCH (n) WHERE EXISTS { MATCH (n) WHERE } RETURN n", "expected Expression after WHERE in MatchClause",
       "1:17"},
      {"DROP OR REPLACE INDEX i", "malformed CommandDropIndex", "1:1"},
      // Later statements and lines.
      {"MATCH (n) RETURN n; MATCH (m) RETRN m", "Did you mean RETURN? in SingleQuery", "1:31"},
      {"MATCH (n) RETURN n;\nMATCH (m)\nWHRE m.x = 1\nRETURN m", "Did you mean WHERE? in MatchClause", "3:1"},
      {"MATCH (n) // RETURN n\nRETRUN n", "Did you mean RETURN? in SingleQuery", "2:1"},
  };
  for (const Row& r : rows) {
    const std::string text = report(r.script);
    EXPECT_EQ(first_place(text), (Place{r.header, r.at})) << r.script << "\n" << text;
    EXPECT_EQ(text.find("parser is unsound"), std::string::npos) << r.script;
  }
}

TEST_F(CapiSyntaxReports, WholeReports) {
  EXPECT_EQ(report("MATCH (p:Person) RETRUN p.name"),
            "Error: Did you mean RETURN? in SingleQuery\n"
            "  ╭─[:1:18]\n"
            "  │\n"
            "1 │ MATCH (p:Person) RETRUN p.name\n"
            "  │                  ──┬───\n"
            "  │                    ╰── Did you mean RETURN?\n"
            "──╯\n");
  EXPECT_EQ(report("MATCH (a)-[r]>(b) RETURN a"),
            "Error: malformed Relationship Pattern in GraphMatchPattern\n"
            "  ╭─[:1:10]\n"
            "  │\n"
            "1 │ MATCH (a)-[r]>(b) RETURN a\n"
            "  │          ──┬──\n"
            "  │            ╰── malformed Relationship Pattern\n"
            "──╯\n");
  // The valid item before the trailing comma is not reported.
  EXPECT_EQ(report("RETURN 1 AS name, 2,"),
            "Error: trailing , in Projection\n"
            "  ╭─[:1:20]\n"
            "  │\n"
            "1 │ RETURN 1 AS name, 2,\n"
            "  │                    ┬\n"
            "  │                    ╰── trailing ,\n"
            "──╯\n");
}

// Mistakes that were answered beside the point: each report names what is
// wrong where it stands.
TEST_F(CapiSyntaxReports, ReportsPointAtTheMistake) {
  const Row rows[] = {
      // Words that read as a misspelt operator, but are not one.
      {"MATCH (n) WHERE n.name IS 'a' RETURN n", "Missing NULL or NOT NULL after 'IS' in InfixOperation", "1:24"},
      {"MATCH (n) WHERE n.name IS NOT 'a' RETURN n", "Missing NULL after 'IS NOT' in InfixOperation", "1:24"},
      {"RETURN [x for x in [1, 2]]",
       "FOR in a list is not supported: write a list comprehension, [x IN list WHERE condition | expression]", "1:11"},
      // A word of the tail that is there, and a missing one.
      {"MATCH (n) RETURN n LIMIT 10 OFFSET 5", "OFFSET is not supported: use SKIP", "1:29"},
      {"RETURN CASE WHEN true THEN 1 ELSE END", "Missing Expression after 'ELSE' in CaseExpression", "1:30"},
      {"RETURN CASE WHEN THEN 1 END", "Missing Expression after 'WHEN' in CaseExpression", "1:13"},
      {"RETURN CASE WHEN true THEN ELSE 2 END", "Missing Expression after 'THEN' in CaseExpression", "1:23"},
      {"RETURN coalesce(1, )", "Missing Function Argument after ',' in FunctionInvocation", "1:18"},
      // A ";" where "," belongs.
      {"RETURN {a: 1; b: 2}", "Unexpected ';' inside '{'", "1:13"},
      {"RETURN [1; 2]", "Unexpected ';' inside '['", "1:10"},
      // Operators of other languages.
      {"MATCH (n) WHERE n.x BETWEEN 1 AND 2 RETURN n",
       "BETWEEN is not supported: compare twice, x >= low AND x <= high", "1:21"},
      {"MATCH (n) WHERE n.name ILIKE 'a%' RETURN n",
       "ILIKE is not supported: use STARTS WITH, ENDS WITH or CONTAINS (on toLower() of both sides to ignore case)",
       "1:24"},
      {"MATCH (n) WHERE n.name like 'a%' RETURN n",
       "LIKE is not supported: use STARTS WITH, ENDS WITH or CONTAINS (on toLower() of both sides to ignore case)",
       "1:24"},
      {"MATCH (n) WHERE n.x IN (1, 2, 3) RETURN n",
       "a list in parentheses is not supported: write the list in square brackets, IN [1, 2, 3]", "1:24"},
      {"MATCH (n) WHERE n.x = 1 && n.y = 2 RETURN n", "Did you mean AND? in InfixOperation", "1:25"},
      {"RETURN 'a' || 'b'", "|| is not supported: use OR between conditions, + to join strings or lists", "1:12"},
      // A typo after EXPLAIN keeps its hint.
      {"EXPLAIN MATCH (n) RETRUN n", "Did you mean RETURN? in SingleQuery", "1:19"},
      {"EXPLAIN ANALYZE MATCH (n) RETRUN n", "Did you mean RETURN? in SingleQuery", "1:27"},
  };
  for (const Row& r : rows) {
    const std::string text = report(r.script);
    EXPECT_EQ(first_place(text), (Place{r.header, r.at})) << r.script << "\n" << text;
  }
}

// Cypher of other implementations that Nuxo does not take: refused as not
// supported at the construct, not as a mistake of the user's.
TEST_F(CapiSyntaxReports, UnsupportedCypherIsNamed) {
  const Row rows[] = {
      {"MATCH (n) WHERE n.name =~ 'A.*' RETURN n", "the regular expression operator =~ is not supported", "1:24"},
      {"MATCH (n) RETURN COUNT { (n)-->() } AS c",
       "COUNT { ... } is not supported: count the matches of a pattern with size([(a)-->(b) | b])", "1:18"},
      {"MATCH (n:Person|City) RETURN n",
       "a label expression with | is not supported: test the labels in WHERE, n:A OR n:B", "1:9"},
      {"MATCH (n) WHERE n:A&B RETURN n", "a label expression with & is not supported: test the labels in WHERE, n:A AND n:B",
       "1:18"},
      {"SHOW INDEXES", "SHOW INDEXES is not supported", "1:1"},
      {"PROFILE MATCH (n) RETURN n", "PROFILE is not supported: use EXPLAIN ANALYZE", "1:1"},
      {"MATCH (n:Person) USING INDEX n:Person(name) WHERE n.name = 'a' RETURN n",
       "USING INDEX is not supported: Nuxo plans each query itself", "1:18"},
      {"MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", "allShortestPaths(...) is not supported", "1:11"},
      {"MATCH p = shortestPath((a)-[*]-(b)) RETURN p", "shortestPath(...) is not supported", "1:11"},
      {"CALL { RETURN 1 AS x } RETURN x", "CALL { ... } is not supported", "1:1"},
      {"MATCH (n) RETURN n {.name}", "a map projection is not supported: write a map such as {name: n.name}", "1:18"},
      {"RETURN reduce(s = 0, x IN [1, 2] | s + x)", "reduce(...) is not supported", "1:8"},
      // Later in a script, and after a statement that is fine.
      {"RETURN 1;\nMATCH (n) WHERE n.name =~ 'A.*' RETURN n", "the regular expression operator =~ is not supported",
       "2:24"},
  };
  for (const Row& r : rows) {
    const std::string text = report(r.script);
    EXPECT_EQ(first_place(text), (Place{r.header, r.at})) << r.script << "\n" << text;
  }
  // Names that only look like such words are read as names.
  EXPECT_EQ(report("WITH 1 AS between, 2 AS like RETURN between + like AS s"), "ran");
  EXPECT_EQ(report("MATCH (n) RETURN n.like AS like LIMIT 1"), "ran");
}

// Procedures and index forms Nuxo lacks are named, at the place that names
// them.
TEST_F(CapiSyntaxReports, RefusedProceduresAndIndexFormsAreNamed) {
  const Row rows[] = {
      {"CALL db.labels()",
       "the procedure db.labels is not supported: the procedures are db.index.vector.queryNodes, "
       "db.index.vector.queryRelationships, db.index.fulltext.queryNodes and db.index.fulltext.queryRelationships",
       "1:6"},
      {"CALL db.labels", "a procedure call without an argument list is not supported: write its arguments in parentheses",
       "1:6"},
      {"CALL db.index.vector.queryNodes('i', 10)",
       "db.index.vector.queryNodes with 2 arguments is not supported: it takes an index name, a number of neighbours "
       "and a query vector",
       "1:6"},
      // The procedures read their arguments before the rows exist.
      {"MATCH (s:Doc) WITH s.emb AS v CALL db.index.vector.queryNodes('i', 10, v) YIELD node RETURN node",
       "a query vector computed in the query is not supported: write a literal or pass a parameter", "1:72"},
      {"WITH 3 AS k CALL db.index.fulltext.queryNodes('i', 'x', {limit: k}) YIELD node RETURN node",
       "an options map computed in the query is not supported: write a literal or pass a parameter", "1:57"},
      {"CALL db.index.fulltext.queryNodes('i', 'x') YIELD nod RETURN nod",
       "YIELD nod from db.index.fulltext.queryNodes is not supported: it yields node and score", "1:51"},
      {"CREATE INDEX FOR (n:Person) ON (n.name, n.age)",
       "an index on several properties is not supported: create one index per property", "1:33"},
      {"CREATE INDEX $name FOR (n:P) ON (n.x)", "a name given as a parameter is not supported: write the name itself",
       "1:14"},
      {"RETURN 1;\nCREATE VECTOR INDEX FOR (n:Doc) ON (n.t)",
       "a full-text or vector index without a name is not supported: name it after INDEX", "2:1"},
  };
  for (const Row& r : rows) {
    const std::string text = report(r.script);
    EXPECT_EQ(first_place(text), (Place{r.header, r.at})) << r.script << "\n" << text;
  }
}

// An operand of AND, OR, XOR, NOT or WHERE that is certain not to be a
// boolean: refused at start with a report like any other, in whichever
// statement it stands, at the operand; what only the compiled statement
// shows, at the statement.
TEST_F(CapiSyntaxReports, CompileTimeRefusalsAreLocated) {
  const Row rows[] = {
      {"RETURN 1;\nRETURN 123 AND true", "InvalidArgumentType: AND expects boolean operands, got 123", "2:8"},
      {"RETURN 1; RETURN true OR 'x'", "InvalidArgumentType: OR expects boolean operands, got 'x'", "1:26"},
      {"RETURN 1; RETURN NOT [1]", "InvalidArgumentType: NOT expects boolean operands, got [1]", "1:22"},
      {"MATCH (n) WHERE 1 + 1 RETURN n", "InvalidArgumentType: WHERE expects boolean operands, got 1 + 1", "1:17"},
      {"RETURN [x IN [1, 2] WHERE 'a' | x] AS l", "InvalidArgumentType: WHERE expects boolean operands, got 'a'",
       "1:27"},
      {"RETURN 1;\nMATCH (a) RETURN [(a)-->(b) | b.name] AS x",
       "pattern comprehensions are supported only as the argument of size()", "2:1"},
  };
  for (const Row& r : rows) {
    const std::string text = report(r.script);
    EXPECT_EQ(first_place(text), (Place{r.header, r.at})) << r.script << "\n" << text;
  }
  EXPECT_EQ(report("RETURN 1;\nRETURN 123 AND true"),
            "Error: InvalidArgumentType: AND expects boolean operands, got 123\n"
            "  ╭─[:2:8]\n"
            "  │\n"
            "2 │ RETURN 123 AND true\n"
            "  │        ─┬─\n"
            "  │         ╰── InvalidArgumentType: AND expects boolean operands, got 123\n"
            "──╯\n");
}

// Characters that show nothing: a byte-order mark before the script is no
// part of it; one elsewhere, zero-width spaces and the marks of
// bidirectional text are shown escaped, as control characters are.
TEST_F(CapiSyntaxReports, InvisibleCharacters) {
  EXPECT_EQ(report("\xEF\xBB\xBFRETURN 1 AS x"), "ran");
  EXPECT_EQ(report("\xEF\xBB\xBFMATCH (n) RETRUN n"),
            "Error: Did you mean RETURN? in SingleQuery\n"
            "  ╭─[:1:11]\n"
            "  │\n"
            "1 │ MATCH (n) RETRUN n\n"
            "  │           ──┬───\n"
            "  │             ╰── Did you mean RETURN?\n"
            "──╯\n");
  struct Invisible {
    const char* name;
    const char* utf8;
  };
  const Invisible invisible[] = {
      {"zero-width space", "\xE2\x80\x8B"}, {"left-to-right mark", "\xE2\x80\x8E"},
      {"right-to-left mark", "\xE2\x80\x8F"}, {"Arabic letter mark", "\xD8\x9C"},
      {"byte-order mark", "\xEF\xBB\xBF"},
  };
  for (const Invisible& c : invisible) {
    // In a string, where it is taken, and between tokens, where it is not.
    const std::string in_string = report(std::string("RETURN 'a") + c.utf8 + "b' RETRUN");
    EXPECT_EQ(in_string.find(c.utf8), std::string::npos) << c.name << "\n" << in_string;
    EXPECT_NE(in_string.find("1 │ RETURN 'a\xEF\xBF\xBD" "b' RETRUN\n"), std::string::npos) << c.name << "\n" << in_string;
    const std::string between = report(std::string("RETURN 1 ") + c.utf8 + "+ 2");
    EXPECT_EQ(between.find(c.utf8), std::string::npos) << c.name << "\n" << between;
    EXPECT_EQ(first_place(between), (Place{"Unsupported character(s)", "1:10"})) << c.name << "\n" << between;
  }
}

// A long script: the typo on line 300, after 299 good statements, is found
// there, and so is one in the second statement of a line.
TEST_F(CapiSyntaxReports, MistakesDeepInALongScript) {
  std::string script;
  for (int i = 1; i < 300; ++i) script += "MATCH (n:L" + std::to_string(i) + ") RETURN n.x AS x;\n";
  const std::string bad_line = "MATCH (n) WHERE n.x > 1 RETURN n; MATCH (m) RETRN m";
  const std::string text = report(script + bad_line);
  EXPECT_EQ(first_place(text), (Place{"Did you mean RETURN? in SingleQuery", "300:45"})) << text;
  EXPECT_NE(text.find("300 │ " + bad_line + "\n"), std::string::npos) << text;
}

// A script of many statements the parser rejects costs what its text
// costs: a misspelt word on every line, or an SQL dump, is refused in
// seconds; the report shows the first hundred faults and counts the others.
TEST_F(CapiSyntaxReports, ManyFaultyStatementsAreRefusedInProportion) {
  constexpr int kStatements = 20000;
  std::string misspelt;
  std::string dump;
  for (int i = 0; i < kStatements; ++i) {
    const std::string k = std::to_string(i);
    misspelt += "RETRUN " + k + " AS x;\n";
    dump += "INSERT INTO t (a, b) VALUES (" + k + ", 'x" + k + "');\n";
  }
  for (const std::string* script : {&misspelt, &dump}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = report(*script);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text.substr(0, 200);
    EXPECT_TRUE(text.ends_with("... and 19900 more errors\n"))
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    EXPECT_LT(took.count(), 20.0);
  }
}

}  // namespace
}  // namespace nuxo::testing::capi
