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

// A path carried to the next block by WITH is not built yet.
TEST_F(CapiNamedPaths, CarriedByWithIsRefused) {
  ASSERT_EQ(run(kChain), "ok");
  EXPECT_EQ(run("MATCH p = ({name: 'a'})-[:R]->(b) SET b.x = 1 WITH p RETURN length(p)"),
            "error: not built yet: named paths carried by WITH");
  EXPECT_EQ(left(), "4/2 a,b,c,d");
}

}  // namespace
