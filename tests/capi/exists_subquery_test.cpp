// EXISTS { ... } and NOT EXISTS { ... } with a clause body in the WHERE of a
// staged block: the rows they refuse are gone before anything is written,
// the body runs over the outer rows whatever their columns, and the shapes
// that are not supported are refused with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiExistsSubquery : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(run("CREATE (:N {name: 'a'})-[:R {w: 1}]->(:N {name: 'b'}), (:N {name: 'c'})"), "ok");
  }

  // The names of the N nodes that `key` marks, in name order.
  std::string marked(const std::string& key) {
    return json_rows(("MATCH (n:N) WHERE n." + key + " IS NOT NULL RETURN n.name AS name ORDER BY name").c_str());
  }
};

TEST_F(CapiExistsSubquery, WritesOnlyTheRowsTheCheckKeeps) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)-->(m) RETURN m } SET n.out = true", R"([["a"]])"},
      {"MATCH (n:N) WHERE NOT EXISTS { MATCH (n)-->(m) RETURN m } SET n.out = true", R"([["b"],["c"]])"},
      // The body's RETURN items do not matter; a WITH carries the outer row.
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)--(m) RETURN m.name AS x, 1 AS y } SET n.out = true", R"([["a"],["b"]])"},
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)--(m) WITH m.name AS y WHERE y = 'a' RETURN y } SET n.out = true",
       R"([["b"]])"},
      // Next to other conjuncts, and two checks one after the other.
      {"MATCH (n:N) WHERE n.name <> 'a' AND NOT EXISTS { MATCH (n)-->(m) RETURN m } SET n.out = true", R"([["b"],["c"]])"},
      {"MATCH (n:N) WHERE NOT EXISTS { MATCH (n)-->() RETURN 1 } AND NOT EXISTS { MATCH (n)<--() RETURN 1 } "
       "SET n.out = true",
       R"([["c"]])"},
      // The body reads the outer row's values and relationships.
      {"UNWIND [1, 5] AS v MATCH (n:N)-[r:R]->(m) WHERE EXISTS { MATCH (m) WHERE r.w = v RETURN m } SET m.out = v",
       R"([["b"]])"},
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)-[:R]->(m) WHERE EXISTS { MATCH (m)-->(k) RETURN k } RETURN m } "
       "SET n.out = 1",
       "[]"},
  };
  for (const auto& [script, expected] : cases) {
    ASSERT_EQ(run("MATCH (n:N) REMOVE n.out"), "ok");
    ASSERT_EQ(run(script), "ok") << script;
    EXPECT_EQ(marked("out"), expected) << script;
    expect_statistics_exact(script);
  }
  // The winning row of the UNWIND case is the one the check kept.
  ASSERT_EQ(run("UNWIND [1, 5] AS v MATCH (n:N)-[r:R]->(m) WHERE EXISTS { MATCH (m) WHERE r.w = v RETURN m } "
                "SET m.out = v"),
            "ok");
  EXPECT_EQ(json_rows("MATCH (n:N {name: 'b'}) RETURN n.out"), "[[1]]");
}

TEST_F(CapiExistsSubquery, ReadsAndLimitsAfterTheCheck) {
  EXPECT_EQ(json_rows("MATCH (n:N) WHERE NOT EXISTS { MATCH (n)-->(m) RETURN m } RETURN n.name ORDER BY n.name"),
            R"([["b"],["c"]])");
  // A LIMIT after the block caps the rows the check kept, never those before.
  EXPECT_EQ(json_rows("MATCH (n:N) WHERE NOT EXISTS { MATCH (n)--() RETURN 1 } WITH n LIMIT 1 RETURN n.name"),
            R"([["c"]])");
  EXPECT_EQ(json_rows("MATCH (n:N) WHERE EXISTS { MATCH (n)<--() RETURN 1 } SET n.in = 1 WITH n LIMIT 5 "
                      "RETURN n.name"),
            R"([["b"]])");
}

// Unnamed elements of the outer pattern are not the body's unnamed elements:
// each body element matches any relationship or node of its own.
TEST_F(CapiExistsSubquery, UnnamedElementsStayApart) {
  ASSERT_EQ(run("MATCH (b:N {name: 'b'}), (c:N {name: 'c'}) CREATE (b)-[:R {w: 2}]->(c)"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:N)-->(m) WHERE EXISTS { MATCH (m)-->(k) RETURN k } RETURN m.name", R"([["b"]])"},
      {"MATCH ()-->(m) WHERE EXISTS { MATCH (m)-->() RETURN 1 } RETURN m.name", R"([["b"]])"},
      {"MATCH ()-[r]->(m) WHERE EXISTS { MATCH (m)-->() RETURN 1 } RETURN r.w", R"([[1]])"},
      {"MATCH (n:N)-->(m) WHERE NOT EXISTS { MATCH (m)-->() RETURN 1 } RETURN m.name", R"([["c"]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;
}

// What the body declares stays inside it: a later clause that binds the same
// name binds a new variable, whichever clause it is.
TEST_F(CapiExistsSubquery, BodyVariablesDoNotBindLaterClauses) {
  const char* all_b = R"([["a","a"],["a","b"],["a","c"]])";
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } MATCH (b:N) RETURN a.name, b.name ORDER BY b.name",
       all_b},
      {"MATCH (a:N {name: 'a'}) WHERE NOT EXISTS { MATCH (a)-->(b) RETURN 1 } MATCH (b:N) RETURN a.name, b.name", "[]"},
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(c) WHERE EXISTS { MATCH (c)<--(b) RETURN 1 } RETURN 1 } MATCH (b:N) "
       "RETURN a.name, b.name ORDER BY b.name",
       all_b},
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } MATCH (b:N)-->(c) RETURN a.name, b.name, c.name",
       R"([["a","a","b"]])"},
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } OPTIONAL MATCH (b:N {name: 'c'}) RETURN a.name, b.name",
       R"([["a","c"]])"},
      {"MATCH (a:N) WHERE NOT EXISTS { MATCH (a)<--(b) RETURN 1 } OPTIONAL MATCH (b:N {name: 'b'}) "
       "RETURN a.name, b.name ORDER BY a.name",
       R"([["a","b"],["c","b"]])"},
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } WITH a MATCH (b:N) RETURN a.name, b.name ORDER BY b.name",
       all_b},
      {"MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } UNWIND [5] AS b RETURN a.name, b", R"([["a",5]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(json_rows(script), expected) << script;
  ASSERT_EQ(run("MATCH (a:N) WHERE EXISTS { MATCH (a)-->(b) RETURN 1 } MATCH (b:N {name: 'c'}) SET b.seen = a.name"),
            "ok");
  EXPECT_EQ(marked("seen"), R"([["c"]])");
}

// Each use builds its tables afresh: statements whose outer rows have other
// columns follow one another, and tables left by earlier statements do not
// disturb the numbering.
TEST_F(CapiExistsSubquery, FreshTablesPerStatement) {
  ASSERT_EQ(sql("CREATE TEMP TABLE __binds_3(x)"), "");
  ASSERT_EQ(sql("CREATE TEMP TABLE __binds_10(x)"), "");
  const char* scripts[] = {
      "MATCH (n:N) WHERE EXISTS { MATCH (n)-->() RETURN 1 } SET n.p = 1",
      "UNWIND ['x'] AS s MATCH (n:N)-[r]->(m) WHERE EXISTS { MATCH (m) RETURN 1 } SET n.q = s",
      "MATCH (n:N) WHERE EXISTS { MATCH (n)-->() RETURN 1 } SET n.p = 2",
  };
  for (const char* script : scripts) EXPECT_EQ(run(script), "ok") << script;
  EXPECT_EQ(json_rows("MATCH (n:N) WHERE n.p IS NOT NULL RETURN n.name, n.p, n.q"), R"([["a",2,"x"]])");
}

TEST_F(CapiExistsSubquery, RefusedShapesWriteNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)-->(m) RETURN m } OR n.x = 1 SET n.y = 1",
       "EXISTS { ... RETURN ... } in this position is not supported"},
      {"MATCH (n:N) WHERE NOT (EXISTS { MATCH (n)-->(m) RETURN m } AND n.x = 1) SET n.y = 1",
       "EXISTS { ... RETURN ... } in this position is not supported"},
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)-->(m) RETURN count(m) } SET n.y = 1",
       "An aggregate in the RETURN of EXISTS { ... } is not supported"},
      {"MATCH (n:N) WHERE EXISTS { MATCH (n)-->(m) RETURN m LIMIT 1 } SET n.y = 1",
       "SKIP or LIMIT in the RETURN of EXISTS { ... } is not supported"},
  };
  for (const auto& [script, message] : cases) {
    const std::string result = run(script);
    EXPECT_EQ(result.rfind("error: Error: ", 0), 0u) << result;
    EXPECT_NE(result.find(message), std::string::npos) << script << "\n" << result;
  }
  EXPECT_EQ(marked("y"), "[]");
}

}  // namespace
