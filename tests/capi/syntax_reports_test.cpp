// Syntax mistakes as a host meets them: a script with a typo fails with one
// rendered report that names the mistake and points at it, never with the
// front end's "parser is unsound".
#include <gtest/gtest.h>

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
      {"MATCH p = shortestPath((a)-[*]-(b)) RETURN p",
       "Expected Node Pattern but got 'shortestPath((a)-[*]...' in GraphMatchPattern", "1:11"},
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

}  // namespace
}  // namespace nuxo::testing::capi
