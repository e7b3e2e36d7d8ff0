// Named paths in blocks that write: each path's elements are kept per bound
// row, so DELETE p removes exactly the path's nodes and relationships and the
// block's projection reads the path, whether the path has a fixed length or
// runs over a variable-length relationship, either way round.
#include <gtest/gtest.h>

#include <string>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiNamedPaths : public StorageTest {
 protected:
  void fresh() {
    nuxo_close(db_);
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
  }

  // "nodes/relationships" and the names left, in order.
  std::string left() {
    return std::to_string(count("node")) + "/" + std::to_string(count("edge")) + " " +
           sql("SELECT COALESCE(group_concat(v, ','), '') FROM (SELECT value AS v FROM node_property ORDER BY v)");
  }
};

// a -> b -> c, and d on its own.
constexpr const char* kChain = "CREATE (:N {name: 'a'})-[:R]->(:N {name: 'b'})-[:R]->(:N {name: 'c'}), (:N {name: 'd'})";

TEST_F(CapiNamedPaths, DeleteRemovesThePathElements) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH p = (s {name: 'a'})-[:R]->()-[:R]->() DELETE p", "1/0 d"},
      // Only the relationship and nodes of the path go; b keeps nothing else.
      {"MATCH p = ({name: 'b'})-[:R]->() DETACH DELETE p", "2/0 a,d"},
      // Against the stored direction.
      {"MATCH p = ({name: 'c'})<-[:R]-() DETACH DELETE p", "2/0 a,d"},
      {"MATCH p = ({name: 'd'}) DELETE p", "3/2 a,b,c"},
      // Paths over a variable-length relationship, walked either way.
      {"MATCH p = ({name: 'a'})-[:R*1..2]->() DETACH DELETE p", "1/0 d"},
      {"MATCH p = ({name: 'c'})<-[:R*1..1]-() DETACH DELETE p", "2/0 a,d"},
      // A zero-length walk is the path of its start node alone.
      {"MATCH p = ({name: 'd'})-[:R*0..1]->() DETACH DELETE p", "3/2 a,b,c"},
      // A row whose pattern does not match binds no path: nothing goes.
      {"MATCH p = ({name: 'd'})-[:R]->() DETACH DELETE p", "4/2 a,b,c,d"},
  };
  for (const auto& [statement, expected] : cases) {
    fresh();
    ASSERT_EQ(run(kChain), "ok");
    EXPECT_EQ(run(statement), "ok") << statement;
    EXPECT_EQ(left(), expected) << statement;
    expect_statistics_exact(statement);
  }
}

// The block writes and then reads its paths.
TEST_F(CapiNamedPaths, ProjectionReadsThePaths) {
  ASSERT_EQ(run(kChain), "ok");
  EXPECT_EQ(json_rows("MATCH p = (s {name: 'a'})-[:R]->()-[:R]->() SET s.seen = true "
                      "RETURN [n IN nodes(p) | n.name] AS names, length(p) AS len, "
                      "[r IN relationships(p) | type(r)] AS types"),
            R"([[["a","b","c"],2,["R","R"]]])");
  EXPECT_EQ(json_rows("MATCH p = (s {name: 'c'})<-[:R*1..2]-(x) SET x.hit = true "
                      "RETURN [n IN nodes(p) | n.name] AS names ORDER BY length(p)"),
            R"([[["c","b"]],[["c","b","a"]]])");
  EXPECT_EQ(json_rows("MATCH (n:N) WHERE n.hit RETURN n.name ORDER BY n.name"), R"([["a"],["b"]])");
  EXPECT_EQ(json_rows("MATCH p = (s {name: 'd'}) SET s.one = 1 RETURN length(p), nodes(p)[0].name"),
            R"([[0,"d"]])");
}

// The names along each path of a row, as the read road gives them.
#define NAMES(p) "[n IN nodes(" p ") | n.name]"

// A path carried by WITH keeps its elements for the rows WITH keeps, in the
// order it gives them, and follows each row into every row the next block
// makes from it.
TEST_F(CapiNamedPaths, CarriedByWithFollowsItsRow) {
  struct Case {
    const char* setup;  // run after the chain
    const char* statement;
    const char* expected;
  };
  const Case cases[] = {
      {"", "MATCH p = ({name: 'a'})-[:R]->(b) WITH p, b CREATE (:X) RETURN length(p), " NAMES("p") ", b.name",
       R"([[1,["a","b"],"b"]])"},
      // The paged form renumbers the rows kept.
      {"", "MATCH p = (s {name: 'a'})-[:R*1..2]->() SET s.x = 1 WITH p ORDER BY length(p) DESC LIMIT 1 RETURN " NAMES("p"),
       R"([[["a","b","c"]]])"},
      {"", "MATCH p = (s)-[:R]->(e) SET s.x = 1 WITH p, e WHERE e.name = 'c' RETURN " NAMES("p"), R"([[["b","c"]]])"},
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH p SKIP 1 RETURN " NAMES("p"), R"([[["b","c"]]])"},
      // DISTINCT compares the paths themselves.
      {"", "MATCH p = (s)-[:R]->(), (n:N) SET n.x = 1 WITH DISTINCT p RETURN " NAMES("p") " AS ns ORDER BY ns",
       R"([[["a","b"]],[["b","c"]]])"},
      // Grouped by path: each group keeps the path of its first row.
      {"", "MATCH p = (s)-[:R]->(), (n:N) SET n.x = 1 WITH p, count(*) AS c RETURN " NAMES("p") " AS ns, c ORDER BY ns",
       R"([[["a","b"],4],[["b","c"],4]])"},
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH collect(p) AS ps RETURN size(ps)", R"([[2]])"},
      // The next block multiplies the rows; its own path takes another table.
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH p MATCH q = ({name: 'b'})-[:R]->() RETURN " NAMES("p") " AS ns, "
           NAMES("q") " AS qs ORDER BY ns",
       R"([[["a","b"],["b","c"]],[["b","c"],["b","c"]]])"},
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH p UNWIND [1, 2] AS k RETURN " NAMES("p") " AS ns, k ORDER BY ns, k",
       R"([[["a","b"],1],[["a","b"],2],[["b","c"],1],[["b","c"],2]])"},
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH p, s OPTIONAL MATCH (s)<-[:R]-(z) RETURN " NAMES("p") " AS ns, z.name "
           "ORDER BY ns",
       R"([[["a","b"],null],[["b","c"],"a"]])"},
      // Carried twice, renamed on the way.
      {"", "MATCH p = (s)-[:R]->(e) SET s.x = 1 WITH p, e WITH p AS q, e WHERE e.name = 'b' RETURN " NAMES("q"),
       R"([[["a","b"]]])"},
      // A MERGE that matches two nodes doubles each row, path included.
      {"CREATE (:M {k: 2}), (:M {k: 2})",
       "MATCH p = (s)-[:R]->() WITH p MERGE (m:M {k: 2}) RETURN " NAMES("p") " AS ns, m.k ORDER BY ns",
       R"([[["a","b"],2],[["a","b"],2],[["b","c"],2],[["b","c"],2]])"},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(run(kChain), "ok");
    if (*c.setup != '\0') {
      ASSERT_EQ(run(c.setup), "ok");
    }
    EXPECT_EQ(json_rows(c.statement), c.expected) << c.statement;
  }
}

TEST_F(CapiNamedPaths, DeleteOfACarriedPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH p = ({name: 'b'})-[:R]->() WITH p DETACH DELETE p", "2/0 a,d"},
      {"MATCH p = (s)-[:R]->(e) WITH p, e WHERE e.name = 'b' DETACH DELETE p", "2/0 c,d"},
      {"MATCH p = ({name: 'a'})-[:R*1..2]->() WITH p ORDER BY length(p) DESC LIMIT 1 DETACH DELETE p", "1/0 d"},
      {"MATCH p = ({name: 'c'})<-[:R]-(), (n:N) WITH p, count(n) AS c DETACH DELETE p", "2/0 a,d"},
  };
  for (const auto& [statement, expected] : cases) {
    fresh();
    ASSERT_EQ(run(kChain), "ok");
    EXPECT_EQ(run(statement), "ok") << statement;
    EXPECT_EQ(left(), expected) << statement;
    expect_statistics_exact(statement);
  }
}

// An OPTIONAL MATCH path that mixes single and variable-length
// relationships is refused, never left empty.
TEST_F(CapiNamedPaths, MixedOptionalChainIsRefused) {
  ASSERT_EQ(run(kChain), "ok");
  EXPECT_EQ(run("MATCH (s {name: 'a'}) OPTIONAL MATCH p = (s)-[:R]->()-[:R*1..2]->() DETACH DELETE p"),
            "error: not built yet: named paths of this shape in staged blocks");
  EXPECT_EQ(left(), "4/2 a,b,c,d");
}

// A MERGE pattern's path is the path found or created; a MERGE that
// rebuilds the rows keeps the read part's paths with their rows.
TEST_F(CapiNamedPaths, MergePaths) {
  const char* merge = "MERGE p = (a:Q {k: 1})-[:T]->(b:Q {k: 2}) RETURN length(p), [n IN nodes(p) | n.k], "
                      "[r IN relationships(p) | type(r)]";
  EXPECT_EQ(json_rows(merge), R"([[1,[1,2],["T"]]])");
  EXPECT_EQ(json_rows(merge), R"([[1,[1,2],["T"]]])");
  EXPECT_EQ(count("edge"), 1);
  EXPECT_EQ(json_rows("MERGE p = (a:Q {k: 1}) RETURN length(p), nodes(p)[0].k"), R"([[0,1]])");
  EXPECT_EQ(run("MERGE p = (a:Q {k: 1})-[:T]->(b:Q {k: 2}) DETACH DELETE p"), "ok");
  EXPECT_EQ(count("node"), 0);
  expect_statistics_exact("merge path delete");

  ASSERT_EQ(run(kChain), "ok");
  ASSERT_EQ(run("CREATE (:M {k: 2}), (:M {k: 2})"), "ok");
  EXPECT_EQ(json_rows("MATCH p = (s:N)-[:R]->() MERGE (m:M {k: 2}) RETURN " NAMES("p") " AS ns, m.k ORDER BY ns"),
            R"([[["a","b"],2],[["a","b"],2],[["b","c"],2],[["b","c"],2]])");
}

#undef NAMES

}  // namespace
