// The variable of a list comprehension or quantifier through the C
// functions: it is local to the comprehension and hides a node,
// relationship, path or value variable of the same name in the body on every
// road (reads, WITH chains, WHERE, ORDER BY, aggregation, writes), while the
// list expression still reads the outer variable; and [x IN list] without
// WHERE or "|" is the list itself.
#include <gtest/gtest.h>

#include <cstddef>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

struct Case {
  const char* script;
  const char* expected;  // JSON rows
};

// Two nodes with list properties and a relationship between them. The
// writing cases set properties of their own, so every case reads the same k
// and l.
class CapiComprehensionScope : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(nuxo_run(db_, "CREATE (:A {k: 0, l: [1, 2]})-[:R {l: [3]}]->(:B {k: 9, l: [7]})", nullptr), NUXO_OK);
  }

  template <std::size_t N>
  void check(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  }
};

TEST_F(CapiComprehensionScope, IteratorHidesOuterVariable) {
  const Case cases[] = {
      // Node, relationship, path and value variables of the same name.
      {"MATCH (n:A) RETURN [n IN [1, 2] | n] AS l", R"([[[1,2]]])"},
      {"MATCH (n:A) RETURN [n IN [1, 2] WHERE n > 1 | n * 10] AS l", R"([[[20]]])"},
      {"MATCH (n:A) RETURN [n IN [{k: 5}] | n.k] AS l", R"([[[5]]])"},
      {"MATCH ()-[r]->() RETURN [r IN [1, 2] | r] AS l", R"([[[1,2]]])"},
      {"MATCH p = ()-->() RETURN [p IN [1, 2] | p] AS l", R"([[[1,2]]])"},
      {"UNWIND [[1, 2]] AS n RETURN [n IN n | n * 2] AS l", R"([[[2,4]]])"},
      // The list expression reads the outer variable, the body the element.
      {"MATCH (n:A) RETURN [n IN n.l | n + 1] AS l", R"([[[2,3]]])"},
      {"MATCH ()-[r]->() RETURN [r IN r.l | r + 1] AS l", R"([[[4]]])"},
      {"MATCH (n:A) RETURN [n IN [1, 2] | [n IN [n, n * 10] | n + 1]] AS l", R"([[[[2,11],[3,21]]]])"},
      // Quantifiers.
      {"MATCH (n:A) RETURN all(n IN [1, 2] WHERE n > 0) AS a, any(n IN [1] WHERE n = 1) AS b, "
       "none(n IN [1] WHERE n = 2) AS c, single(n IN [1, 2] WHERE n = 2) AS d",
       R"([[true,true,true,true]])"},
      {"MATCH (n) WHERE all(n IN n.l WHERE n > 1) RETURN n.k AS k", R"([[9]])"},
      // ORDER BY and aggregation: the grouping key does not read the node,
      // and an output item of the same text is not the element.
      {"MATCH (n) RETURN n.k AS k ORDER BY [n IN n.l | -n][0]", R"([[9],[0]])"},
      {"MATCH (n) RETURN count(*) AS c, [n IN [1, 2] | n] AS l", R"([[2,[1,2]]])"},
      {"MATCH (n) RETURN n.k AS k, [n IN collect({k: 1}) | n.k] AS l ORDER BY k", R"([[0,[1]],[9,[1]]])"},
  };
  check(cases);
}

TEST_F(CapiComprehensionScope, WithChains) {
  const Case cases[] = {
      {"MATCH (n:A) WITH n RETURN [n IN n.l | n + 1] AS l", R"([[[2,3]]])"},
      {"MATCH (n:A) WITH n RETURN [n IN [1, 2] | n] AS l", R"([[[1,2]]])"},
      // A WITH alias read inside the body keeps reading the outer variable.
      {"MATCH (n) WITH n.k AS k, n RETURN [n IN [1, 2] | n + k] AS l ORDER BY l", R"([[[1,2]],[[10,11]]])"},
      // The WITH's WHERE reads m under its input name, but not the iterator.
      {"MATCH (n) WITH n AS m WHERE all(m IN m.l WHERE m > 1) RETURN m.k AS k", R"([[9]])"},
      {"MATCH (n) WITH n ORDER BY [n IN n.l | -n][0] RETURN n.k AS k", R"([[9],[0]])"},
  };
  check(cases);
}

TEST_F(CapiComprehensionScope, WritingStatements) {
  const Case cases[] = {
      {"MATCH (n:A) SET n.z = 1 RETURN [n IN [1, 2] | n] AS l", R"([[[1,2]]])"},
      {"MATCH (n:A) SET n.x = [n IN n.l | n + 1] RETURN n.x AS x", R"([[[2,3]]])"},
      {"MATCH (n:A) SET n.m = [n IN [{k: 3}] | n.k] RETURN n.m AS m", R"([[[3]]])"},
      {"MATCH (n) SET n.z = 1 RETURN n.k AS k, [n IN collect({k: 1}) | n.k] AS l ORDER BY k",
       R"([[0,[1]],[9,[1]]])"},
      {"MATCH (n) SET n.z = 1 RETURN n.k AS k, [n IN collect(1) | n] AS l ORDER BY k", R"([[0,[1]],[9,[1]]])"},
  };
  check(cases);
}

TEST_F(CapiComprehensionScope, IdentityComprehensionIsTheList) {
  const Case cases[] = {
      {"RETURN [e IN [1, 2]] AS l", R"([[[1,2]]])"},
      {"MATCH (n:A) RETURN [e IN n.l] AS l", R"([[[1,2]]])"},
      {"MATCH (n:A) RETURN [n IN n.l] AS l", R"([[[1,2]]])"},
      {"MATCH (n) WHERE size([e IN n.l]) = 2 RETURN n.k AS k", R"([[0]])"},
      {"MATCH (n:A) WITH [e IN n.l] AS l RETURN l", R"([[[1,2]]])"},
      {"MATCH (n:A) SET n.y = [e IN n.l] RETURN n.y AS y", R"([[[1,2]]])"},
      {"MATCH (n:A) SET n.w = 1 RETURN [e IN n.l] AS l", R"([[[1,2]]])"},
      // In parentheses it is an IN test inside a list literal.
      {"UNWIND [1] AS e RETURN [(e IN [1, 2])] AS l", R"([[[true]]])"},
  };
  check(cases);
}

}  // namespace NUXO_FILE_LOCAL
