// A MATCH of one variable-length relationship in a staged block: the
// block's rows joined with the walks from the relationship's bound end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStagedVarLength : public ScriptTest {
 protected:
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  void SetUp() override {
    ScriptTest::SetUp();
    std::string chain = "CREATE (:C {i:0})";
    for (int i = 1; i <= 7; ++i) chain += "-[:N]->(:C {i:" + std::to_string(i) + "})";
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, chain.c_str(), &err), 0) << take_error(err);
  }
};

TEST_F(CapiStagedVarLength, WalksPerRow) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[:N*1..7]->(b) WITH b RETURN count(b)", "[[7]]"},
      {"UNWIND [0, 5, 9] AS s MATCH (a:C {i: s})-[:N*1..7]->(b) RETURN s, count(b)", "[[0,7],[5,2]]"},
      {"MATCH (a)-[:N*1..3]->(b:C {i:7}) WITH a RETURN a.i ORDER BY a.i", "[[4],[5],[6]]"},
      {"WITH 6 AS s MATCH (a:C {i: s})-[:N*]-(b) WITH b RETURN b.i ORDER BY b.i",
       "[[0],[1],[2],[3],[4],[5],[7]]"},
      {"UNWIND [1, 2] AS u MATCH (a:C {i:0})-[:Other*]->(b) WITH u RETURN u", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The WHERE is tested on every walk's row: a row value, both ends, OR and
// NOT, and a write sees only the rows it keeps.
TEST_F(CapiStagedVarLength, WhereFiltersTheWalks) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [3] AS s MATCH (a:C {i:0})-[:N*1..7]->(b) WHERE b.i > s RETURN b.i ORDER BY b.i",
       "[[4],[5],[6],[7]]"},
      {"UNWIND [0] AS z MATCH (a:C)-[:N*2]->(b) WHERE a.i + 2 = b.i AND (a.i = 1 OR b.i = 7) RETURN a.i, b.i "
       "ORDER BY a.i",
       "[[1,3],[5,7]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:5})-[:N*0..9]->(b) WHERE NOT b.i = 6 RETURN b.i ORDER BY b.i", "[[5],[7]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:5})-[:N*]->(b) WHERE b.missing = 1 RETURN b", "[]"},
      {"UNWIND [0] AS z MATCH (a:C {i:4})-[:N*]->(b) WHERE b:C AND NOT (b)-->() RETURN b.i", "[[7]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  EXPECT_EQ(run("MATCH (a:C {i:0})-[:N*]->(b) WHERE b.i % 2 = 0 CREATE (:Z {i: b.i}) RETURN count(*)"), "[[3]]");
  EXPECT_EQ(run("MATCH (z:Z) RETURN z.i ORDER BY z.i"), "[[2],[4],[6]]");
}

TEST_F(CapiStagedVarLength, WritesSeeEveryWalk) {
  // The zero-length walk binds b to a.
  EXPECT_EQ(run("MATCH (a:C {i:0})-[:N*0..2]->(b) CREATE (:Z {i: b.i}) RETURN count(*)"), "[[3]]");
  EXPECT_EQ(run("MATCH (z:Z) RETURN z.i ORDER BY z.i"), "[[0],[1],[2]]");
}

// A variable-length relationship variable holds its walk's relationships in
// pattern order, as the read road gives them, whichever end the walk left.
TEST_F(CapiStagedVarLength, RelationshipVariablesHoldTheirWalks) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [0] AS z MATCH (a:C {i:0})-[r:N*1..3]->(b) RETURN b.i, size(r) ORDER BY b.i", "[[1,1],[2,2],[3,3]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:3})-[r:N*0..1]-(b) RETURN b.i, size(r) ORDER BY b.i",
       "[[2,1],[3,0],[4,1]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:5})-[r:N*]->(b) WITH r AS rs RETURN size(rs) ORDER BY size(rs)", "[[1],[2]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:6})-[r:N*1..3]->(b) RETURN x, b.i, size(r)", "[[1,7,1]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:7})-[r:N*]->(b) RETURN x, r", "[[1,null]]"},
      {"UNWIND [0] AS z MATCH (a:C {i:0})-[r:N*1..2]->(b) RETURN count(r)", "[[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  // The whole list reads as the read road's, anchored at either end.
  for (const char* tail : {"MATCH (a:C {i:1})-[r:N*1..2]->(b) RETURN b.i, r ORDER BY b.i",
                           "MATCH (a)-[r:N*2]->(b:C {i:3}) RETURN a.i, r",
                           "MATCH (a:C {i:2})<-[r:N*2]-(b) RETURN b.i, r, r[0], r[-1]"}) {
    const std::string read = run(tail);
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + tail), read) << tail;
    EXPECT_EQ(read.rfind("error", 0), std::string::npos) << read;
  }
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:C {i:6})-[r:N*1..3]->(b) RETURN r"),
            run("MATCH (a:C {i:6})-[r:N*1..3]->(b) RETURN r"));
}

// A carried relationship list walked again binds its ends when it still
// forms a chain of stored relationships in the pattern's direction, of a
// pattern type, within the bounds; anything else matches nothing.
TEST_F(CapiStagedVarLength, CarriedRelationshipListsWalkAgain) {
  const std::string two = "MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH r AS rs ";
  const std::pair<std::string, const char*> cases[] = {
      {two + "MATCH (a)-[rs*]->(b) RETURN a.i, b.i, size(rs)", "[[1,3,2]]"},
      {two + "MATCH (a:C)-[rs:N*1..2]->(b:C {i:3}) RETURN a.i", "[[1]]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH reverse(r) AS rs MATCH (b)<-[rs*]-(a) RETURN a.i, b.i",
       "[[1,3]]"},
      {"MATCH (x:C {i:1})-[r:N*2]->(:C {i:3}) WITH r AS rs, x MATCH (x)-[rs*]->(b) RETURN b.i", "[[3]]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) MATCH (x:C {i:2}) WITH r AS rs, x MATCH (x)-[rs*]->(b) RETURN b.i",
       "[]"},
      // Out of order, of another type, outside the bounds, repeating a
      // relationship or empty: no row.
      {two + "MATCH (b)<-[rs*]-(a) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs:Other*]->(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs*3..]->(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs*..1]->(b) RETURN a.i", "[]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH reverse(r) AS rs MATCH (a)-[rs*]->(b) RETURN a.i", "[]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH r + r AS rs MATCH (a)-[rs*]->(b) RETURN a.i", "[]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH r[0..0] AS rs MATCH (a)-[rs*0..]->(b) RETURN a.i", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
  // A relationship deleted since the list was made breaks it.
  EXPECT_EQ(run(two + "MATCH (:C {i:2})-[d:N]->(:C {i:3}) DELETE d WITH rs MATCH (a)-[rs*]->(b) RETURN a.i"), "[]");
}

// Undirected, a carried list binds the ends of every way it chains: from
// either end of its first relationship, once for a self-loop.
TEST_F(CapiStagedVarLength, CarriedListsWalkUndirected) {
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_, "CREATE (l:L)-[:N]->(l)", &err), 0) << take_error(err);
  const std::string two = "MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH r AS rs ";
  const std::string one = "MATCH (:C {i:1})-[r:N*1]->(:C {i:2}) WITH r AS rs ";
  const std::pair<std::string, const char*> cases[] = {
      {two + "MATCH (a)-[rs*]-(b) RETURN a.i, b.i", "[[1,3]]"},
      {"MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH reverse(r) AS rs MATCH (a)-[rs*]-(b) RETURN a.i, b.i",
       "[[3,1]]"},
      {one + "MATCH (a)-[rs*]-(b) RETURN a.i, b.i ORDER BY a.i", "[[1,2],[2,1]]"},
      {one + "MATCH (x:C {i:2}) WITH rs, x MATCH (x)-[rs*]-(b) RETURN b.i", "[[1]]"},
      {one + "MATCH (x:C {i:5}) WITH rs, x MATCH (x)-[rs*]-(b) RETURN b.i", "[]"},
      {two + "MATCH (a)-[rs:Other*]-(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs*3..]-(b) RETURN a.i", "[]"},
      {"MATCH (:L)-[r:N*1]->() WITH r AS rs MATCH (a)-[rs*]-(b) RETURN count(*)", "[[1]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// A property filter on a carried list holds for every relationship of it.
TEST_F(CapiStagedVarLength, CarriedListsMeetTheirPropertyFilter) {
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_, "MATCH (:C {i:1})-[r:N]->() SET r.w = 1, r.k = 'x'", &err), 0) << take_error(err);
  ASSERT_EQ(nuxo_run(db_, "MATCH (:C {i:2})-[r:N]->() SET r.w = 1", &err), 0) << take_error(err);
  const std::string two = "MATCH (:C {i:1})-[r:N*2]->(:C {i:3}) WITH r AS rs ";
  const std::pair<std::string, const char*> cases[] = {
      {two + "MATCH (a)-[rs* {w: 1}]->(b) RETURN a.i, b.i", "[[1,3]]"},
      {two + "MATCH (a)-[rs* {w: 1.0}]-(b) RETURN a.i, b.i", "[[1,3]]"},
      // Missing on one relationship, or of another value: no row.
      {two + "MATCH (a)-[rs* {k: 'x'}]->(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs* {w: 2}]->(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs* {w: '1'}]->(b) RETURN a.i", "[]"},
      {two + "MATCH (a)-[rs* {w: 1, k: 'x'}]->(b) RETURN a.i", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The MATCH's own WHERE reads a variable-length relationship variable as its
// walk's relationship list, on both roads, in OPTIONAL MATCH and before a
// write.
TEST_F(CapiStagedVarLength, WhereReadsTheWalkList) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE size(r) >= 2 RETURN b.i ORDER BY b.i", "[[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE size(r) = 2 OR b.i = 1 RETURN b.i ORDER BY b.i", "[[1],[2]]"},
      {"MATCH (a:C)-[r:N*1..3]->(b) WHERE a.i + size(r) = 3 RETURN a.i, b.i ORDER BY a.i",
       "[[0,3],[1,3],[2,3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE r[0] = r[-1] RETURN b.i", "[[1]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE r IS NOT NULL AND size(r) = 3 RETURN b.i", "[[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE endNode(last(r)).i = 2 RETURN size(r)", "[[2]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE size(r) = 2 RETURN x, b.i", "[[1,2]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE size(r) = 7 RETURN x, b.i", "[[1,null]]"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    if (std::string(text).rfind("MATCH", 0) == 0) {
      EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + text), expected) << text;
    }
  }
  EXPECT_EQ(run("MATCH (a:C {i:5})-[r:N*]->(b) WHERE size(r) = 1 CREATE (:Z {i: b.i}) RETURN count(*)"), "[[1]]");
  EXPECT_EQ(run("MATCH (z:Z) RETURN z.i"), "[[6]]");
  // The walk's list has no properties: refused before it runs, at `r.x`.
  EXPECT_TRUE(run("MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE r.x IS NULL RETURN b")
                  .starts_with("error: Error: InvalidArgumentType: property access expects a node, relationship, "
                               "map or null, got r (a list)\n  ╭─[:1:41]"));
}

// A write's values (SET, CREATE, MERGE) read a variable-length relationship
// variable as its walk's relationship list; the list itself is no storable
// value, and a refused write writes nothing.
TEST_F(CapiStagedVarLength, WriteValuesReadTheWalkList) {
  for (const std::string head : {"", "UNWIND [0] AS z "}) {
    EXPECT_EQ(run(head + "MATCH (a:C {i:0})-[r:N*1..3]->(b) SET b.y = size(r), b.f = endNode(r[0]).i, "
                         "b.l = startNode(last(r)).i, b.ts = [x IN r | type(x)] RETURN b.i, b.y, b.f, b.l, b.ts "
                         "ORDER BY b.i"),
              R"([[1,1,1,0,["N"]],[2,2,1,1,["N","N"]],[3,3,1,2,["N","N","N"]]])")
        << head;
  }
  EXPECT_EQ(run("MATCH (a:C {i:5})-[r:N*1..2]->(b) CREATE (:X {n: size(r), to: endNode(last(r)).i}) RETURN count(*)"),
            "[[2]]");
  EXPECT_EQ(run("MATCH (x:X) RETURN x.n, x.to ORDER BY x.n"), "[[1,6],[2,7]]");
  EXPECT_EQ(run("MATCH (a:C {i:0})-[r:N*1..3]->(b) MERGE (m:M {k: size(r) % 2}) ON CREATE SET m.t = type(last(r)) "
                "RETURN m.k, m.t ORDER BY m.k"),
            R"([[0,"N"],[1,"N"],[1,"N"]])");
  EXPECT_EQ(run("MATCH (m:M) RETURN count(m)"), "[[2]]");
  EXPECT_EQ(run("MATCH (a:C) WHERE a.i >= 6 OPTIONAL MATCH (a)-[r:N*1..2]->(b) SET a.z = size(r) RETURN a.i, a.z "
                "ORDER BY a.i"),
            "[[6,1],[7,null]]");
  for (const char* text : {"MATCH (a:C {i:0})-[r:N*1..2]->(b) SET b.bad = r",
                           "MATCH (a:C {i:0})-[r:N*1..2]->(b) SET b.bad = last(r)",
                           "MATCH (a:C {i:0})-[r:N*1..2]->(b) CREATE (:Y {bad: [x IN r | x]})"}) {
    EXPECT_EQ(run(text).rfind("error: ", 0), 0U) << text;
  }
  EXPECT_EQ(run("MATCH (n) WHERE n.bad IS NOT NULL OR n:Y RETURN count(n)"), "[[0]]");
}

// startNode() and endNode() of relationship values: elements of walk lists
// and of collected relationships, on both roads.
TEST_F(CapiStagedVarLength, EndpointsOfRelationshipValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) RETURN [x IN r | endNode(x).i] ORDER BY size(r)",
       "[[[1]],[[1,2]],[[1,2,3]]]"},
      {"MATCH (a:C {i:3})<-[r:N*2]-(b) RETURN [x IN r | startNode(x).i]", "[[[2,1]]]"},
      {"MATCH (a:C {i:0})-[r:N*2]->(b) WITH r RETURN [x IN r | startNode(x).i * 10 + endNode(x).i]",
       "[[[1,12]]]"},
      {"MATCH ()-[s:N]->(:C {i:2}) WITH collect(s) AS rs RETURN [x IN rs | endNode(x).i]", "[[[2]]]"},
      {"RETURN endNode(null), [x IN [null] | startNode(x)]", "[[null,[null]]]"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + text), expected) << text;
  }
  // Whole nodes read as the read road gives them.
  const char* nodes = "MATCH (a:C {i:0})-[r:N*1..2]->(b) RETURN [x IN r | endNode(x)] ORDER BY size(r)";
  const std::string read = run(nodes);
  EXPECT_EQ(read.rfind("error", 0), std::string::npos) << read;
  EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + nodes), read);
  for (const char* text : {"RETURN startNode(1)", "UNWIND [0] AS z MATCH (c:C {i:0}) RETURN [x IN [c] | endNode(x)]"}) {
    const std::string got = run(text);
    // A literal of another kind is refused at start, a value when it is read.
    EXPECT_NE(got.find("InvalidArgument"), std::string::npos) << text << ": " << got;
    EXPECT_NE(got.find("() expects a relationship or null"), std::string::npos) << text << ": " << got;
  }
}

// Walks joined with single relationships: the branches hang off the chain
// (D nodes through M), and an E node leads into its start.
class CapiStagedMixedWalks : public CapiStagedVarLength {
 protected:
  void SetUp() override {
    CapiStagedVarLength::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "MATCH (c2:C {i:2}), (c5:C {i:5}), (c0:C {i:0}) CREATE (c2)-[:M {w:2}]->(:D {k:'x'}), "
                       "(c5)-[:M {w:1}]->(:D {k:'y'}), (c5)-[:M {w:3}]->(:D {k:'z'}), (:E {k:'e'})-[:M {w:5}]->(c0)",
                       &err),
              0)
        << take_error(err);
  }
};

// Each pattern gives the same rows on the staged road (after an UNWIND) as
// on the read road, and both the expected ones.
TEST_F(CapiStagedMixedWalks, SameRowsAsTheReadRoad) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r*]->(b)-[s:M]->(c) RETURN b.i, c.k, size(r) ORDER BY c.k",
       R"([[2,"x",2],[5,"y",5],[5,"z",5]])"},
      {"MATCH (a:C)-[r:N*1..2]->(b)-[s:M]->(c) RETURN a.i, b.i, c.k ORDER BY a.i, c.k",
       R"([[0,2,"x"],[1,2,"x"],[3,5,"y"],[3,5,"z"],[4,5,"y"],[4,5,"z"]])"},
      // The single relationship first, the walk after it; either direction.
      {"MATCH (e:E)-[s:M]->(a)-[r:N*2..3]->(b) RETURN e.k, a.i, b.i ORDER BY b.i", R"([["e",0,2],["e",0,3]])"},
      {"MATCH (c:D)<-[s:M]-(b)<-[r:N*]-(a:C {i:0}) RETURN c.k, b.i ORDER BY c.k", R"([["x",2],["y",5],["z",5]])"},
      {"MATCH (a:C {i:1})-[:N]->(b)-[r:N*1..2]->(c) RETURN b.i, c.i ORDER BY c.i", "[[2,3],[2,4]]"},
      // The zero-length walk, no walk at all, a filter inline and in WHERE.
      {"MATCH (a:C {i:3})-[r:N*0..2]->(b)-[s:M]->(c) RETURN b.i, c.k, size(r) ORDER BY c.k",
       R"([[5,"y",2],[5,"z",2]])"},
      {"MATCH (a:C {i:6})-[r*]->(b)-[s:M]->(c) RETURN b.i", "[]"},
      {"MATCH (a:C {i:0})-[r:N*]->(b)-[s:M {w:3}]->(c) RETURN c.k", R"([["z"]])"},
      {"MATCH (a:C {i:0})-[r:N*]->(b)-[s:M]->(c) WHERE s.w > 1 AND size(r) < 5 RETURN c.k", R"([["x"]])"},
      // Undirected: the walk never reuses the single relationship.
      {"MATCH (a:C {i:4})-[r*1..3]-(b)<-[s:N]-(c) RETURN b.i, c.i, size(r) ORDER BY b.i, c.i",
       "[[1,0,3],[2,1,2],[3,2,1]]"},
      {"MATCH (a:C {i:4})-[r*]->(b)<-[s:N]-(c) RETURN b.i", "[]"},
      // Two walks never share a relationship; parts apart multiply.
      {"MATCH (a)-[r:N*2]->(b)-[s:N]->(c)-[t:N*2]->(d) RETURN a.i, d.i ORDER BY a.i", "[[0,5],[1,6],[2,7]]"},
      {"MATCH (a:C {i:2})-[r:N*1..2]-(b)-[s:N]-(c)-[t:N*1..2]-(d) RETURN count(*)", "[[4]]"},
      {"MATCH (a:C {i:1})-[:N]->(b)-[r:N*1..2]->(c), (d:D) RETURN count(*)", "[[6]]"},
      {"MATCH (a:C {i:2})-[r:N*2]-(b), (d:D)-[s]-(e) RETURN b.i, d.k, e.i ORDER BY b.i, d.k",
       R"([[0,"x",2],[0,"y",5],[0,"z",5],[4,"x",2],[4,"y",5],[4,"z",5]])"},
      {"MATCH (a:C {i:1})-[:N*]->(b)-[:M]->(c)-[:M]->(d) RETURN count(*)", "[[0]]"},
      {"MATCH (a:C {i:0})-[r:N*]->(b)-[s:M]->(c) RETURN [x IN r | endNode(x).i], s.w ORDER BY s.w",
       "[[[1,2,3,4,5],1],[[1,2],2],[[1,2,3,4,5],3]]"},
  };
  for (const auto& [tail, expected] : cases) {
    EXPECT_EQ(run(tail), expected) << tail;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + tail), expected) << tail;
  }
  // Whole relationship values read alike on both roads.
  const char* values = "MATCH (a:C {i:0})-[r:N*]->(b)-[s:M]->(c) RETURN r, s ORDER BY c.k";
  const std::string read = run(values);
  EXPECT_EQ(read.rfind("error", 0), std::string::npos) << read;
  EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + values), read);
}

// The block's rows drive the pattern: a row whose walk or hop finds nothing
// goes, carried nodes and relationships bind their ends of the pattern.
TEST_F(CapiStagedMixedWalks, RowsDriveThePattern) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [0, 6, 9] AS n MATCH (a:C {i: n})-[r:N*]->(b)-[s:M]->(c) RETURN n, c.k ORDER BY n, c.k",
       R"([[0,"x"],[0,"y"],[0,"z"]])"},
      {"MATCH (x:C) WHERE x.i IN [1, 4, 6] WITH x MATCH (x)-[:N*]->(b)-[s:M]->(c) RETURN x.i, c.k "
       "ORDER BY x.i, c.k",
       R"([[1,"x"],[1,"y"],[1,"z"],[4,"y"],[4,"z"]])"},
      {"MATCH ()-[s:M {w:1}]->() WITH s MATCH (a:C {i:3})-[:N*]->(b)-[s]->(c) RETURN b.i, c.k", R"([[5,"y"]])"},
      {"MATCH ()-[s:M {w:2}]->() WITH s MATCH (a:C {i:3})-[:N*]->(b)-[s]->(c) RETURN b.i", "[]"},
      {"UNWIND [2, 1] AS n MATCH (a:C {i:0})-[r:N*]->(b)-[s:M {w: n}]->(c) RETURN n, c.k", R"([[2,"x"],[1,"y"]])"},
      // OPTIONAL MATCH takes two walks too; a row without them stays.
      {"UNWIND [0, 6] AS n OPTIONAL MATCH (a:C {i: n})-[r:N*1..2]->(b)-[t:N*1..2]->(c) RETURN n, count(c)",
       "[[0,4],[6,0]]"},
      {"UNWIND [0] AS z MATCH p = (a:C {i:0})-[:N*]->(b)-[:M]->(c) RETURN length(p) ORDER BY length(p)",
       "[[3],[6],[6]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// Writes after the pattern see each of its rows once.
TEST_F(CapiStagedMixedWalks, WritesAfterThePattern) {
  EXPECT_EQ(run("MATCH (a:C {i:0})-[r:N*]->(b)-[s:M]->(c) SET c.x = b.i RETURN count(*)"), "[[3]]");
  EXPECT_EQ(run("MATCH (d:D) RETURN d.k, d.x ORDER BY d.k"), R"([["x",2],["y",5],["z",5]])");
  EXPECT_EQ(run("MATCH (a:C {i:3})-[r:N*0..2]->(b)-[s:M]->(c) CREATE (c)-[:SEEN {w: s.w}]->(a) "
                "RETURN count(*)"),
            "[[2]]");
  EXPECT_EQ(run("MATCH (d:D)-[t:SEEN]->(a) RETURN d.k, t.w, a.i ORDER BY d.k"), R"([["y",1,3],["z",3,3]])");
  // A write whose pattern finds nothing writes nothing.
  EXPECT_EQ(run("MATCH (a:C {i:6})-[r*]->(b)-[s:M]->(c) SET c.x = 0 RETURN count(*)"), "[[0]]");
  EXPECT_EQ(run("MATCH (d:D) WHERE d.x = 0 RETURN count(*)"), "[[0]]");
}

// A node or relationship variable equals the endpoint or element of a walk
// that is that node or relationship, on both roads.
TEST_F(CapiStagedMixedWalks, WalkElementsEqualTheirVariables) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE endNode(last(r)) = b RETURN b.i ORDER BY b.i", "[[1],[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE startNode(head(r)) = a RETURN b.i ORDER BY b.i", "[[1],[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE endNode(head(r)) = b RETURN b.i", "[[1]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE b <> endNode(head(r)) RETURN b.i ORDER BY b.i", "[[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE startNode(last(r)) = a OR endNode(r[1]) = b RETURN b.i ORDER BY b.i",
       "[[1],[2]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) MATCH (x)-[s:N]->(b) WHERE last(r) = s RETURN b.i, x.i ORDER BY b.i",
       "[[1,0],[2,1],[3,2]]"},
      // Carried nodes, whole or taken from a list.
      {"MATCH (a:C {i:1}) WITH collect(a) AS ns UNWIND ns AS x MATCH (b:C) WHERE b = x RETURN b.i", "[[1]]"},
      {"MATCH (a:C {i:1}) WITH collect(a) AS ns MATCH (b:C) WHERE b <> ns[0] AND b.i < 3 RETURN b.i ORDER BY b.i",
       "[[0],[2]]"},
      {"MATCH (a:C {i:1}) WITH a AS x MATCH (b:C)-[s:N]->(c) WHERE c = x OR s = x RETURN b.i", "[[0]]"},
      // Variables with variables and ids stay as they were.
      {"MATCH (a:C {i:0})-[r*0..3]->(b) WHERE b = a RETURN b.i", "[[0]]"},
      {"MATCH (a:C {i:0})-[s:N]->(b) WHERE b = endNode(s) AND startNode(s) = a RETURN b.i", "[[1]]"},
  };
  for (const auto& [tail, expected] : cases) {
    EXPECT_EQ(run(tail), expected) << tail;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + tail), expected) << tail;
  }
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE endNode(head(r)) = b RETURN x, b.i"),
            "[[1,1]]");
}

// Conditions over a walk's elements compare their ends with the pattern's
// nodes as nodes, not ids, in list predicates and comprehensions; a
// relationship is found in a walk by identity.
TEST_F(CapiStagedVarLength, WalkElementsCompareWithNodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE any(x IN r WHERE endNode(x) = b) RETURN b.i ORDER BY b.i",
       "[[1],[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE none(x IN r WHERE startNode(x) = b) RETURN b.i ORDER BY b.i",
       "[[1],[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE single(x IN r WHERE startNode(x) = a) AND "
       "all(x IN r WHERE endNode(x) <> a) RETURN b.i ORDER BY b.i",
       "[[1],[2],[3]]"},
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE size([x IN r WHERE endNode(x) = b]) = 1 AND size(r) = 2 RETURN b.i",
       "[[2]]"},
      {"MATCH (a:C {i:1})-[r:N*1..2]->(b) MATCH (x)-[s:N]->(y) WHERE s IN r RETURN b.i, x.i ORDER BY b.i, x.i",
       "[[2,1],[3,1],[3,2]]"},
      {"MATCH (a:C {i:0})-[r:N*1..2]->(b) RETURN b.i, [x IN r | endNode(x) = b], last(r) IN r, [x IN r | type(x)] "
       "ORDER BY b.i",
       R"([[1,[true],true,["N"]],[2,[false,true],true,["N","N"]]])"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + text), expected) << text;
  }
}

// all(), any(), none() and single() over a walk's relationships, with
// conditions that read each element's type and ends.
TEST_F(CapiStagedMixedWalks, ListPredicatesOverWalks) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:C {i:0})-[r*1..3]->(b) WHERE single(x IN r WHERE type(x) = 'M') RETURN b.k", R"([["x"]])"},
      {"MATCH (a:C {i:0})-[r*1..3]->(b) WHERE all(x IN r WHERE type(x) = 'N') AND size(r) = 3 RETURN b.i", "[[3]]"},
      {"MATCH (e:E)-[r*1..2]->(b) WHERE none(x IN r WHERE type(x) = 'N') RETURN b.i", "[[0]]"},
      {"MATCH (a:C {i:0})-[r*1..3]->(b) WHERE any(x IN r WHERE x.w > 1) RETURN b.k", R"([["x"]])"},
      {"MATCH (a:C {i:0})-[r*1..3]->(b) WHERE any(x IN r WHERE type(x) = 'M' AND startNode(x).i = 2) OR b.i = 1 "
       "RETURN b.i, b.k ORDER BY b.k",
       R"([[null,"x"],[1,null]])"},
      // A null element test leaves none() and all() null: no row.
      {"MATCH (a:C {i:0})-[r:N*1..3]->(b) WHERE none(x IN r WHERE x.w > 1) RETURN b.i", "[]"},
  };
  for (const auto& [tail, expected] : cases) {
    EXPECT_EQ(run(tail), expected) << tail;
    EXPECT_EQ(run(std::string("UNWIND [0] AS z ") + tail), expected) << tail;
  }
  EXPECT_EQ(run("WITH 1 AS y OPTIONAL MATCH (a:C {i:0})-[r*1..3]->(b) WHERE single(x IN r WHERE type(x) = 'M') "
                "RETURN y, b.k"),
            R"([[1,"x"]])");
  EXPECT_EQ(run("MATCH (a:C {i:0})-[r*1..3]->(b) WHERE any(x IN r WHERE type(x) = 'M') SET b.seen = true "
                "RETURN count(*)"),
            "[[1]]");
  EXPECT_EQ(run("MATCH (d {seen: true}) RETURN d.k"), R"([["x"]])");
  // labels() of a computed node, on both roads.
  const std::string labels = "MATCH (a:C {i:0})-[r*1..3]->(b) WHERE any(x IN r WHERE 'D' IN labels(endNode(x))) "
                             "RETURN b.k";
  EXPECT_EQ(run(labels), R"([["x"]])");
  EXPECT_EQ(run("UNWIND [0] AS z " + labels), R"([["x"]])");
}

}  // namespace

