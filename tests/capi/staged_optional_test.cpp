// OPTIONAL MATCH on the staged road: every outer row survives, with the
// part's bindings or NULL; variable-length parts walk from their bound end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStagedOptional : public ScriptTest {
 protected:
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  void create(const std::string& text) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, text.c_str(), &err), 0) << text << ": " << take_error(err);
  }

  // (:C {i:0})-[:N]->(:C {i:1}) ... -[:N]->(:C {i:last}), one CREATE.
  void chain(int last) {
    std::string text = "CREATE (:C {i:0})";
    for (int i = 1; i <= last; ++i) text += "-[:N]->(:C {i:" + std::to_string(i) + "})";
    create(text);
  }
};

TEST_F(CapiStagedOptional, OuterRowsKeepNullWithoutAMatch) {
  create("CREATE (:P {name:'a'})-[:R]->(:Q {x:5}), (:P {name:'b'})-[:S]->(:Q {x:7})");
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1, 2] AS x OPTIONAL MATCH (n:Missing) RETURN x, n", "[[1,null],[2,null]]"},
      {"OPTIONAL MATCH (n:Missing) RETURN n.name", "[[null]]"},
      // A part sharing no variable pairs every outer row with every binding,
      // and rows keep the outer order.
      {"UNWIND [2, 1] AS x OPTIONAL MATCH (p:P) RETURN x, p.name ORDER BY x DESC, p.name",
       R"([[2,"a"],[2,"b"],[1,"a"],[1,"b"]])"},
      {"WITH 1 AS x OPTIONAL MATCH (p:P)-[:R]->(q) RETURN x, p.name, q.x", R"([[1,"a",5]])"},
      {"WITH 1 AS x OPTIONAL MATCH (p:P)<-[:R]-(q) RETURN x, p, q", "[[1,null,null]]"},
      {"WITH 1 AS x OPTIONAL MATCH (q:Q)<--(p {name:'b'}) RETURN q.x", "[[7]]"},
      {"WITH 1 AS x OPTIONAL MATCH (q:Q)-[:R|S]-(p) RETURN q.x ORDER BY q.x", "[[5],[7]]"},
      {"WITH 1 AS x OPTIONAL MATCH (p:P)-[:Nope]->(q) RETURN x, q", "[[1,null]]"},
      {"WITH 1 AS x OPTIONAL MATCH (p:P {name:'zz'}) RETURN x, p", "[[1,null]]"},
      {"UNWIND [1, 2] AS x OPTIONAL MATCH (q:Q {x: 7}) RETURN x, q.x", "[[1,7],[2,7]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedOptional, CarriedNodesCorrelate) {
  // Each carried node keeps its own bindings; a WHERE that no binding passes
  // keeps the row with NULL.
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1, 2] AS i CREATE (a:A {i:i})-[:R]->(:B {x: i * 10}) WITH a "
       "OPTIONAL MATCH (a)-[:R]->(b:B) WHERE b.x > 10 RETURN a.i, b.x ORDER BY a.i",
       "[[1,null],[2,20]]"},
      {"UNWIND [1, 2] AS i CREATE (a:A2 {i:i})-[:R]->(:B {x: i * 10}) WITH a "
       "OPTIONAL MATCH (a)-[:R]->(b:B) WHERE b.x > 100 RETURN a.i, b ORDER BY a.i",
       "[[1,null],[2,null]]"},
      {"UNWIND [1, 2] AS i CREATE (a:A3 {i:i}) WITH a OPTIONAL MATCH (a)-->(b) RETURN a.i, b", "[[1,null],[2,null]]"},
      // A self-loop reached from a bound endpoint, undirected: one row.
      {"CREATE (a:L {k:1})-[:T]->(a) WITH a OPTIONAL MATCH (a)-[r:T]-(b) RETURN count(r), count(b)", "[[1,1]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedOptional, FiltersReadTheOuterRow) {
  create("CREATE (:P {name:'a', k: 1})-[:R]->(:Q {x:5}), (:P {name:'b', k: 2})");
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND ['a', 'zz'] AS nm OPTIONAL MATCH (p:P {name: nm}) RETURN nm, p.name", R"([["a","a"],["zz",null]])"},
      {"UNWIND [{n: 'b'}, {n: 'a'}] AS r OPTIONAL MATCH (p:P {name: r.n})-->(q) RETURN p.name, q.x",
       R"([[null,null],["a",5]])"},
      {"UNWIND [1, 2] AS v OPTIONAL MATCH (p:P) WHERE p.k > v RETURN v, p.name", R"([[1,"b"],[2,null]])"},
      // Cypher comparisons: a text is never greater than a number, = null never holds.
      {"UNWIND ['x', null] AS v OPTIONAL MATCH (p:P) WHERE p.k < v RETURN v, p", R"([["x",null],[null,null]])"},
      {"WITH 1 AS x OPTIONAL MATCH (p:P) WHERE p.name = null RETURN x, p", "[[1,null]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// The part's WHERE reads nodes bound before the part that its pattern does
// not name; the same rows on every road.
TEST_F(CapiStagedOptional, WhereReadsNodesBoundBefore) {
  create("CREATE (:P {name:'a', k: 1})-[:R]->(:Q {x:5}), (:P {name:'b', k: 2})-[:R]->(:Q {x:7}), (:L {lim: 6})");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (l:L), (p:P) OPTIONAL MATCH (p)-->(q) WHERE q.x < l.lim RETURN p.name, q.x ORDER BY p.name",
       R"([["a",5],["b",null]])"},
      {"MATCH (l:L), (p:P) OPTIONAL MATCH (p)-->(q) WHERE NOT l IN [q] AND q.x > l.lim RETURN p.name, q.x "
       "ORDER BY p.name",
       R"([["a",null],["b",7]])"},
      {"MATCH (l:L) WITH l MATCH (p:P) OPTIONAL MATCH (p)-->(q) WHERE q.x < l.lim RETURN p.name, q.x ORDER BY p.name",
       R"([["a",5],["b",null]])"},
      {"MATCH (l:L), (p:P), (o:P) WHERE o <> p OPTIONAL MATCH (p)-->(q) WHERE q.x < l.lim AND o.k = 2 "
       "RETURN p.name, q.x ORDER BY p.name",
       R"([["a",5],["b",null]])"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string read(text);
    const std::size_t ret = read.rfind(" RETURN ");
    const std::string roads[] = {read, "UNWIND [0] AS z " + read, "WITH 1 AS z " + read,
                                 read.substr(0, ret) + " SET p.seen = true" + read.substr(ret)};
    for (const std::string& road : roads) EXPECT_EQ(run(road), expected) << road;
  }
}

// Every WHERE form is tested in full on the part's rows: OR, NOT, label
// tests, text tests against row values, properties against properties and
// pattern predicates; a NULL answer keeps the outer row with NULL.
TEST_F(CapiStagedOptional, WhereFormsOfThePart) {
  create("CREATE (:P {name:'ab', k: 1})-[:R {w: 1}]->(:Q:T {x: 5, name: 'a'}),"
         " (:P {name:'b', k: 5})-[:R {w: 7}]->(:Q {x: 5, name: 'c'})");
  const std::string head = "UNWIND [0] AS z MATCH (p:P) OPTIONAL MATCH (p)-[r:R]->(q) WHERE ";
  const std::string tail = " RETURN p.name, q.name ORDER BY p.name";
  const std::pair<const char*, const char*> cases[] = {
      {"q.x > 100 OR q.name = 'c'", R"([["ab",null],["b","c"]])"},
      {"q:T", R"([["ab","a"],["b",null]])"},
      {"NOT q:T", R"([["ab",null],["b","c"]])"},
      {"q:Missing OR r.w = 7", R"([["ab",null],["b","c"]])"},
      {"p.name STARTS WITH q.name", R"([["ab","a"],["b",null]])"},
      {"q.x = p.k", R"([["ab",null],["b","c"]])"},
      {"r.w < p.k OR r.w > q.x", R"([["ab",null],["b","c"]])"},
      // NOT of a NULL comparison is NULL: no row passes.
      {"NOT (q.missing = 1)", R"([["ab",null],["b",null]])"},
      {"q.missing = 1 OR q.x = 5", R"([["ab","a"],["b","c"]])"},
      {"(q)<-[:R]-(:P) AND q.x = 5 AND r.w > 1", R"([["ab",null],["b","c"]])"},
      // Two relationships of one pattern predicate differ: the R into q is not also the R into :T.
      {"(q)<-[:R]-(:P)-[:R]->(:T)", R"([["ab",null],["b",null]])"},
      {"q.name IN [z, 'a']", R"([["ab","a"],["b",null]])"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(run(head + where + tail), expected) << where;
  // A text test against a value of the row, with _ and % as plain characters.
  EXPECT_EQ(run("UNWIND ['a', 'c', '_', 'z'] AS s OPTIONAL MATCH (q:Q) WHERE q.name STARTS WITH s "
                "RETURN s, q.name"),
            R"([["a","a"],["c","c"],["_",null],["z",null]])");
}

// CREATE connects the node an OPTIONAL MATCH bound; a row where it bound
// nothing fails the statement and leaves nothing written.
TEST_F(CapiStagedOptional, CreateConnectsOptionalNodes) {
  create("CREATE (:P {name:'a'})-[:K]->(:Q), (:P {name:'b'})");
  create("MATCH (a:P {name:'a'}) OPTIONAL MATCH (a)-[:K]->(b) CREATE (a)-[:X]->(b)");
  EXPECT_EQ(run("MATCH (a:P {name:'a'}) OPTIONAL MATCH (a)-[:K]->(b) CREATE (b)-[r:Y {w: 1}]->(a) RETURN type(r)"),
            R"([["Y"]])");
  EXPECT_EQ(run("MATCH (p:P)-[r]-(q:Q) RETURN p.name, type(r) ORDER BY type(r)"),
            R"([["a","K"],["a","X"],["a","Y"]])");
  for (const char* text : {"MATCH (a:P {name:'b'}) OPTIONAL MATCH (a)-[:K]->(b) CREATE (a)-[:X]->(b)",
                           "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) CREATE (a)-[:X]->(b)"}) {
    const std::string failed = run(text);
    EXPECT_NE(failed.find("Failed to create relationship: its start or end node is null or does not exist"),
              std::string::npos)
        << text << failed;
  }
  EXPECT_EQ(run("MATCH ()-[r]->() RETURN count(r)"), "[[3]]");
  EXPECT_EQ(run("MATCH (n) RETURN count(n)"), "[[3]]");
}

TEST_F(CapiStagedOptional, RelationshipsOfOnePatternDiffer) {
  // (a)-[r1]-(b)-[r2]-(c) never binds r1 and r2 to one relationship.
  EXPECT_EQ(run("CREATE (a:U {n:1})-[:T]->(b:U {n:2}) WITH a OPTIONAL MATCH (a)-[r1]-(b)-[r2]-(c) RETURN a.n, c"),
            "[[1,null]]");
}

TEST_F(CapiStagedOptional, VariableLength) {
  chain(7);
  const std::pair<const char*, const char*> cases[] = {
      // Past five hops: never cut.
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*1..7]->(b) RETURN count(b)", "[[7]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*2..]->(b) RETURN min(b.i), max(b.i), count(b)", "[[2,7,6]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*0..2]->(b) RETURN b.i ORDER BY b.i", "[[0],[1],[2]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*6..7]->(b) RETURN b.i ORDER BY b.i", "[[6],[7]]"},
      // Bound at the far end only: walked backwards, same bindings.
      {"WITH 1 AS x OPTIONAL MATCH (a)-[:N*1..3]->(b:C {i:7}) RETURN a.i ORDER BY a.i", "[[4],[5],[6]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:3})-[:N*2]-(b) RETURN b.i ORDER BY b.i", "[[1],[5]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:7})-[:N*]->(b) RETURN x, b", "[[1,null]]"},
      {"WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:Other*]->(b) RETURN x, b", "[[1,null]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedOptional, WalksStopAtCyclesAndAtTheGuard) {
  create("CREATE (a:Y {i:0})-[:N]->(b:Y {i:1})-[:N]->(a)");
  // Each relationship once per walk: the cycle ends the walk.
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:Y {i:0})-[:N*]->(b) RETURN b.i ORDER BY b.i"), "[[0],[1]]");
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:Y {i:0})-[:N*]-(b) RETURN count(b)"), "[[4]]");
  chain(70);
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*]->(b) RETURN count(b), max(b.i)"),
            "error: variable-length pattern longer than 64 hops: give an upper bound of at most 64");
  EXPECT_EQ(run("WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*..64]->(b) RETURN count(b), max(b.i)"), "[[64,64]]");
  const std::string refused = run("WITH 1 AS x OPTIONAL MATCH (a:C {i:0})-[:N*1..100]->(b) RETURN count(b)");
  EXPECT_EQ(refused.substr(0, refused.find('\n')), "error: Error: variable-length relationship bound above 64 is not supported");
}

// The part's WHERE reads nodes and relationships bound before it that its
// pattern does not name, and the pattern need not reach them: the parts it
// does not reach range over their candidates.
TEST_F(CapiStagedOptional, WhereReadsEarlierVariablesOfAnUnreachedPart) {
  create("CREATE (a:A {k: 1})-[:T {w: 1}]->(b:B {k: 2})-[:T {w: 2}]->(:C {k: 3})");
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:A) OPTIONAL MATCH (c:C) WHERE a.k < c.k RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (c:C) WHERE a.k = 1 RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (c:C) WHERE labels(a) = ['A'] RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (c) WHERE c.k = a.k + 2 RETURN c.k", "[[3]]"},
      {"MATCH (a:A) WITH a OPTIONAL MATCH (c:C) WHERE a.k < c.k RETURN c.k", "[[3]]"},
      {"MATCH (n) OPTIONAL MATCH (c:C) WHERE n.k < c.k RETURN n.k, c.k ORDER BY n.k", "[[1,3],[2,3],[3,null]]"},
      {"MATCH (n) OPTIONAL MATCH (c) WHERE n.k < c.k RETURN n.k, count(c) ORDER BY n.k", "[[1,2],[2,1],[3,0]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x), (c:C) RETURN x.k, c.k", "[[2,3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (b:B)-->(c) WHERE c.k > a.k RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (x)-[*]->(c:C) WHERE x.k > a.k RETURN x.k, c.k", "[[2,3]]"},
      {"WITH 1 AS x OPTIONAL MATCH (n), (a)-[:R]->(b) RETURN n", "[[null]]"},
      // Relationships bound before.
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (b)-[s:T]->(c) WHERE s.w > r.w RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (b)-[s:T]->(c) WHERE s.w < r.w RETURN c.k", "[[null]]"},
      {"MATCH (a:A)-[r:T]->(b) WITH r, b OPTIONAL MATCH (b)-[s:T]->(c) WHERE s.w > r.w RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (b)-[s]->(c) WHERE type(r) = type(s) RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE c.k = r.w + 2 RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE r.w IN [1] RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE r.w IN [2] RETURN c.k", "[[null]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE id(r) >= 0 RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE startNode(r) = a RETURN c.k", "[[3]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE startNode(r) = b RETURN c.k", "[[null]]"},
      {"MATCH (a:A)-[r:T]->(b) OPTIONAL MATCH (c:C) WHERE r IS NOT NULL RETURN c.k", "[[3]]"},
      {"MATCH ()-[r:T]->() OPTIONAL MATCH (c:C) WHERE r.w = 1 RETURN r.w, count(c) ORDER BY r.w", "[[1,1],[2,0]]"},
      // A relationship an earlier part left NULL, read by the WHERE alone,
      // lets the part match; a node named by the pattern does not.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[r]->(:Zz) OPTIONAL MATCH (c:C) WHERE r IS NULL RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:Zz) OPTIONAL MATCH (x), (c:C) RETURN c.k", "[[null]]"},
      // A node left NULL and read by the WHERE alone is NULL there.
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:Zz) OPTIONAL MATCH (c:C) WHERE x IS NULL RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:Zz) OPTIONAL MATCH (c:C) WHERE x.k IS NULL RETURN c.k", "[[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:Zz) OPTIONAL MATCH (c:C) WHERE x IS NOT NULL RETURN c.k", "[[null]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:B) OPTIONAL MATCH (c:C) WHERE x IS NULL RETURN c.k", "[[null]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(x:B) OPTIONAL MATCH (c:C) WHERE x.k = 2 RETURN c.k", "[[3]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

// Relationship lists of variable-length relationships and named paths bound
// before a WHERE of the binding stage: read by a later OPTIONAL MATCH part's
// WHERE, and paths with variable-length parts read by nodes() and
// relationships() in a statement that writes or in the part's own WHERE. A
// walk or path an earlier part left NULL is NULL there.
TEST_F(CapiStagedOptional, WhereReadsWalksAndPathsBoundBefore) {
  create("CREATE (a:A {k:1})-[:T]->(b:B)-[:T]->(c:C {k:2}), (:C {k:3})");
  const std::pair<const char*, const char*> cases[] = {
      // A MATCH's relationship list, one row per walk (a->b, a->b->c).
      {"MATCH (a:A)-[rs*]->(c) OPTIONAL MATCH (x:C) WHERE size(rs) = 2 RETURN c.k, x.k ORDER BY c.k, x.k",
       "[[2,2],[2,3],[null,null]]"},
      {"MATCH (a:A)-[rs*]->(c) OPTIONAL MATCH (x:C) WHERE type(rs[0]) = 'T' AND x.k > size(rs) "
       "RETURN c.k, x.k ORDER BY c.k, x.k",
       "[[2,3],[null,2],[null,3]]"},
      {"MATCH (a:A)-[rs*]->(c) OPTIONAL MATCH (x:C) WHERE last(rs) = rs[0] RETURN c.k, x.k ORDER BY c.k, x.k",
       "[[2,null],[null,2],[null,3]]"},
      {"MATCH (a:A)-[rs*]->(c) OPTIONAL MATCH (x:C) WHERE type(last(rs)) = 'U' RETURN c.k, x.k ORDER BY c.k",
       "[[2,null],[null,null]]"},
      {"MATCH (s)-[rs*]->(c:C) OPTIONAL MATCH (x:C) WHERE size(rs) = x.k RETURN s.k, x.k ORDER BY s.k",
       "[[1,2],[null,null]]"},
      // One an earlier part bound, and one it left NULL.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[rs*2]->(c) OPTIONAL MATCH (x:C) WHERE size(rs) = 2 AND x <> c "
       "RETURN c.k, x.k",
       "[[2,3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-[rs*3]->(c) OPTIONAL MATCH (x:C) WHERE rs IS NULL RETURN c.k, x.k ORDER BY x.k",
       "[[null,2],[null,3]]"},
      {"MATCH (a:A) OPTIONAL MATCH (a)-[rs*3]->(c) OPTIONAL MATCH (x:C) WHERE size(rs) = 0 RETURN c.k, x.k",
       "[[null,null]]"},
      // A MATCH's named path: one walk, a single relationship then a walk of
      // zero or one hop, and no walk.
      {"MATCH p=(a:A)-[*]->(c) OPTIONAL MATCH (c)-->(d) WHERE size(nodes(p)) = 2 RETURN c.k, d.k ORDER BY c.k",
       "[[2,null],[null,2]]"},
      {"MATCH p=(a:A)-[*]->(c) OPTIONAL MATCH (c)-->(d) WHERE nodes(p)[1] = c RETURN c.k, d.k ORDER BY c.k",
       "[[2,null],[null,2]]"},
      {"MATCH p=(a:A)-[*]->(c) OPTIONAL MATCH (x:C) WHERE length(p) = x.k RETURN c.k, x.k ORDER BY c.k",
       "[[2,2],[null,null]]"},
      {"MATCH p=(a:A)-[*]->(c) OPTIONAL MATCH (c)-->(d) WHERE all(r IN relationships(p) WHERE type(r) = 'T') "
       "AND size(relationships(p)) = 1 RETURN c.k, d.k ORDER BY c.k",
       "[[2,null],[null,2]]"},
      {"MATCH p=(a:A)-->()-[*0..1]->(c) OPTIONAL MATCH (x:C) WHERE size(nodes(p)) = x.k RETURN c.k, x.k ORDER BY c.k",
       "[[2,3],[null,2]]"},
      {"MATCH p=(a:A)-->()-[*0..1]->(c) OPTIONAL MATCH (x:C) WHERE size(relationships(p)) + 1 = x.k "
       "AND length(p) = size(relationships(p)) RETURN c.k, x.k ORDER BY c.k",
       "[[2,3],[null,2]]"},
      {"MATCH p=(a:A)-->(b) OPTIONAL MATCH (x:C) WHERE length(p) = 1 AND nodes(p)[1] = b AND x.k > 2 RETURN x.k",
       "[[3]]"},
      // A path an earlier part bound, and one it left NULL.
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-[*2]->(c) OPTIONAL MATCH (x:C) WHERE length(p) = 2 AND x <> c "
       "AND last(nodes(p)) = c RETURN c.k, x.k",
       "[[2,3]]"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-->(b) OPTIONAL MATCH (x:C) WHERE nodes(p) = [a, b] RETURN x.k ORDER BY x.k",
       "[[2],[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-[*3]->() OPTIONAL MATCH (x:C) WHERE nodes(p) IS NULL "
       "AND relationships(p) IS NULL AND length(p) IS NULL RETURN x.k ORDER BY x.k",
       "[[2],[3]]"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-->(:Zz) OPTIONAL MATCH (x:C) WHERE length(p) IS NULL RETURN x.k ORDER BY x.k",
       "[[2],[3]]"},
      // A part's own path, beside a path of the MATCH.
      {"MATCH p=(a:A)-->(b) OPTIONAL MATCH q=(b)-->(c) WHERE length(q) = 1 AND size(nodes(q)) = 2 "
       "RETURN c.k, length(p)",
       "[[2,1]]"},
      // nodes() and relationships() of paths with walks in the binding stage.
      {"MATCH p=(a:A)-[*]->(c:C) WHERE size(nodes(p)) = 3 SET c.x = 1 RETURN c.k", "[[2]]"},
      {"MATCH p=(a:A)-[*]->(c) WHERE all(n IN nodes(p) WHERE n.k IS NULL OR n.k < 2) SET c.y = 1 RETURN count(*)",
       "[[1]]"},
      {"MATCH p=(c:C)<-[*]-(a:A) WHERE [n IN nodes(p) | coalesce(n.k, 0)] = [2, 0, 1] SET c.w = 1 RETURN c.k",
       "[[2]]"},
      {"MATCH p=(a:A)-[*]-(c:C) WHERE [n IN nodes(p) | coalesce(n.k, 0)] = [1, 0, 2] SET c.w = 1 RETURN c.k",
       "[[2]]"},
      {"MATCH p=(a:A)-[r]->()-[*]->(c) WHERE size(relationships(p)) = 2 AND relationships(p)[0] = r "
       "SET c.z = 1 RETURN c.k",
       "[[2]]"},
      {"MATCH p=(s)-[*]->(c:C) WHERE nodes(p)[0] = s AND size(nodes(p)) = 2 SET s.seen = 1 RETURN labels(s)",
       R"([[["B"]]])"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-[*]->(c:C) WHERE size(nodes(p)) = 3 RETURN c.k", "[[2]]"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-[*]->(c:C) WHERE size(nodes(p)) = 2 RETURN c.k", "[[null]]"},
      {"MATCH (a:A) OPTIONAL MATCH p=(a)-[*]->(c) WHERE nodes(p)[2] = c RETURN c.k", "[[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStagedOptional, RefusedShapes) {
  const std::string exists = run(
      "UNWIND [1] AS i CREATE (a:A {name:'a1'}) WITH a OPTIONAL MATCH (a)-[:R]->(b:B) "
      "WHERE EXISTS { MATCH (b)-->(c) RETURN c } RETURN a.name");
  // Refused at start: the CREATE before it does not run.
  EXPECT_NE(exists.find("EXISTS { ... RETURN ... } in this position is not supported"), std::string::npos) << exists;
  EXPECT_EQ(run("MATCH (a:A) RETURN count(a)"), "[[0]]");
}

}  // namespace
