// The WHERE of a WITH sees the variables bound before the projection as
// well as the projected ones (only the projected ones after DISTINCT or an
// aggregate); WITH * passes rows on even when nothing is named; a list of
// relationships from an earlier clause names a variable-length
// relationship, which walks it.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

struct Case {
  const char* script;
  const char* expected;  // JSON rows
};

struct Refusal {
  const char* statement;
  const char* error;     // the report's header
  const char* location;  // line:column
};

class CapiWithWhereScope : public ScriptTest {
 protected:
  // a knows b and d; b points at c and d.
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (a:A {name: 'a'}), (b {name: 'b'}), (c {name: 'c'}), (d {name: 'd'}), "
                       "(a)-[:KNOWS]->(b), (b)-[:X]->(c), (b)-[:Y]->(d), (a)-[:KNOWS]->(d)",
                       nullptr),
              NUXO_OK);
  }

  // Nodes and relationships, as JSON rows.
  std::string graph_size() {
    return json_rows("MATCH (n) RETURN count(n)") + json_rows("MATCH ()-[r]->() RETURN count(r)");
  }

  void check_refusals(std::span<const Refusal> refusals) {
    const std::string before = graph_size();
    for (const Refusal& r : refusals) {
      const std::string out = start_error(std::string("CREATE (:W);\n") + r.statement);
      EXPECT_TRUE(out.starts_with(std::string("Error: ") + r.error + "\n")) << r.statement << "\n" << out;
      EXPECT_NE(out.find(std::string("─[:") + r.location + "]"), std::string::npos) << r.statement << "\n" << out;
    }
    EXPECT_EQ(graph_size(), before);
  }
};

// Each was refused at start with "Variable `r` not defined" and the like.
TEST_F(CapiWithWhereScope, WhereReadsVariablesBoundBeforeTheProjection) {
  const Case cases[] = {
      // Friends of a friend who are, and are not, friends.
      {"MATCH (a:A)-[:KNOWS]->(b)-->(c) OPTIONAL MATCH (a)-[r:KNOWS]->(c) WITH c WHERE r IS NULL RETURN c.name",
       R"([["c"]])"},
      {"MATCH (a:A)-[:KNOWS]->(b)-->(c) OPTIONAL MATCH (a)-[r:KNOWS]->(c) WITH c WHERE r IS NOT NULL RETURN c.name",
       R"([["d"]])"},
      {"MATCH (other) OPTIONAL MATCH (a:A)-[:KNOWS]->(other) WITH other WHERE a IS NULL "
       "RETURN other.name ORDER BY other.name",
       R"([["a"],["c"]])"},
      {"MATCH (a) WITH a.name AS name WHERE a.name = 'b' RETURN *", R"([["b"]])"},
      {"MATCH (a) WITH a.name AS name WHERE name = 'b' OR a.name = 'c' RETURN name ORDER BY name",
       R"([["b"],["c"]])"},
      {"UNWIND range(0, 2) AS i UNWIND range(0, 2) AS j WITH i * 10 AS lhs, j AS rhs WHERE i <> j "
       "RETURN lhs, rhs ORDER BY lhs, rhs",
       "[[0,1],[0,2],[10,0],[10,2],[20,0],[20,1]]"},
      // Labels, relationships and paths bound before, and a projected name
      // that hides one of them.
      {"MATCH (a) WITH a.name AS name WHERE a:A RETURN name", R"([["a"]])"},
      {"MATCH (x)-[r]->(y) WITH y.name AS n WHERE type(r) = 'KNOWS' RETURN n ORDER BY n", R"([["b"],["d"]])"},
      {"MATCH p = (x)-->(y) WITH y.name AS n WHERE length(p) = 1 AND x.name = 'b' RETURN n ORDER BY n",
       R"([["c"],["d"]])"},
      {"MATCH (a) WITH a.name AS a WHERE a = 'b' RETURN a", R"([["b"]])"},
      // The WHERE filters what ORDER BY, SKIP and LIMIT kept.
      {"MATCH (a) WITH a.name AS name ORDER BY a.name DESC LIMIT 2 WHERE a.name <> 'c' RETURN name", R"([["d"]])"},
      // After an aggregate the projected names.
      {"MATCH (a) WITH a.name AS name, count(*) AS c WHERE c = 1 AND name > 'b' RETURN name ORDER BY name",
       R"([["c"],["d"]])"},
      // After DISTINCT or an aggregate an expression (not a bare variable)
      // that an item projects reads that item, as in ORDER BY.
      {"MATCH (a) WITH DISTINCT a.name AS name WHERE a.name = 'b' RETURN *", R"([["b"]])"},
      {"MATCH (a)-->(b) WITH DISTINCT a.name AS name WHERE a.name <> 'a' RETURN name", R"([["b"]])"},
      {"MATCH (a)-->(b) WITH a.name AS name, count(*) AS c WHERE a.name = 'b' RETURN name, c", R"([["b",2]])"},
      {"MATCH (a) WITH DISTINCT a.name AS name WHERE any(a IN ['b'] WHERE a = name) RETURN name", R"([["b"]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
}

// The same WHERE before a write: the write sees the rows it kept.
TEST_F(CapiWithWhereScope, WhereBeforeAWrite) {
  EXPECT_EQ(json_rows("MATCH (a) WITH a.name AS name WHERE a.name IN ['b', 'c'] CREATE (:Copy {name: name}) "
                      "RETURN name ORDER BY name"),
            R"([["b"],["c"]])");
  EXPECT_EQ(json_rows("MATCH (n:Copy) RETURN n.name ORDER BY n.name"), R"([["b"],["c"]])");
  EXPECT_EQ(json_rows("UNWIND [1, 2, 3] AS i WITH i * 2 AS d WHERE i > 1 CREATE (:U {d: d}) RETURN d"),
            "[[4],[6]]");
  EXPECT_EQ(json_rows("MATCH (a) WITH a AS x WHERE a.name = 'd' SET x.seen = true RETURN x.name"), R"([["d"]])");
  EXPECT_EQ(json_rows("MATCH (n) WHERE n.seen RETURN n.name"), R"([["d"]])");
}

// Names the projection left out stay out after it; DISTINCT and aggregates
// leave only the projection.
TEST_F(CapiWithWhereScope, ScopeAfterTheProjectionIsUnchanged) {
  const Refusal refusals[] = {
      {"MATCH (a) WITH DISTINCT a.name AS name WHERE a.x = 'b' RETURN name",
       "Variable 'a' is not projected and cannot be read after DISTINCT or aggregation", "2:46"},
      {"MATCH (a) WITH a.name AS name, count(*) AS c WHERE a.x = 1 OR a.name = 'b' RETURN name",
       "Variable 'a' is not projected and cannot be read after DISTINCT or aggregation", "2:52"},
      {"MATCH (a)-->(b) WITH DISTINCT a AS x WHERE a.name = 'b' RETURN x.name",
       "Variable 'a' is not projected and cannot be read after DISTINCT or aggregation", "2:44"},
      {"MATCH (a) WITH a.name AS name WHERE zz = 1 RETURN name", "Variable `zz` not defined", "2:37"},
      {"MATCH (a) WITH a.name AS name WHERE a.name = 'b' RETURN a", "Variable `a` not defined", "2:57"},
      {"MATCH (a) WITH a.name AS name WHERE a.name = 'b' SET a.x = 1", "Variable `a` not defined", "2:54"},
  };
  check_refusals(refusals);
}

// WITH * over nothing the user named passes every row on; RETURN * over
// nothing is refused.
TEST_F(CapiWithWhereScope, StarOverNothingNamed) {
  EXPECT_EQ(rows("MATCH () CREATE () WITH * CREATE ()"), "error: query produced no result tables");
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n)"), "[[12]]");
  EXPECT_EQ(rows("CREATE () WITH * CREATE ()"), "error: query produced no result tables");
  EXPECT_EQ(json_rows("MATCH (n) RETURN count(n)"), "[[14]]");
  EXPECT_EQ(json_rows("MATCH (:A) WITH * RETURN 1 AS x"), "[[1]]");
  const Refusal refusals[] = {
      {"MATCH (:A) WITH * RETURN *", "RETURN * is not allowed when there are no variables in scope", "2:26"},
  };
  check_refusals(refusals);
}

// A list of relationships carried by WITH names a variable-length
// relationship: the walk follows those relationships, in order.
TEST_F(CapiWithWhereScope, VariableLengthRelationshipWalksACarriedList) {
  ASSERT_EQ(nuxo_run(db_, "MATCH (n) DETACH DELETE n", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_run(db_, "CREATE (:P {n: 1})-[:Y]->(:P {n: 2})-[:Y]->(:P {n: 3})", nullptr), NUXO_OK);
  const Case cases[] = {
      {"MATCH ()-[r1]->()-[r2]->() WITH [r1, r2] AS rs LIMIT 1 MATCH (first)-[rs*]->(second) "
       "RETURN first.n, second.n",
       "[[1,3]]"},
      {"MATCH (a)-[r1]->()-[r2]->(b) WITH [r1, r2] AS rs, a AS first, b AS second LIMIT 1 "
       "MATCH (first)-[rs*]->(second) RETURN first.n, second.n",
       "[[1,3]]"},
      {"MATCH (a)-[r1]->()-[r2]->(b) WITH [r1, r2] AS rs, a AS second, b AS first LIMIT 1 "
       "MATCH (first)-[rs*]->(second) RETURN first.n, second.n",
       "[]"},
      {"MATCH ()-[r1]->()-[r2]->() WITH [r2, r1] AS rs LIMIT 1 MATCH (first)-[rs*]->(second) RETURN first.n", "[]"},
      {"MATCH ()-[r1]->()-[r2]->() WITH [r1, r2] AS rs LIMIT 1 MATCH p = (first)-[rs*]-(second) "
       "RETURN first.n, second.n, length(p)",
       "[[1,3,2]]"},
      // A walk's relationships, carried by a WITH item.
      {"MATCH ()-[r*2]->() WITH r MATCH (x)-[r*]->(y) RETURN x.n, y.n", "[[1,3]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
  const Refusal refusals[] = {
      {"MATCH ()-[r*2]->() MATCH (x)-[r*]->(y) RETURN x",
       "Variable 'r' is bound by another variable-length relationship (a WITH item passes it on as a list): a "
       "variable-length relationship can walk only a list of relationships from an earlier clause",
       "2:31"},
      {"MATCH ()-[r]->() WITH r MATCH (x)-[r*]->(y) RETURN x",
       "Variable 'r' is bound as a relationship: a variable-length relationship can walk only a list of "
       "relationships from an earlier clause",
       "2:36"},
      {"WITH 5 AS rs MATCH (x)-[rs*]->(y) RETURN x",
       "Variable 'rs' is bound as an integer: a variable-length relationship can walk only a list of relationships "
       "from an earlier clause",
       "2:25"},
      {"MATCH ()-[r*2]->() WITH r MATCH (x)-[r]->(y) RETURN x",
       "Variable 'r' is bound as a value and cannot be used as a relationship", "2:38"},
  };
  check_refusals(refusals);
}

}  // namespace
