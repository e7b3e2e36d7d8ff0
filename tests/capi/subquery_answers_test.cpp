// Patterns inside expressions answer for the rows they stand in: a label
// test in the WHERE of a short EXISTS, an EXISTS inside the body of another,
// and a pattern comprehension whose node is a list comprehension's element,
// each on a read and on a statement that writes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiSubqueryAnswers : public ScriptTest {
 protected:
  void run(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), NUXO_OK) << script << ": " << take_error(err);
  }

  struct Case {
    const char* script;
    const char* expected;
  };

  void expect_all(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
};

TEST_F(CapiSubqueryAnswers, LabelTestInTheWhereOfAShortExists) {
  run("CREATE (:C)-[:S]->({i: 1}), (:D)-[:S]->({i: 2})");
  expect_all({
      {"MATCH (n) WHERE EXISTS { (n)<-[:S]-(z) WHERE z:C } RETURN n.i", "[[1]]"},
      {"MATCH (n) WHERE EXISTS { (n)<-[:S]-(z) WHERE NOT z:C } RETURN n.i", "[[2]]"},
      {"MATCH (n) WHERE EXISTS { (n)<-[:S]-(z) WHERE z:C OR z:E } RETURN n.i", "[[1]]"},
      {"MATCH (n) WITH n WHERE EXISTS { (n)<-[:S]-(z) WHERE z:D } RETURN n.i", "[[2]]"},
      // The same WHERE in a pattern comprehension counted by size().
      {"MATCH (n) WHERE n.i IS NOT NULL RETURN n.i, size([(n)<-[:S]-(z) WHERE z:C | 1]) ORDER BY n.i",
       "[[1,1],[2,0]]"},
      // With a write in the statement.
      {"MATCH (n) WHERE EXISTS { (n)<-[:S]-(z) WHERE z:C } SET n.seen = 1 RETURN n.i", "[[1]]"},
      {"MATCH (n) WHERE EXISTS { (n)<-[:S]-(z) WHERE NOT z:C } SET n.seen = 2 RETURN n.i", "[[2]]"},
      {"MATCH (n) WHERE n.i IS NOT NULL SET n.q = 1 RETURN n.i, size([(n)<-[:S]-(z) WHERE z:C | 1]) ORDER BY n.i",
       "[[1,1],[2,0]]"},
  });
  EXPECT_EQ(json_rows("MATCH (n) WHERE n.seen IS NOT NULL RETURN n.i, n.seen ORDER BY n.i"), "[[1,1],[2,2]]");
}

TEST_F(CapiSubqueryAnswers, NestedExistsKeepsItsCondition) {
  run("CREATE (a:A {prop: 1})-[:R]->(:B {prop: 1}), (a)-[:R]->(:C {prop: 2})");
  expect_all({
      {"MATCH (n) WHERE exists { MATCH (m) WHERE exists { (n)-[]->(m) WHERE n.prop = m.prop } RETURN true } "
       "RETURN labels(n)",
       R"([[["A"]]])"},
      {"MATCH (n) WHERE exists { MATCH (m) WHERE exists { (n)-[]->(m) } RETURN true } RETURN labels(n)",
       R"([[["A"]]])"},
      // The inner EXISTS over a variable carried by WITH, which is what the
      // body of the outer one reads.
      {"MATCH (n) WITH n MATCH (m) WHERE exists { (n)-[]->(m) } RETURN labels(n), labels(m) ORDER BY labels(m)",
       R"([[["A"],["B"]],[["A"],["C"]]])"},
      {"MATCH (n) WITH n MATCH (m) WHERE exists { (n)-->(m) WHERE n.prop = m.prop } RETURN labels(m)",
       R"([[["B"]]])"},
      {"MATCH (n) WITH n MATCH (m) WHERE exists { MATCH (n)-->(m) RETURN 1 } RETURN labels(m) ORDER BY labels(m)",
       R"([[["B"]],[["C"]]])"},
      // With a write in the statement.
      {"MATCH (n) WHERE exists { MATCH (m) WHERE exists { (n)-[]->(m) WHERE n.prop = m.prop } RETURN true } "
       "SET n.z = 1 RETURN labels(n)",
       R"([[["A"]]])"},
      {"MATCH (n) SET n.y = 1 WITH n MATCH (m) WHERE exists { (n)-->(m) WHERE n.prop = m.prop } RETURN labels(m)",
       R"([[["B"]]])"},
  });
  EXPECT_EQ(json_rows("MATCH (n) WHERE n.z IS NOT NULL RETURN labels(n)"), R"([[["A"]]])");
}

// TCK Pattern2 [7] and its neighbours: the pattern's node is the element.
TEST_F(CapiSubqueryAnswers, PatternComprehensionOverAComprehensionsElement) {
  run("CREATE (n1:X {n: 1}), (m1:Y), (i1:Y), (i2:Y) "
      "CREATE (n1)-[:T]->(m1), (m1)-[:T]->(i1), (m1)-[:T]->(i2) "
      "CREATE (n2:X {n: 2}), (m2), (i3:L), (i4:Y) "
      "CREATE (n2)-[:T]->(m2), (m2)-[:T]->(i3), (m2)-[:T]->(i4)");
  expect_all({
      {"MATCH p = (n:X)-->() RETURN n.n, [x IN nodes(p) | size([(x)-->(:Y) | 1])] AS list ORDER BY n.n",
       "[[1,[1,2]],[2,[0,1]]]"},
      {"MATCH p = (n:X)-->() RETURN n.n, [x IN relationships(p) | size([()-[x]->(:Y) | 1])] AS list ORDER BY n.n",
       "[[1,[1]],[2,[0]]]"},
      {"MATCH p = (n:X)-->() RETURN n.n, [x IN nodes(p) WHERE size([(x)-->(:Y) | 1]) > 1 | x.n] AS list "
       "ORDER BY n.n",
       "[[1,[null]],[2,[]]]"},
      {"MATCH (n:X) WITH collect(n) AS ns RETURN [x IN ns | size([(x)-->()-->(:Y) | 1])] AS list", "[[[2,1]]]"},
      // With a write in the statement.
      {"MATCH p = (n:X)-->() SET n.q = 1 RETURN n.n, [x IN nodes(p) | size([(x)-->(:Y) | 1])] AS list ORDER BY n.n",
       "[[1,[1,2]],[2,[0,1]]]"},
  });
  // The element hides a variable of the same name.
  EXPECT_EQ(json_rows("MATCH (x:X {n: 1}) RETURN [x IN [1] | size([(x)-->() | 1])] AS l"),
            "error: TypeError: Type mismatch: expected Node but was Integer for x in a pattern");
}

}  // namespace NUXO_FILE_LOCAL
