/*
 * Checks the statement analyser end to end: query text goes in, and the tests look at the error
 * and warning texts or at the analysed tree printed by debug_text. analyse_statement gives a
 * summary with statement, errors and warnings that can be compared directly, while analyse_text
 * gives the StatementAnalysis whose outcome is either Analyzed or Rejected. Most tests are tables
 * of texts with the findings expected for each. The helpers below unwrap the outcome for tests
 * that look inside the tree, so those tests must use texts that the analyser accepts.
 */
#include "ql/analyzer/statement_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using testing::analyse_statement;
using testing::analyse_text;
using S = std::vector<std::string>;

const std::string kOverflow = "IntegerOverflow: Integer is larger than i64::MAX";

// The reference points into the argument, so the analysis must outlive its use: either a named
// local or a temporary used within the same full expression. For a rejected statement std::get
// throws std::bad_variant_access, which gtest reports as a failure of the calling test.
const AnalyzedStatement& analysed(const StatementAnalysis& a) {
  return std::get<StatementAnalysis::Analyzed>(a.outcome).statement;
}
const std::vector<Clause>& clauses(const StatementAnalysis& a) { return std::get<Query>(analysed(a).node).clauses; }

TEST(StatementAnalyzer, ScopeFindingsAreWarnings) {
  struct Case {
    // The text doubles as the failure message, since a loop over a table would otherwise not show
    // which row failed.
    const char* text;
    S warnings;
  };
  // Expected warnings are compared as whole lists, so an extra one fails as well. In the last row
  // the alias a repeats a name already in scope and is reported even though it stands for the same
  // value.
  const Case cases[] = {
      {"MATCH (n) MATCH (n) RETURN n", {"Illegally shadowing variable 'n'"}},
      // Relationship and path variables are not declared.
      {"MATCH (a)-[r]->(b) RETURN r", {"No such variable: 'r'"}},
      {"MATCH p = (a)-->(b) RETURN p", {"No such variable: 'p'"}},
      // The alias is declared before its list.
      {"UNWIND [x] AS x RETURN x", {}},
      {"WITH 1 AS a RETURN a AS a", {"Illegally shadowing variable 'a'"}},
  };
  for (const auto& c : cases) {
    const auto a = analyse_statement(c.text);
    // A non-empty statement together with empty errors is what makes a finding a mere warning: the
    // text is reported on but still analysed.
    EXPECT_FALSE(a.statement.empty()) << c.text;
    EXPECT_TRUE(a.errors.empty()) << c.text;
    EXPECT_EQ(a.warnings, c.warnings) << c.text;
  }

  // A name nothing binds, or WITH no longer carries, is an error.
  EXPECT_EQ(analyse_statement("RETURN x, y, z").errors,
            (S{"Variable `x` not defined", "Variable `y` not defined", "Variable `z` not defined"}));
  // The second WITH projects only b, so a is gone by the time RETURN reads it. Only a is reported;
  // b resolves.
  EXPECT_EQ(analyse_statement("WITH 1 AS a WITH 2 AS b RETURN a, b").errors, S{"Variable `a` not defined"});

  // Here the second WITH names a again, so a stays bound and the text that failed above in a
  // similar form is accepted. The three clauses are WITH, WITH and RETURN.
  const auto w = analyse_text("WITH 1 AS a WITH a, 2 AS b RETURN a, b");
  const auto& cs = clauses(w);
  // ASSERT rather than EXPECT, because cs[0] below would be out of bounds on an empty list.
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(debug_text(cs[0]),
            R"(With { exprs: [AliasE(Alias(ValueE(IntV(1)), "a"))], distinct: false, where_: None, order_by: [], )"
            R"(skip: None, limit: None })");
}

// Known values travel through WITH aliases; UNWIND gives Dyn. Real folding
// only warns.
TEST(StatementAnalyzer, FoldingRejectsOnlyIntegerErrors) {
  // The divisor is the variable z, not a literal: the error can only be found because the value 0
  // is remembered under the alias.
  EXPECT_EQ(analyse_statement("WITH 0 AS z RETURN 1 / z").errors, S{"Integer division by zero"});
  EXPECT_TRUE(analyse_statement("UNWIND [0] AS z WITH z RETURN 1 / z").errors.empty());

  // The same kind of division with reals keeps its statement and moves the finding from errors to
  // warnings.
  const auto real = analyse_statement("RETURN 1.0 / 0.0");
  EXPECT_FALSE(real.statement.empty());
  EXPECT_EQ(real.warnings, S{"Real divide by zero"});
}

TEST(StatementAnalyzer, Patterns) {
  // Both ends are literals here, 2 and 1, so the order can be checked during analysis. The row
  // "*2..2" below shows that equal ends are accepted.
  EXPECT_EQ(analyse_statement("MATCH (a)-[r*2..1]->(b) RETURN a").errors,
            S{"Invalid range: the end of the range is less than the start of the range"});
  // The too large literal is tried on each side of the dots, so both the start and the end of a
  // range have to be checked for overflow.
  EXPECT_EQ(analyse_statement("MATCH (a)-[r*9223372036854775808..]->(b) RETURN a").errors, S{kOverflow});
  EXPECT_EQ(analyse_statement("MATCH (a)-[r*..9223372036854775808]->(b) RETURN a").errors, S{kOverflow});

  struct RangeCase {
    const char* written;
    std::string analysed;
  };
  // A missing start becomes 1, and a missing end stays Unbound. A single number sets both ends:
  // "*3" gives start 3 and end 3, which differs from "*3..", where the end would stay open.
  const RangeCase ranges[] = {
      {"*", "Range { start: Bound(ValueE(IntV(1))), end: Unbound }"},
      {"*..", "Range { start: Bound(ValueE(IntV(1))), end: Unbound }"},
      {"*3", "Range { start: Bound(ValueE(IntV(3))), end: Bound(ValueE(IntV(3))) }"},
      {"*2..", "Range { start: Bound(ValueE(IntV(2))), end: Unbound }"},
      {"*..5", "Range { start: Bound(ValueE(IntV(1))), end: Bound(ValueE(IntV(5))) }"},
      {"*2..2", "Range { start: Bound(ValueE(IntV(2))), end: Bound(ValueE(IntV(2))) }"},
  };
  for (const auto& c : ranges) {
    // The range is spliced in after the variable, so "*2.." becomes "MATCH (a)-[r*2..]->(b) RETURN
    // a".
    const std::string text = std::string("MATCH (a)-[r") + c.written + "]->(b) RETURN a";
    const auto a = analyse_text(text);
    const auto& m = std::get<Match>(clauses(a).at(0).node);
    // Nodes and relationships alternate in one list: element 0 is (a), element 1 the relationship
    // and element 2 is (b).
    const auto& r = std::get<RelationPattern>(m.pattern.at(0).pattern.at(1).node);
    // Stops before the dereference below, which needs a range to be present.
    ASSERT_TRUE(r.range) << text;
    EXPECT_EQ(debug_text(*r.range), c.analysed) << text;
  }

  // Both arrow heads: refused with a detail, undirected without one.
  EXPECT_EQ(analyse_statement("MATCH (a)<-[:T]->(b) RETURN a").errors, S{"Invalid relationship direction"});
  // Without brackets the two arrow heads are accepted and become AnyD, the direction that stands
  // for neither side.
  const auto both = analyse_text("MATCH (a)<-->(b) RETURN a");
  EXPECT_EQ(debug_text(std::get<Match>(clauses(both).at(0).node).pattern.at(0).pattern.at(1)),
            "RelationPattern { direction: AnyD, var: None, type_: [], range: None, properties: [] }");

  // A parameter in place of a property map has no keys to list yet. It is stored as a single
  // property whose reserved key is kParameterPropertiesKey and whose value is the parameter
  // itself.
  const auto props = analyse_text("MATCH (a $props) RETURN a");
  const auto& n = std::get<NodePattern>(std::get<Match>(clauses(props).at(0).node).pattern.at(0).pattern.at(0).node);
  ASSERT_EQ(n.properties.size(), 1u);
  EXPECT_EQ(n.properties[0].key, kParameterPropertiesKey);
  EXPECT_EQ(debug_text(n.properties[0].value), R"(ParameterE("props"))");
}

TEST(StatementAnalyzer, PatternComprehensionsAndPredicates) {
  struct Case {
    const char* text;
    S warnings;
  };
  // The rows differ in how a pattern treats names that are already bound. The comprehension reads
  // the outer a without a warning, while the predicate and both EXISTS forms declare it again and
  // so warn. The WHERE predicate names two bound nodes and gets two warnings, in pattern order.
  const Case cases[] = {
      // a is looked up; b is declared inside the comprehension only.
      {"MATCH (a) RETURN [(a)-->(b) | b]", {}},
      // A pattern predicate and the pattern form of EXISTS declare their
      // nodes where they stand (a predicate may name only bound ones).
      {"MATCH (a), (b) WHERE (a)-->(b) RETURN b",
       {"Illegally shadowing variable 'a'", "Illegally shadowing variable 'b'"}},
      {"MATCH (a) WHERE EXISTS { (a)-->(b) } RETURN a", {"Illegally shadowing variable 'a'"}},
      // The query form has a scope of its own.
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b } RETURN a", {"Illegally shadowing variable 'a'"}},
  };
  // Each text must still yield a statement, so redeclaring an outer node in a nested pattern does
  // not reject the query.
  for (const auto& c : cases) {
    const auto a = analyse_statement(c.text);
    EXPECT_FALSE(a.statement.empty()) << c.text;
    EXPECT_EQ(a.warnings, c.warnings) << c.text;
  }
  // What they declare is not bound outside them.
  EXPECT_EQ(analyse_statement("MATCH (a) RETURN [(a)-->(b) | b], b").errors, S{"Variable `b` not defined"});
  // The query form leaves nothing behind, so b is simply undefined outside it. The pattern form in
  // the next check gets a different message for the same read.
  EXPECT_EQ(analyse_statement("MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b } RETURN b").errors,
            S{"Variable `b` not defined"});
  // The pattern form's new names are bound, but have no value after it.
  EXPECT_EQ(analyse_statement("MATCH (a) WHERE EXISTS { (a)-->(b) } RETURN b").errors,
            S{"Variable `b` is declared only inside a pattern test (EXISTS { pattern }): it has no value after it"});
}

// Which names a pattern or ORDER BY may use follows Cypher's scopes: WITH
// keeps what it projects, under the kind it projects it as; comprehension
// variables stay inside.
TEST(StatementAnalyzer, BindingsFollowWithAndNestedScopes) {
  struct Case {
    const char* text;
    S errors;
  };
  // Dropping a name frees it: after WITH 1 AS x, n may be reused as a relationship. Renaming keeps
  // the kind, so n AS m leaves m a node, and WITH * keeps r a relationship. An UNWIND variable
  // over a parameter has no fixed kind and may serve as a node. In ORDER BY after count(*), n is
  // refused because it is not projected, whereas the collected list c can be read.
  const Case cases[] = {
      {"MATCH (n) WITH 1 AS x MATCH ()-[n]-() RETURN x", {}},
      {"MATCH (n) WITH n AS m MATCH ()-[m]-() RETURN m",
       {"Variable 'm' is bound as a node and cannot be used as a relationship"}},
      {"MATCH (a)-[r]->(b) WITH r AS s MATCH ()-[s]->() RETURN s", {}},
      {"MATCH (a)-[r]->(b) WITH * MATCH (r) RETURN r",
       {"Variable 'r' is bound as a relationship and cannot be used as a node"}},
      {"UNWIND $nodes AS n MATCH (n)-[r]->() RETURN r", {}},
      {"MATCH (n) WITH n.v AS v RETURN v ORDER BY n.v", {"Variable `n` not defined"}},
      {"RETURN [x IN [1] | x] AS l ORDER BY [y IN l | y]", {}},
      {"RETURN [x IN [1] | x] AS l ORDER BY x", {"Variable `x` not defined"}},
      {"MATCH (n) RETURN n.v AS v, collect(n) AS c ORDER BY size([m IN c | m.v]), v", {}},
      {"MATCH (n) RETURN n.v AS v, count(*) AS c ORDER BY [m IN [n] | m.v]",
       {"Variable 'n' is not projected and cannot be read after DISTINCT or aggregation"}},
      {"MATCH (a) RETURN [(a)-[r]->(b) | r] AS rs, [(a)-[r]->(b) | r] AS again", {}},
  };
  // Only errors are compared, so warnings raised by these texts do not affect the result.
  for (const auto& c : cases) EXPECT_EQ(analyse_statement(c.text).errors, c.errors) << c.text;
}

TEST(StatementAnalyzer, ExistsQueryBodies) {
  struct Case {
    const char* text;
    S errors;
  };
  // The body may only read. In the second row both faults are present, a UNION and a CREATE in its
  // second branch, and the clause composition error is the one reported. The last row has two
  // reading branches, so the UNION itself is what gets refused.
  const Case cases[] = {
      {"MATCH (a) WHERE EXISTS { MATCH (a) SET a:X RETURN a } RETURN a", {"Invalid clause composition"}},
      // A write in a UNION branch of the body counts too.
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b UNION CREATE (c) RETURN c } RETURN a",
       {"Invalid clause composition"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b UNION MATCH (a)-->(b) RETURN b } RETURN a",
       {"UNION inside EXPLAIN or EXISTS { ... } is not supported"}},
  };
  for (const auto& c : cases) EXPECT_EQ(analyse_statement(c.text).errors, c.errors) << c.text;
}

TEST(StatementAnalyzer, UnionExplainPragmaAndExtensions) {
  const auto a = analyse_text("RETURN 1 AS x UNION ALL RETURN 2 AS x");
  const auto& un = std::get<Union>(analysed(a).node);
  // One UNION gives one branch, not two: the list holds what follows the first query. The flag all
  // belongs to the branch and records the keyword written before it.
  ASSERT_EQ(un.branches.size(), 1u);
  EXPECT_TRUE(un.branches[0].all);
  EXPECT_EQ(debug_text(un.branches[0].clauses.at(0)),
            R"(Return { exprs: [AliasE(Alias(ValueE(IntV(2)), "x"))], distinct: false, order_by: [], skip: None, )"
            R"(limit: None })");
  // The analysis is a temporary here. It lives until the end of the full expression, which is long
  // enough to read the flag.
  EXPECT_FALSE(std::get<Union>(analysed(analyse_text("RETURN 1 UNION RETURN 2")).node).branches.at(0).all);

  // Each branch has a scope of its own; the first rejected branch decides
  // the outcome alone, the warnings of earlier branches dropped.
  EXPECT_EQ(analyse_statement("RETURN 1 AS x UNION ALL RETURN x").errors, S{"Variable `x` not defined"});
  // When every branch is accepted, the warning from the first one survives. This is the contrast
  // to the rejected case that follows.
  EXPECT_EQ(analyse_statement("MATCH (a)-[r]->() RETURN r AS x UNION ALL RETURN 1 AS x").warnings,
            S{"No such variable: 'r'"});
  // Branch one would warn about r, branch two divides by zero and branch three has a modulo by
  // zero. Only the division is reported: the earlier warning is dropped and the later error never
  // appears.
  const auto second =
      analyse_statement("MATCH (a)-[r]->() RETURN r AS x UNION ALL RETURN 1 / 0 AS x UNION ALL RETURN 2 % 0 AS x");
  EXPECT_EQ(second.errors, S{"Integer division by zero"});
  EXPECT_TRUE(second.warnings.empty());

  EXPECT_EQ(analyse_statement("EXPLAIN RETURN 1 UNION RETURN 2").errors, S{"UNION inside EXPLAIN or EXISTS { ... } is not supported"});
  EXPECT_TRUE(std::get<Explain>(analysed(analyse_text("EXPLAIN ANALYZE RETURN 1 AS x")).node).analyze);
  EXPECT_FALSE(std::get<Explain>(analysed(analyse_text("EXPLAIN RETURN 1 AS x")).node).analyze);

  using Value = std::optional<std::variant<std::int64_t, std::string>>;
  // One above the limit is refused, and the next check takes the limit itself,
  // 9223372036854775807, so the boundary is pinned from both sides.
  EXPECT_EQ(analyse_statement("PRAGMA db.x = 9223372036854775808").errors, S{kOverflow});
  EXPECT_EQ(std::get<Pragma>(analysed(analyse_text("PRAGMA db.x = 9223372036854775807")).node).value,
            Value(std::int64_t{9223372036854775807}));
  EXPECT_EQ(std::get<Pragma>(analysed(analyse_text("PRAGMA db.x = 7")).node).value, Value(std::int64_t{7}));
  // A bare word and a quoted string both end up as a string value. The quotes are removed, and the
  // apostrophe inside the double quotes is kept.
  EXPECT_EQ(std::get<Pragma>(analysed(analyse_text("PRAGMA db.x = wal")).node).value, Value(std::string("wal")));
  EXPECT_EQ(std::get<Pragma>(analysed(analyse_text(R"(PRAGMA db.x = "it's")")).node).value, Value(std::string("it's")));
  // Without an equals sign the value is absent, which differs from an empty string or zero.
  EXPECT_FALSE(std::get<Pragma>(analysed(analyse_text("PRAGMA db.x")).node).value);

  EXPECT_TRUE(std::holds_alternative<Analyze>(analysed(analyse_text("ANALYZE")).node));
  EXPECT_TRUE(std::holds_alternative<Vacuum>(analysed(analyse_text("VACUUM DATABASE")).node));
  EXPECT_TRUE(std::holds_alternative<Migrate>(analysed(analyse_text("MIGRATE DATABASE")).node));
}

TEST(StatementAnalyzer, UpdatingClauses) {
  // Four clauses come out: MATCH, SET, REMOVE and DETACH DELETE. REMOVE has no node of its own and
  // is expected as a second Set below.
  const auto a = analyse_text("MATCH (n) SET n.a.b = 1, n:L REMOVE n.age, n:M DETACH DELETE n");
  const auto& cs = clauses(a);
  ASSERT_EQ(cs.size(), 4u);
  // A path such as n.a.b nests to the left: the access to b has the access n.a as its operand. The
  // keys are string values here, not variables.
  EXPECT_EQ(debug_text(cs[1]),
            R"(Set([GeneralOpE(Assign(GeneralOpE(PropertyAccess(GeneralOpE(PropertyAccess(VarE("n"), )"
            R"(ValueE(StringV("a")))), ValueE(StringV("b")))), ValueE(IntV(1)))), )"
            R"(GeneralOpE(AddLabels(VarE("n"), ["L"]))]))");
  // Removing a property is written as assigning null to it, so n.age becomes an Assign with NullV.
  // Removing a label keeps its own operation, RemoveLabels.
  EXPECT_EQ(debug_text(cs[2]),
            R"(Set([GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("age")))), )"
            R"(ValueE(NullV))), GeneralOpE(RemoveLabels(VarE("n"), ["M"]))]))");
  EXPECT_EQ(debug_text(cs[3]), R"(DetachDelete([VarE("n")]))");

  // The two ON MATCH parts end up in one on_match_set in written order, += before the label,
  // although ON CREATE stands between them.
  const auto merged = analyse_text("MERGE (n) ON MATCH SET n += $m ON CREATE SET n = $c ON MATCH SET n:L");
  EXPECT_EQ(debug_text(clauses(merged).at(0)),
            R"(Merge { pattern: Pattern { var: None, pattern: [NodePattern { var: Some("n"), labels: [], )"
            R"(properties: [] }] }, on_create_set: [GeneralOpE(Assign(VarE("n"), ParameterE("c")))], on_match_set: )"
            R"([GeneralOpE(PlusAssign(VarE("n"), ParameterE("m"))), GeneralOpE(AddLabels(VarE("n"), ["L"]))] })");
}

TEST(StatementAnalyzer, Projections) {
  // The item (n.x) has no alias, so its source text, parentheses included, becomes the name. The
  // parentheses leave no trace in the expression itself. The star stays a variable named "*" and
  // is not expanded into n.
  const auto a = analyse_text("MATCH (n) RETURN DISTINCT *, (n.x) ORDER BY n.x DESC SKIP 1 LIMIT 2");
  EXPECT_EQ(debug_text(clauses(a).at(1)),
            R"x(Return { exprs: [VarE("*"), AliasE(Alias(GeneralOpE(PropertyAccess(VarE("n"), VarE("x"))), "(n.x)"))], )x"
            R"(distinct: true, order_by: [OrderBy { expr: GeneralOpE(PropertyAccess(VarE("n"), VarE("x"))), )"
            R"(order: Desc }], skip: Some(Skip(ValueE(IntV(1)))), limit: Some(Limit(ValueE(IntV(2)))) })");

  // WITH (a + b) has no name to be read by: refused; WITH ... AS s declares
  // s.
  EXPECT_EQ(analyse_statement("WITH ($a + $b) RETURN 1").errors, S{"An expression in WITH must be aliased with AS"});
  // Each WITH aliases its expression, so both are accepted. The WHERE of the second one reads s, a
  // name that the same WITH has just projected.
  const auto w = analyse_text("WITH ($a + $b) AS t WITH ($a) AS s WHERE s RETURN ($a)");
  const auto& cs = clauses(w);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(debug_text(std::get<With>(cs[0].node).exprs.at(0)),
            R"(AliasE(Alias(ArithmeticE(Plus(ParameterE("a"), ParameterE("b"))), "t")))");
  EXPECT_EQ(debug_text(*std::get<With>(cs[1].node).where_), R"(Where(VarE("s")))");
  // RETURN is more lenient than WITH: an expression without an alias is accepted and named by its
  // source text, here "($a)".
  EXPECT_EQ(debug_text(std::get<Return>(cs[2].node).exprs.at(0)), R"x(AliasE(Alias(ParameterE("a"), "($a)")))x");
  EXPECT_TRUE(std::get<StatementAnalysis::Analyzed>(w.outcome).warnings.empty());
}

// Findings are located through the span table: the duplicate key at the
// second key.
TEST(StatementAnalyzer, FindingsAreLocated) {
  const auto a = analyse_text("RETURN {a: 1, a: 2}");
  // Reads the rejected side of the outcome directly, because the summary from analyse_statement
  // compares texts and this test needs the span.
  const auto& rejected = std::get<StatementAnalysis::Rejected>(a.outcome);
  ASSERT_EQ(rejected.errors.size(), 1u);
  EXPECT_EQ(rejected.errors[0].text, "Duplicate map key");
  // The span is optional, so its presence is asserted before the excerpt is read.
  ASSERT_TRUE(rejected.errors[0].span);
  EXPECT_EQ(rejected.errors[0].span->excerpt, "a");
}

}  // namespace
}  // namespace nuxo::ql::analyzer
