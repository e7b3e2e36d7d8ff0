// Valid queries whose shapes once failed inside the engine: ORDER BY over
// aggregates, comparisons of two properties, list comprehensions in WHERE,
// wide projections, unusual variable names. Each is answered with its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// Pairs a script with the JSON text its rows must give. The first fixture stores a small graph
// before each of its tests, and check() runs a table of such pairs through json_rows() and
// compares the text exactly, so row order counts wherever several rows come back. Scripts that
// must be refused are matched on their error text instead, followed by a count showing that
// nothing was written. The second fixture stores its own four nodes and tests bare WHERE
// conditions, which its test wraps in a full query.
struct Case {
  const char* script;
  const char* expected;
};

class CapiValidQueries : public ScriptTest {
 protected:
  // The base SetUp goes first because the statements after it run on db_. The ASSERTs stop the
  // set-up if a write fails, since the expected rows are worked out from exactly this data.
  void SetUp() override {
    ScriptTest::SetUp();
    // Two of the three people share the age 20, so grouping by age gives counts 2 and 1. The :N
    // node with x 12 has no lm, which makes comparisons on lm null for it.
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:Person {name: 'Ann', age: 40})-[:KNOWS]->(:Person {name: 'Bob', age: 20}), "
                       "(:Person {name: 'Cid', age: 20}), "
                       "(:N {x: 3, v: 1, lm: [1, 'a', true]}), (:N {x: 1, v: 2, lm: [1, 'a']}), "
                       "(:N {x: 12, v: 2}), "
                       "(:X {list: [1, 2, 3]}), (:X {list: [0, 5]}), (:X {list: [2, 3, 0]})",
                       nullptr),
              NUXO_OK);
    // These paths differ from each other in relationship type or end label, so a filter on both
    // type R and label A can match a1 alone: b1 has the wrong label and a2 the wrong type.
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:S {k: 's1'})-[:R]->(:A {k: 'a1'}), (:S {k: 's2'})-[:R]->(:B {k: 'b1'}), "
                       "(:S {k: 's3'})-[:Q]->(:A {k: 'a2'})",
                       nullptr),
              NUXO_OK);
  }

  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed script tells which
  // one failed.
  void check(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
};

TEST_F(CapiValidQueries, OrderByCombiningAnAggregate) {
  // The groups are age 20 with count 2 and age 40 with count 1. Their sort keys are 22 and 41 for
  // age + count(*), 0 and 30 for age - 10 * count(*), and 180 and 60 for c * 100 - age, which is
  // why the last case needs DESC to give the same order.
  const Case cases[] = {
      {"MATCH (n:Person) RETURN avg(n.age) AS a ORDER BY 1 + avg(n.age)", "[[26.666666666666668]]"},
      {"MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY age + count(*)", "[[20,2],[40,1]]"},
      {"MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY age - 10 * count(*)", "[[20,2],[40,1]]"},
      {"MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY c * 100 - age DESC", "[[20,2],[40,1]]"},
  };
  check(cases);
}

TEST_F(CapiValidQueries, OrderByAnAggregateAndAParameter) {
  nuxo_query_params* params = nuxo_query_params_new();
  // With k at -30 the keys are -30 * 2 + 20 = -40 for age 20 and -30 * 1 + 40 = 10 for age 40, so
  // the group of two comes first.
  ASSERT_EQ(nuxo_query_params_set_i64(params, text_view("k"), -30, nullptr), NUXO_OK);
  const NuxoExecOptions options{0, 0, params};
  EXPECT_EQ(json_rows("MATCH (n:Person) RETURN n.age AS age, count(*) AS c ORDER BY $k * count(*) + age", &options),
            "[[20,2],[40,1]]");
  nuxo_query_params_free(params);
}

TEST_F(CapiValidQueries, WhereShapes) {
  // The :N pairs of x and v are 3 and 1, 1 and 2, 12 and 2, so x > v keeps 3 and 12. The <> on lm
  // leaves out x 12, whose missing lm makes the comparison null rather than true. For the lists, x
  // > 1 keeps two elements of [1, 2, 3] and of [2, 3, 0] but one of [0, 5].
  const Case cases[] = {
      {"MATCH (a:N) WHERE a.x > a.v RETURN a.x ORDER BY a.x", "[[3],[12]]"},
      {"MATCH (a:N) WHERE a.v >= a.x RETURN a.x", "[[1]]"},
      {"MATCH (a:N) WHERE a.x = a.x + 0 AND a.v < a.x RETURN a.x ORDER BY a.x", "[[3],[12]]"},
      {"MATCH (n:N) WHERE n.lm = [1, 'a', true] RETURN n.x", "[[3]]"},
      {"MATCH (n:N) WHERE n.lm <> [1, 'a', true] RETURN n.x", "[[1]]"},
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'R' AND b:A RETURN b.k", R"([["a1"]])"},
      {"MATCH (n:N) WHERE n.x IN range(1, 10) RETURN n.x ORDER BY n.x", "[[1],[3]]"},
      {"MATCH (n:X) WHERE size([x IN n.list WHERE x > 1]) = 2 RETURN n.list ORDER BY n.list",
       "[[[1,2,3]],[[2,3,0]]]"},
  };
  check(cases);
}

TEST_F(CapiValidQueries, CreatedNodeCarriedByWith) {
  // The addition applies to the returned value alone. The second query reads the node back and
  // must still find 1.
  EXPECT_EQ(json_rows("CREATE (n:T {x: 1}) WITH n RETURN n.x + 1"), "[[2]]");
  EXPECT_EQ(json_rows("MATCH (n:T) RETURN n.x"), "[[1]]");
}

TEST_F(CapiValidQueries, EightyProjectedProperties) {
  std::string props;
  std::string items;
  std::string expected = "[[";
  // The script text, the RETURN items and the expected row are built in one loop so that their
  // positions agree: property p7 holds 7 and is the eighth cell. The expected text uses a bare
  // comma because it is compared with compact JSON.
  for (int i = 0; i < 80; ++i) {
    const std::string sep = i == 0 ? "" : ", ";
    props += sep + "p" + std::to_string(i) + ": " + std::to_string(i);
    items += sep + "n.p" + std::to_string(i);
    expected += (i == 0 ? "" : ",") + std::to_string(i);
  }
  expected += "]]";
  ASSERT_EQ(nuxo_run(db_, ("CREATE (:W {" + props + "})").c_str(), nullptr), NUXO_OK);
  EXPECT_EQ(json_rows(("MATCH (n:W) RETURN " + items).c_str()), expected);
}

TEST_F(CapiValidQueries, ReservedVariableNamesAreRefusedWhereDeclared) {
  const char* const scripts[] = {
      "CREATE (`__x`:V) RETURN `__x`.k",
      "WITH 1 AS __y RETURN __y",
      "UNWIND [1] AS __y RETURN __y",
      "MATCH (n:Person) RETURN [__i IN [1] | __i] AS l",
  };
  // The message is searched for anywhere in the output, since other text surrounds it. The second
  // check makes sure that the refusal is not reported as an internal error.
  for (const char* script : scripts) {
    const std::string out = json_rows(script);
    EXPECT_NE(out.find("names beginning with __ are reserved"), std::string::npos) << script << ": " << out;
    EXPECT_EQ(out.find("Internal error"), std::string::npos) << script << ": " << out;
  }
  // One of the refused scripts is a CREATE of a :V node, so a count of 0 shows that it was stopped
  // before writing.
  EXPECT_EQ(json_rows("MATCH (n:V) RETURN count(n)"), "[[0]]");
  // Names that only hold underscores elsewhere are plain names.
  EXPECT_EQ(json_rows("WITH 2 AS _x_, 3 AS x__ RETURN _x_ * x__"), "[[6]]");
}

// `` is a name like any other, whatever declares it; the engine's own name
// for it never shows, and anonymous pattern parts stay anonymous beside it.
TEST_F(CapiValidQueries, EmptyVariableName) {
  // The cases declare the name through WITH, UNWIND, comprehensions, any(), nodes, relationships,
  // paths and CREATE. The CREATE case stores one :V node, which the query after check() reads
  // back.
  const Case cases[] = {
      {"WITH 2 AS `` RETURN `` + 1", "[[3]]"},
      {"WITH 1 AS `` RETURN `` + ``", "[[2]]"},
      {"UNWIND [1, 2] AS `` RETURN `` ORDER BY `` DESC", "[[2],[1]]"},
      {"UNWIND [1, 2] AS `` RETURN `` AS `` ORDER BY `` DESC", "[[2],[1]]"},
      {"WITH 2 AS `` WITH `` * 3 AS y RETURN y", "[[6]]"},
      {"WITH 2 AS `` WITH * RETURN ``", "[[2]]"},
      {"WITH [1, 2] AS `` UNWIND `` AS x RETURN x", "[[1],[2]]"},
      {"RETURN [`` IN [1, 2] | `` * 2] AS l", "[[[2,4]]]"},
      {"MATCH (n:Person) WHERE any(`` IN [n.age] WHERE `` > 30) RETURN n.name", R"([["Ann"]])"},
      {"MATCH (``:Person) RETURN ``.name ORDER BY ``.name", R"([["Ann"],["Bob"],["Cid"]])"},
      {"MATCH (``:Person) WHERE ``.age > 30 RETURN ``.name", R"([["Ann"]])"},
      {"MATCH (``:Person)-->(b) RETURN ``.name, b.name", R"([["Ann","Bob"]])"},
      {"MATCH (a)-[``:KNOWS]->(b) RETURN type(``), b.name", R"([["KNOWS","Bob"]])"},
      {"MATCH p = (``:Person)-->() RETURN ``.name", R"([["Ann"]])"},
      {"MATCH `` = (:Person)-->() RETURN length(``)", "[[1]]"},
      {"CREATE (``:V {k: 1}) RETURN ``.k + 1", "[[2]]"},
  };
  check(cases);
  EXPECT_EQ(json_rows("MATCH (n:V) RETURN n.k"), "[[1]]");
  // Columns are named as written.
  using Names = std::vector<std::string>;
  // Column names come from the script text with the backticks dropped and no space left in front
  // of the operator, so `` + 1 gives +1 and ``.name gives .name.
  EXPECT_EQ(column_names("WITH 2 AS `` RETURN ``"), Names{""});
  EXPECT_EQ(column_names("WITH 2 AS `` RETURN `` + 1"), Names{"+1"});
  // The extra parentheses keep the comma inside the braces from being taken as a separator of
  // macro arguments.
  EXPECT_EQ(column_names("WITH 2 AS ``, 3 AS b RETURN *"), (Names{"", "b"}));
  EXPECT_EQ(column_names("MATCH (``:Person) RETURN ``.name LIMIT 1"), Names{".name"});
}

// RETURN * after a WITH lists the WITH's names, also where the two are read
// as one projection.
TEST_F(CapiValidQueries, ReturnStarAfterWith) {
  // Columns follow the order in which the WITH lists them, not the alphabet: x before a gives
  // [2,1]. Items written after the star come behind them, as in [2,3] for *, x + 1.
  const Case cases[] = {
      {"WITH 2 AS x RETURN *", "[[2]]"},
      {"WITH 2 AS x, 1 AS a LIMIT 1 RETURN *", "[[2,1]]"},
      {"WITH 2 AS x RETURN *, x + 1 AS y", "[[2,3]]"},
      {"UNWIND [1] AS u WITH u, 2 AS x RETURN *", "[[1,2]]"},
      {"WITH DISTINCT 2 AS x RETURN *", "[[2]]"},
      {"WITH 2 AS ``, 3 AS b RETURN *", "[[2,3]]"},
  };
  check(cases);
  // The names are checked as well as the values, because the row [1,2] alone would not show which
  // column is u and which is x.
  EXPECT_EQ(column_names("UNWIND [1] AS u WITH u, 2 AS x RETURN *"), (std::vector<std::string>{"u", "x"}));
}

TEST_F(CapiValidQueries, PatternComprehensions) {
  // Its own variables are in scope inside it.
  EXPECT_EQ(json_rows("MATCH (n:Person) RETURN n.name, size([(n)-[:KNOWS]->(m) | m.name]) AS k ORDER BY n.name"),
            R"([["Ann",1],["Bob",0],["Cid",0]])");
  // As a value anywhere else it is one refusal, whatever the clause.
  const char* const values[] = {
      "MATCH (n) RETURN [(n)-[:KNOWS]->(m) | m.name]",
      "MATCH (n) RETURN DISTINCT [(n)-[:KNOWS]->(m) | m.name] AS x",
      "MATCH (n) WITH [(n)-[:KNOWS]->(m) | m.name] AS x RETURN x",
      "MATCH (n) RETURN head([(n)-->(m) | m.age]), count(*)",
      "MATCH (n) RETURN collect([(n)-->(m) | m.age])",
      "MATCH (n) RETURN [x IN [(n)-->(m) | m.age] | x]",
      "MATCH (n) WHERE [(n)-->(m) | m.age] = [20] RETURN n",
      "MATCH (n) WHERE any(x IN [(n)-->(m) | m.age] WHERE x = 20) RETURN n",
      "RETURN 1 AS z ORDER BY [(n)-->(m) | m.age]",
      "MATCH (n) UNWIND [(n)-->(m) | m.age] AS x RETURN x",
      "MATCH (n:Person) CREATE (:Q {l: [(n)-->(m) | m.age]})",
      "MATCH (n:Person) SET n.l = [(n)-->(m) | m.age]",
  };
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text. The position is that of the statement, 1:1, even where the
  // comprehension stands far into the script.
  for (const char* script : values) {
    // Refused at start, as a report located at the statement.
    EXPECT_EQ(json_rows(script).rfind(
                  "error: Error: pattern comprehensions are supported only as the argument of size()\n  ╭─[:1:1]", 0),
              0u)
        << script;
  }
  // The values include a CREATE of :Q nodes, one for each person matched. A count of 0 shows that
  // the refusal came before any write.
  EXPECT_EQ(json_rows("MATCH (n:Q) RETURN count(n)"), "[[0]]");
}

// Stored values are never maps, so a map compares unequal to every one; a
// property of a property is null unless the value is a map.
TEST_F(CapiValidQueries, MapsAndPropertyChainsInWhere) {
  // All three :N nodes have a v, so = with a map keeps none and <> keeps all of them. No person
  // has a property a, so n.a.b is null: = 1 drops every row, while IS NULL leaves the age test to
  // choose Bob and Cid.
  const Case cases[] = {
      {"MATCH (n:N) WHERE n.v = {a: 1} RETURN n.x", "[]"},
      {"MATCH (n:N) WHERE {a: 1} = n.v RETURN n.x", "[]"},
      {"MATCH (n:N) WHERE n.v <> {a: 1} RETURN n.x ORDER BY n.x", "[[1],[3],[12]]"},
      {"MATCH (n:Person) WHERE n.a.b = 1 RETURN n.name", "[]"},
      {"MATCH (n:Person) WHERE n.a.b IS NULL AND n.age < 30 RETURN n.name ORDER BY n.name", R"([["Bob"],["Cid"]])"},
      {"MATCH (a)-[r:KNOWS]->(b) WHERE r.x.y IS NULL RETURN b.name", R"([["Bob"]])"},
  };
  check(cases);
}

// Comparisons whose sides are comparisons, function results or arithmetic
// follow three-valued logic: a null side makes the row fail the filter.
class CapiComputedWhere : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The gaps are deliberate inputs for null: the node with v 3 has neither a nor s, v 4 has no
    // s, and only v 4 has l.
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:T {v: 1, a: true, s: 'x'}), (:T {v: 2, a: false, s: 'y'}), (:T {v: 3}), "
                       "(:T {v: 4, a: true, l: [1, 2]})",
                       nullptr),
              NUXO_OK);
  }
};

TEST_F(CapiComputedWhere, ComputedSidesAnswerWithCypherSemantics) {
  // False sorts below true, so (n.v < 2) < true keeps 2, 3 and 4. In (n.v = 1 OR n.v = 4) = n.a
  // the node 2 passes as false = false, while node 3 compares false with null and drops out. For
  // coalesce(n.a, n.v > 3) node 3 falls back to 3 > 3, which is false.
  const Case cases[] = {
      {"(n.v < 2) = true", "[[1]]"},
      {"(n.v < 2) <> false", "[[1]]"},
      {"(n.v < 2) < true", "[[2],[3],[4]]"},
      {"NOT ((n.v < 2) = true)", "[[2],[3],[4]]"},
      {"(n.v % 2 = 0) = false", "[[1],[3]]"},
      {"(n.a = (n.a = n.a))", "[[1],[4]]"},
      {"n.a = (n.v = 1)", "[[1],[2]]"},
      {"n.a <> (n.v = 1)", "[[4]]"},
      {"(n.v < 2) = (n.a = true)", "[[1],[2]]"},
      {"(n.v = 1 OR n.v = 4) = n.a", "[[1],[2],[4]]"},
      {"(n.v > 1) IN [true]", "[[2],[3],[4]]"},
      {"(n.v < 3) IS NULL", "[]"},
      {"(n.a = true) IS NULL", "[[3]]"},
      {"(n.a = true) IS NOT NULL", "[[1],[2],[4]]"},
      {"(n.s STARTS WITH 'x') = true", "[[1]]"},
      {"(n.s STARTS WITH 'x') IS NULL", "[[3],[4]]"},
      {"n.a IS NULL = true", "[[3]]"},
      {"n.v = toInteger('1')", "[[1]]"},
      {"toInteger('2') = n.v", "[[2]]"},
      {"n.v = toInteger('1') + 1", "[[2]]"},
      {"n.v <> toInteger('1')", "[[2],[3],[4]]"},
      {"n.v >= toInteger('3')", "[[3],[4]]"},
      {"n.v - 1 < toInteger('1')", "[[1]]"},
      {"abs(n.v - 3) = toInteger('1')", "[[2],[4]]"},
      {"n.v + 1 = abs(-3)", "[[2]]"},
      {"n.v IN [toInteger('2'), 3]", "[[2],[3]]"},
      {"toString(n.v) = '1'", "[[1]]"},
      {"coalesce(n.a, false) = false", "[[2],[3]]"},
      {"size(n.l) > 1", "[[4]]"},
      // A boolean value alone holds when it is true.
      {"CASE WHEN n.v > 1 THEN true ELSE false END", "[[2],[3],[4]]"},
      {"coalesce(n.a, n.v > 3)", "[[1],[4]]"},
  };
  for (const Case& c : cases) {
    // Each condition is pasted bare after WHERE, so it is parsed with its own precedence. ORDER BY
    // fixes the row order, which lets the text comparison show exactly which nodes passed.
    const std::string script = std::string("MATCH (n:T) WHERE ") + c.script + " RETURN n.v ORDER BY n.v";
    EXPECT_EQ(json_rows(script.c_str()), c.expected) << c.script;
  }
}

// Forms the WHERE builder has no own form for are computed as WITH items are.
TEST_F(CapiComputedWhere, OtherFormsAreComputedAsItems) {
  // The CASE gives 'a' for v 1 and 'b' for the other three nodes, so comparing it with 'a' leaves
  // one row.
  EXPECT_EQ(json_rows("MATCH (n:T) WHERE CASE n.v WHEN 1 THEN 'a' ELSE 'b' END = 'a' RETURN n.v"), "[[1]]");
}

}  // namespace
