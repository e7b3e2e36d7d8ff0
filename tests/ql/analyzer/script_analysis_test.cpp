// Scripts through the front end's entry: parsed, then analysed statement by
// statement; a script with any refused statement fails as one report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/debug_print.h"
#include "ql/front_end/front_end.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using Statements = std::vector<AnalyzedStatement>;

Result<Statements, std::string> analyse(std::string_view text) { return parse_and_analyze_script(text); }

// The items of the RETURN that ends a one-statement query script.
std::vector<ExprE> returned(std::string_view text) {
  // The items are returned by copy, since the analysed script is local to this function. The first
  // statement must be a Query whose last clause is Return, otherwise std::get throws.
  auto r = analyse(text);
  if (!r) {
    // ASSERT macros need a function returning void, so the failure is recorded by hand. The empty
    // list then stops the caller at its size check.
    ADD_FAILURE() << text << "\n" << r.error();
    return {};
  }
  const auto& clauses = std::get<Query>(r->at(0).node).clauses;
  return std::get<Return>(clauses.back().node).exprs;
}

// The messages are substrings of one report, looked for in order, so layout and source excerpts
// around them may change without breaking this test.
TEST(ScriptAnalysis, RefusedScriptsReportEveryError) {
  struct Case {
    const char* text;
    std::vector<std::string> messages;  // in the report, in this order; empty: the script is accepted
  };
  // Neighbouring cases mark the borders. -9223372036854775808 is accepted because the minus
  // belongs to the literal, but in -(9223372036854775808) the literal stands alone and is one
  // above the largest i64. Negating the smallest i64 gives that same value, this time as an
  // overflow in folding. WITH 0 AS z carries the constant into 1 / z, which is refused, while a z
  // from UNWIND [0] is not treated as a known zero. A path bound of 64 passes and 65 does not,
  // whether as upper or lower bound.
  const Case cases[] = {
      // Folding: integer errors refuse, real ones only warn.
      {"RETURN 1 / 0", {"Integer division by zero"}},
      {"RETURN 7 % 0", {"Integer modulo by zero"}},
      {"RETURN 9223372036854775807 + 1", {"Integer numeric overflow"}},
      {"RETURN 2 ^ 63", {}},
      {"RETURN -(-9223372036854775808)", {"Integer numeric overflow"}},
      {"RETURN 9223372036854775808", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"RETURN -(9223372036854775808)", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"RETURN 0x8000000000000000", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"RETURN -9223372036854775808", {}},
      {"RETURN 1.0 / 0.0", {}},
      {"RETURN 1e308 * 10.0", {}},
      {"WITH 0 AS z RETURN 1 / z", {"Integer division by zero"}},
      {"UNWIND [0] AS z RETURN z", {}},
      {"UNWIND [0] AS z RETURN 1 / z", {}},
      {"MATCH ()-[r]->() RETURN 'a' + 'b', r, 1 = 1.0", {}},
      // Every refused statement of a script is reported, the first first.
      {"RETURN 1 / 0; RETURN 1; RETURN 2 % 0", {"Integer division by zero", "Integer modulo by zero"}},
      {"CREATE (:T {v: 1}); RETURN 1 / 0", {"Integer division by zero"}},
      // Patterns and maps.
      {"MATCH (a)-[r*2..1]->(b) RETURN a", {"Invalid range: the end of the range is less than the start of the range"}},
      {"MATCH (a)-[*9223372036854775808]->(b) RETURN a", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"MATCH (a)<-[:T]->(b) RETURN a", {"Invalid relationship direction"}},
      {"MATCH (a)<-->(b) RETURN a", {}},
      {"RETURN {a: 1, a: 2}", {"Duplicate map key"}},
      // Subqueries and unions.
      {"MATCH (a) WHERE EXISTS { MATCH (a) SET a.x = 1 RETURN a } RETURN a", {"Invalid clause composition"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b } RETURN a", {}},
      {"MATCH (a) WHERE EXISTS { MATCH (a) RETURN a UNION MATCH (a) RETURN a } RETURN a",
       {"UNION inside EXPLAIN or EXISTS { ... } is not supported"}},
      {"EXPLAIN RETURN 1 UNION RETURN 2", {"UNION inside EXPLAIN or EXISTS { ... } is not supported"}},
      {"RETURN 1 AS x UNION ALL RETURN 2 AS x", {}},
      {"RETURN 1 AS x UNION ALL RETURN 2 AS y", {R"(DifferentColumnsInUnion: expected columns ["x"], got ["y"])"}},
      {"RETURN 1 AS x UNION MATCH (n) DELETE n RETURN 2 AS x", {"UNION branches with writes are not supported yet"}},
      {"MATCH (a)-[*0..65]->(b) RETURN a", {"variable-length relationship bound above 64 is not supported"}},
      {"MATCH (a)-[*65..]->(b) RETURN a", {"variable-length relationship bound above 64 is not supported"}},
      {"MATCH (a)-[*64]->(b) RETURN a", {}},
      {"PRAGMA x = 9223372036854775808", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      // Commands and procedure calls.
      {"CREATE INDEX FOR (n:Person) ON (m.name)",
       {"The name of the node / relationship variable in command 'CREATE INDEX ...' differs between definition and "
        "when used for property lookup"}},
      {"CREATE INDEX FOR (n:Person) ON (n.name, n.age)",
       {"an index on several properties is not supported: create one index per property"}},
      {"CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.embedding) OPTIONS {cachePolicy: 'required'}",
       {"CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use the "
        "indexed property as the durable rebuild source"}},
      {"CALL db.index.fulltext.queryRelationships('ft', 'x') YIELD node",
       {"YIELD node from db.index.fulltext.queryRelationships is not supported: it yields relationship and score"}},
  };
  for (const auto& c : cases) {
    auto r = analyse(c.text);
    // An empty list means acceptance, so the search below is skipped. The error text is read only
    // when the analysis failed.
    if (c.messages.empty()) {
      EXPECT_TRUE(r) << c.text << "\n" << (r ? "" : r.error());
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    std::size_t at = 0;
    for (const auto& m : c.messages) {
      // The "Error: " prefix ties the match to the head of a finding, because the message appears
      // a second time under the marked source.
      const std::size_t found = r.error().find("Error: " + m, at);
      EXPECT_NE(found, std::string::npos) << c.text << ": no \"" << m << "\" in\n" << r.error();
      // Moving one past the match makes the next message come later in the report. For 1 / 0
      // followed by 2 % 0, the modulo message must therefore follow the division one. After a miss
      // the position stays, so the remaining messages are still checked from the last match.
      at = found == std::string::npos ? at : found + 1;
    }
  }
}

// The report must mark the division alone, not the whole sum. In the second line "RETURN " takes 7
// columns and "n.x + " 6 more, so 10 / 0 starts at column 14, counted from 1, and the marker is 6
// characters wide.
TEST(ScriptAnalysis, ReportsLocateTheFinding) {
  auto r = analyse("MATCH (n)\nRETURN n.x + 10 / 0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Error: Integer division by zero\n"
            "  ╭─[:2:14]\n"
            "  │\n"
            "2 │ RETURN n.x + 10 / 0\n"
            "  │              ──┬───\n"
            "  │                ╰── Integer division by zero\n"
            "──╯\n")
      << r.error();
}

// Unaliased RETURN items with parentheses are named from their source;
// the rest are named later, from their analysed form.
TEST(ScriptAnalysis, DerivedColumnNames) {
  struct Case {
    const char* text;
    std::vector<std::string> names;  // "" for an item left bare
  };
  // Names are a normalised form of the source, not a copy: 0xff becomes 0xFF, 1.0 becomes 1, and a
  // double-quoted string turns into a single-quoted one with its inner quote doubled. Parentheses
  // are kept where they were written, which separates (x.name) from (x).name. A parenthesised CASE
  // is left bare all the same.
  const Case cases[] = {
      {R"(RETURN (0xff), (1.0), ("it's"))", {"(0xFF)", "(1)", "('it''s')"}},
      {"MATCH (x) RETURN (x IS NOT NULL), x.name, (x.name), (x).name", {"(x IS NOT NULL)", "", "(x.name)", "(x).name"}},
      {"WITH 1 AS a, 2 AS b, 3 AS c RETURN (a + b) * c, a + b * c, (a+b)*c AS s", {"(a + b) * c", "", ""}},
      {"WITH 1 AS x RETURN (NOT x), (-x), count(DISTINCT (x)), (CASE WHEN x THEN 1 END)",
       {"(NOT x)", "(-x)", "count(DISTINCT (x))", ""}},
      {"WITH [1] AS l RETURN l[(0)], [(1), 2], {k: (1)}, (0o17)", {"l[(0)]", "[(1), 2]", "{k: (1)}", "(0o17)"}},
  };
  for (const auto& c : cases) {
    const auto items = returned(c.text);
    // Must be fatal, since the loop indexes the expected names by item position. It also ends the
    // test when the script was refused and the list is empty.
    ASSERT_EQ(items.size(), c.names.size()) << c.text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto* alias = std::get_if<AliasE>(&items[i].node);
      if (c.names[i].empty()) {
        // Bare, or (for `AS s`) aliased by the script itself.
        EXPECT_TRUE(alias == nullptr || alias->name == "s") << c.text << " item " << i;
      } else {
        // Stops the test before the null alias would be dereferenced on the next line.
        ASSERT_NE(alias, nullptr) << c.text << " item " << i;
        EXPECT_EQ(alias->name, c.names[i]) << c.text;
      }
    }
  }
}

// One script mixes four kinds of statement, and each must come out as its own entry at its place
// in the source.
TEST(ScriptAnalysis, StatementsInSourceOrder) {
  auto r = analyse("CALL db.index.fulltext.queryNodes('idx', 'text'); EXPLAIN ANALYZE RETURN 1; ANALYZE; PRAGMA a.b = 'x'");
  ASSERT_TRUE(r) << r.error();
  // Guards the at() calls below, which throw when a statement is missing.
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ(debug_text(r->at(0)),
            R"(Query { clauses: [FulltextQueryNodes { target: Node, index_name: ValueE(StringV("idx")), query: )"
            R"(ValueE(StringV("text")), limit: None, node_var: "node", score_var: "score", where_: None }, Return { )"
            R"(exprs: [VarE("node"), VarE("score")], distinct: false, order_by: [], skip: None, limit: None }] })");
  // ANALYZE after EXPLAIN is a flag on the Explain statement, whereas the bare ANALYZE that
  // follows is a statement of its own.
  EXPECT_TRUE(std::get<Explain>(r->at(1).node).analyze);
  EXPECT_TRUE(std::holds_alternative<Analyze>(r->at(2).node));
  // The value is either an integer or a string, and the quoted 'x' must arrive as the string
  // without its quotes.
  EXPECT_EQ(std::get<Pragma>(r->at(3).node).value, (std::optional<std::variant<std::int64_t, std::string>>("x")));
}

// RETURN ((((1)))) on a host thread's small stack. (The analysis alone is
// shown 100,000 deep in deep_analysis_test.cpp; here the parse dominates.)
TEST(ScriptAnalysis, DeepScriptOnASmallStack) {
  constexpr std::size_t kDepth = 960;  // as deep as parentheses nest
  const std::string text = "RETURN " + std::string(kDepth, '(') + "1" + std::string(kDepth, ')');
  ql::testing::run_on_small_stack([&] {
    auto r = analyse(text);
    // Returns from the lambda only, which is enough to keep the lines below from reading a failed
    // result.
    ASSERT_TRUE(r);
    const auto& ret = std::get<Return>(std::get<Query>(r->at(0).node).clauses.at(0).node);
    // The parentheses survive in the derived column name: 960 opening, the digit and 960 closing
    // make 1921 characters.
    EXPECT_EQ(std::get<AliasE>(ret.exprs.at(0).node).name.size(), 2 * kDepth + 1);
  });
}

}  // namespace
}  // namespace nuxo::ql::analyzer
