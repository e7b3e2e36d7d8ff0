// Variable-length walks without an upper bound through the C functions: a
// walk that ends within 64 hops answers, one that could take a 65th
// relationship fails the statement on every road (reads, OPTIONAL MATCH,
// pattern predicates and counts, writes), and a failed write leaves nothing.
// Pattern counts count paths.
#include <gtest/gtest.h>

#include <string>

#include "capi/script_results.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

constexpr const char* kTooLong =
    "error: variable-length pattern longer than 64 hops: give an upper bound of at most 64";

class CapiWalkHopLimit : public ScriptTest {
 protected:
  void run_ok(const std::string& script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script.c_str(), &err), 0) << script << ": " << take_error(err);
  }

  // A chain of `n` nodes (label, i: 0 .. n-1) joined by :N relationships.
  void chain(const std::string& label, int n) {
    run_ok("UNWIND range(0, " + std::to_string(n - 1) + ") AS i CREATE (:" + label + " {i: i})");
    run_ok("MATCH (a:" + label + "), (b:" + label + ") WHERE b.i = a.i + 1 CREATE (a)-[:N]->(b)");
  }

  // `script` with each @ replaced by `label`.
  static std::string on(std::string script, const std::string& label) {
    for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at + label.size())) {
      script.replace(at, 1, label);
    }
    return script;
  }
};

// Each script over a chain of 60 nodes (59 hops from its start) and one of
// 70 (69 hops): the first answers, the second is refused.
TEST_F(CapiWalkHopLimit, EveryRoadRefusesAWalkPast64Hops) {
  chain("Sixty", 60);
  chain("Seventy", 70);
  const struct {
    const char* script;  // @: the chain's label
    const char* sixty;
  } cases[] = {
      {"MATCH (a:@ {i: 0})-[:N*]->(b) RETURN count(*)", "59"},
      {"MATCH (a:@ {i: 0})-[:N*2..]->(b) RETURN count(*), max(b.i)", "58,59"},
      {"MATCH p = (a:@ {i: 0})-[:N*]->(b) RETURN max(length(p))", "59"},
      {"MATCH (a:@)-[*]-(b:@ {i: 0}) RETURN count(*)", "59"},
      {"OPTIONAL MATCH (a:@ {i: 0})-[:N*]->(b:@ {i: 59}) RETURN b.i", "59"},
      {"WITH 1 AS x OPTIONAL MATCH (a:@ {i: 0})-[:N*]->(b) RETURN count(b)", "59"},
      {"MATCH (a:@ {i: 0}) WHERE (a)-[:N*]->(:@ {i: 69}) RETURN count(a)", "0"},
      {"MATCH (a:@ {i: 0}) WHERE EXISTS { (a)-[:N*]->(:@ {i: 69}) } RETURN count(a)", "0"},
      {"MATCH (a:@ {i: 0}) RETURN size([(a)-[:N*]->(b) | b.i])", "59"},
      {"MATCH (a:@ {i: 0})-[:N*]->(b) SET b.seen = true RETURN count(*)", "59"},
      {"MATCH (a:@ {i: 0})-[:N*]->(b) CREATE (b)-[:M]->(:Seen) RETURN count(*)", "59"},
      {"MATCH (a:@ {i: 0})-[:N*]->(b) MERGE (b)-[:M]->(:Seen {k: 1}) RETURN count(*)", "59"},
      {"MATCH (a:@ {i: 0}) WITH size([(a)-[:N*]->(b) | b]) AS n CREATE (:Seen {n: n}) RETURN n", "59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows(on(c.script, "Sixty").c_str()), c.sixty) << c.script;
    EXPECT_EQ(rows(on(c.script, "Seventy").c_str()), kTooLong) << c.script;
  }
  // The refused writes left nothing; a bound of at most 64 still answers, and
  // so does a test whose walk finds what it asks for within 64 hops.
  EXPECT_EQ(rows("MATCH (n:Seventy) WHERE n.seen RETURN count(*)"), "0");
  EXPECT_EQ(rows("MATCH (s:Seen)<-[:M]-(n:Seventy) RETURN count(*)"), "0");
  EXPECT_EQ(rows("MATCH (s:Seen) WHERE s.n IS NOT NULL RETURN collect(s.n)"), "[59]");
  EXPECT_EQ(rows("MATCH (a:Seventy {i: 0}) WHERE (a)-[:N*]->(:Seventy {i: 59}) RETURN a.i"), "0");
  EXPECT_EQ(rows("MATCH (a:Seventy {i: 0})-[:N*1..64]->(b) RETURN count(*), max(b.i)"), "64,64");
  EXPECT_EQ(rows("MATCH (a:Seventy {i: 5})-[:N*]->(b) RETURN count(*)"), "64");
}

// A walk that cannot go on without a relationship it has used ends, however
// many nodes it passed twice; a ring of 65 relationships has a 65th hop.
TEST_F(CapiWalkHopLimit, CyclesEndTheWalk) {
  chain("Small", 3);
  run_ok("MATCH (a:Small {i: 2}), (b:Small {i: 0}) CREATE (a)-[:N]->(b)");
  EXPECT_EQ(rows("MATCH (a:Small {i: 0})-[:N*]-(b) RETURN count(*)"), "6");
  chain("Ring", 65);
  run_ok("MATCH (a:Ring {i: 64}), (b:Ring {i: 0}) CREATE (a)-[:N]->(b)");
  EXPECT_EQ(rows("MATCH (a:Ring {i: 0})-[:N*]->(b) RETURN count(*)"), kTooLong);
  EXPECT_EQ(rows("MATCH (a:Ring {i: 0})-[:N*..64]->(b) RETURN count(*)"), "64");
}

// A count of a pattern with a variable-length relationship counts paths, as
// it does for fixed hops: two routes to one City are two.
TEST_F(CapiWalkHopLimit, PatternCountsCountPaths) {
  run_ok("CREATE (a:P)-[:R]->(:X)-[:R]->(c:City), (a)-[:R]->(:Y)-[:R]->(c)");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:P) RETURN size([(a)-[*1..2]-(m:City) | m])", "2"},
      {"MATCH (a:P) RETURN size([(a)-[:R*]->(m:City) | m])", "2"},
      {"MATCH (a:P) RETURN size([(a)-[]->()-[]->(m:City) | m])", "2"},
      {"MATCH (a:P) WHERE size([(a)-[*1..2]-(m:City) | m]) = 2 RETURN count(a)", "1"},
      {"MATCH (a:P) CREATE (a)-[:S]->(:Z) RETURN size([(a)-[:R*1..2]->(m:City) | m])", "2"},
      {"MATCH (a:P) WHERE (a)-[*1..2]-(:City) RETURN count(a)", "1"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(rows(script), expected) << script;
}

}  // namespace
