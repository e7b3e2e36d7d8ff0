// Pattern predicates and pattern counts through the C functions: in WHERE,
// in RETURN, in the read of a MATCH and in a staged block; walks that start
// at a node of the pattern itself; hop bounds; relationship uniqueness.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

struct Case {
  const char* script;
  const char* expected;
};

class CapiPatternPredicates : public ScriptTest {
 protected:
  void create(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), 0) << script << ": " << take_error(err);
  }
  void check(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  }
};

TEST_F(CapiPatternPredicates, InWhere) {
  create("CREATE (:Person {name:'Ann'})-[:KNOWS]->(:Person {name:'Bob'}), (:Person {name:'Cid'})");
  const Case cases[] = {
      {"MATCH (n:Person) WHERE (n)-[:KNOWS]->() RETURN n.name", "Ann"},
      {"MATCH (n:Person) WHERE NOT (n)-[:KNOWS]-() RETURN n.name", "Cid"},
      {"MATCH (n:Person) WHERE (n)<-[:KNOWS]-(:Person {name: 'Ann'}) RETURN n.name", "Bob"},
      {"MATCH (n:Person) WHERE (n)-[:KNOWS*1..2]-() RETURN n.name ORDER BY n.name", "Ann|Bob"},
  };
  check(cases);
}

TEST_F(CapiPatternPredicates, ZeroHopWalk) {
  create("CREATE (:A:L {k:1}), (:A {k:2})-[:T]->(:M)");
  EXPECT_EQ(rows("MATCH (a:A) WHERE (a)-[*0..]->(:L) RETURN a.k"), "1");
  EXPECT_EQ(rows("MATCH (a:A) WHERE (a)-[*0..]->(:M) RETURN a.k"), "2");
}

// Ann -> Bob -> Cid, Ann -> Dan.
class CapiPatternCounts : public CapiPatternPredicates {
 protected:
  void SetUp() override {
    CapiPatternPredicates::SetUp();
    create(
        "CREATE (a:Person {name:'Ann'})-[:KNOWS]->(b:Person {name:'Bob'})-[:KNOWS]->(:Person {name:'Cid'}), "
        "(a)-[:KNOWS]->(:Person {name:'Dan'})");
  }
};

TEST_F(CapiPatternCounts, CountMatches) {
  const Case cases[] = {
      {"MATCH (n:Person) RETURN n.name, size([(n)-[:KNOWS]->(m) | m]) AS c ORDER BY n.name", "Ann,2|Bob,1|Cid,0|Dan,0"},
      {"MATCH (n:Person) RETURN n.name, size([(n)-[:KNOWS]-() | 1]) > 1 AS b ORDER BY n.name",
       "Ann,true|Bob,true|Cid,false|Dan,false"},
      // A walk counts the distinct nodes it reaches.
      {"MATCH (n:Person {name: 'Ann'}) RETURN size([(n)-[:KNOWS*1..2]->(m) | m]) AS c", "3"},
      // Walks from a node of the pattern itself: every (x, y) pair once.
      {"MATCH (n:Person {name: 'Ann'}) RETURN size([(x:Person)-[:KNOWS*1..2]->(y) | y]) AS c", "4"},
      {"MATCH (n:Person) WHERE (n)-[:KNOWS]->()-[:KNOWS*1..]->({name: 'Cid'}) RETURN n.name", "Ann"},
      {"MATCH (n:Person) WHERE (n)-[:KNOWS]->()-[:KNOWS*0..]->({name: 'Cid'}) RETURN n.name ORDER BY n.name",
       "Ann|Bob"},
      // The hops of one pattern are distinct relationships: Bob-Ann-Bob is no
      // match, nor is a walk from Ann back over Ann-Bob.
      {"MATCH (n:Person {name: 'Bob'}) RETURN size([(n)-[:KNOWS]-()-[:KNOWS]-(m) | m]) AS c", "1"},
      {"MATCH (n:Person {name: 'Bob'}) RETURN size([(n)<-[:KNOWS]-(x)-[:KNOWS*1..2]->(y) | y]) AS c", "1"},
      {"MATCH (n:Person {name: 'Cid'}) WHERE (n)<-[:KNOWS]-()-[:KNOWS*1..2]->() RETURN n.name", ""},
  };
  check(cases);
}

// A pattern count compared in WHERE, alone and under AND, OR and NOT.
TEST_F(CapiPatternCounts, ComparedInWhere) {
  const Case cases[] = {
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS]->(b) | b]) > 1 RETURN n.name", "Ann"},
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS]->(b) | b]) = 0 RETURN n.name ORDER BY n.name", "Cid|Dan"},
      {"MATCH (n:Person) WHERE n.name <> 'Ann' AND size([(n)-[:KNOWS]->(b) | b]) = 1 RETURN n.name", "Bob"},
      {"MATCH (n:Person) WHERE n.name = 'Cid' OR size([(n)-[:KNOWS]->(b) | b]) > 1 RETURN n.name ORDER BY n.name",
       "Ann|Cid"},
      {"MATCH (n:Person) WHERE NOT size([(n)-[:KNOWS]->(b) | b]) = 0 RETURN n.name ORDER BY n.name", "Ann|Bob"},
      {"MATCH (n:Person) WHERE size([(n)<-[:KNOWS]-() | 1]) = 1 RETURN n.name ORDER BY n.name", "Bob|Cid|Dan"},
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS*1..2]->(m) | m]) >= 3 RETURN n.name", "Ann"},
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS]->() | 1]) > size([(n)<-[:KNOWS]-() | 1]) RETURN n.name", "Ann"},
      {"MATCH (a:Person)-[:KNOWS]->(b) WHERE size([(b)-[:KNOWS]->() | 1]) = 0 RETURN a.name, b.name ORDER BY b.name",
       "Bob,Cid|Ann,Dan"},
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS]->(m:Person {name: 'Cid'}) | m]) = 1 RETURN n.name", "Bob"},
      {"MATCH (n:Person) WHERE size([(x:Person)-[:KNOWS]->(y) | y]) = 3 RETURN count(*) AS c", "4"},
      // The WHERE inside the pattern takes the string tests.
      {"MATCH (n:Person) WHERE size([(n)-[:KNOWS]->(m) WHERE m.name STARTS WITH 'C' | m]) = 1 RETURN n.name",
       "Bob"},
  };
  check(cases);
}

// The WHERE of a pattern reads outer and inner properties through any
// function.
TEST_F(CapiPatternCounts, FunctionsInThePatternWhere) {
  const Case cases[] = {
      {"MATCH (n:Person) WHERE EXISTS { (n)-[:KNOWS]->(m) WHERE size(m.name) = size(n.name) } "
       "RETURN n.name ORDER BY n.name",
       "Ann|Bob"},
      {"MATCH (n:Person) WHERE EXISTS { (n)-[:KNOWS]->(m) WHERE toLower(m.name) = 'cid' } RETURN n.name", "Bob"},
      {"MATCH (n:Person) WHERE EXISTS { (n)-[:KNOWS]->(m) WHERE size(m.name) = size(head([n.name, 'x'])) } "
       "RETURN n.name ORDER BY n.name",
       "Ann|Bob"},
  };
  check(cases);
}

TEST_F(CapiPatternCounts, InAStagedBlock) {
  EXPECT_EQ(rows("CREATE (x:Person {name: 'Eve'})-[:KNOWS]->(:Person {name: 'Fay'}) "
                 "RETURN x.name, size([(x)-[:KNOWS]->() | 1]) AS c"),
            "Eve,1");
}

// A walk stops at 64 hops: a longer bound is refused before anything runs,
// never answered from a cut walk.
TEST_F(CapiPatternCounts, BoundsAbove64AreRefused) {
  const auto header = [](const std::string& out) { return out.substr(0, out.find('\n')); };
  const std::string refused = "error: Error: variable-length relationship bound above 64 is not supported";
  EXPECT_EQ(header(rows("MATCH (a) WHERE (a)-[*1..100]->() RETURN a")), refused);
  EXPECT_EQ(header(rows("MATCH (a) WHERE (a)-[*65]->() RETURN a")), refused);
  EXPECT_EQ(header(rows("MATCH (a) RETURN size([(a)-[*70..]->(b) | b]) AS c")), refused);
  EXPECT_EQ(header(rows("MATCH (a) WHERE size([(a)-[*1..100]->(b) | b]) > 0 RETURN a")), refused);
  EXPECT_EQ(rows("MATCH (a:Person {name: 'Ann'}) WHERE (a)-[*1..64]->() RETURN a.name"), "Ann");
}

}  // namespace
