// Named paths in blocks that write: each path's elements are kept per bound
// row, so DELETE p removes exactly the path's nodes and relationships and the
// block's projection reads the path, whether the path has a fixed length or
// runs over a variable-length relationship, either way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
      // The WITH's WHERE reads the paths it carries.
      {"", "MATCH p = ({name: 'a'})-[:R*1..2]->() WITH p WHERE length(p) = 1 RETURN " NAMES("p"), R"([[["a","b"]]])"},
      {"", "MATCH p = (s)-[:R*1..2]->() SET s.x = 1 WITH p WHERE length(p) > 1 RETURN " NAMES("p"),
       R"([[["a","b","c"]]])"},
      {"", "MATCH p = (s)-[:R*1..2]->() SET s.x = 1 WITH p AS q WHERE length(q) = 1 AND nodes(q)[1].name = 'c' RETURN "
           NAMES("q"),
       R"([[["b","c"]]])"},
      {"", "MATCH p = (s)-[:R*1..2]->() SET s.x = 1 WITH p WHERE size(relationships(p)) = 2 RETURN length(p)",
       R"([[2]])"},
      {"", "MATCH p = (s)-[:R]->() SET s.x = 1 WITH p, s WHERE length(p) = 1 AND s.name = 'b' RETURN " NAMES("p"),
       R"([[["b","c"]]])"},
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

// A later block's MATCH or OPTIONAL MATCH WHERE reads the paths WITH
// carries in (and a path value UNWIND takes out of a list) for each row; a
// path an earlier OPTIONAL MATCH left null is null there.
TEST_F(CapiNamedPaths, LaterWhereReadsCarriedPaths) {
  // a -> b -> c, and a second C; a -[*]-> gives the paths a,b and a,b,c.
  constexpr const char* kGraph = "CREATE (a:A {k: 1})-[:T]->(b:B)-[:T]->(c:C {k: 2}), (:C {k: 3})";
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH p = (a:A)-[*]->(c) WITH p, c MATCH (x:C) WHERE length(p) = 2 RETURN x.k ORDER BY x.k",
       "[[2],[3]]"},
      {"MATCH p = (a:A)-[*]->(c) WITH p MATCH (x:C) WHERE x.k = 3 AND length(p) = 1 RETURN x.k, length(p)",
       "[[3,1]]"},
      {"MATCH p = (a:A)-->(c) WITH p MATCH (x:C) WHERE size(nodes(p)) = 2 RETURN x.k ORDER BY x.k", "[[2],[3]]"},
      {"MATCH p = (a:A)-->(c) WITH p MATCH (x:C) WHERE x IN nodes(p) RETURN x.k", "[]"},
      {"MATCH p = (a:A)-[*]->(c) WITH p MATCH (x) WHERE x IN nodes(p) RETURN length(p), x.k "
       "ORDER BY length(p), x.k",
       "[[1,1],[1,null],[2,1],[2,2],[2,null]]"},
      {"MATCH p = (a:A)-[*]->(c) WITH p MATCH ()-[r]->(y) WHERE r IN relationships(p) RETURN length(p), y.k "
       "ORDER BY length(p), y.k",
       "[[1,null],[2,2],[2,null]]"},
      // Beside a path of the block's own.
      {"MATCH p = (a:A)-->(b) WITH p, b MATCH q = (b)-->(x) WHERE length(p) + length(q) = 2 RETURN x.k", "[[2]]"},
      // A block that writes.
      {"MATCH p = (a:A)-[*]->(c) WITH p MATCH (x:C) WHERE length(p) = 2 SET x.z = 1 RETURN x.k, x.z ORDER BY x.k",
       "[[2,1],[3,1]]"},
      // OPTIONAL MATCH WHERE.
      {"MATCH p = (a:A)-[*]->(c) WITH p, c OPTIONAL MATCH (c)-->(x) WHERE length(p) = 1 RETURN x.k ORDER BY x.k",
       "[[2],[null]]"},
      {"MATCH p = (a:A)-[*]->(c) WITH p, c OPTIONAL MATCH (c)-->(x) WHERE x IN nodes(p) OR length(p) = 1 "
       "RETURN length(p), x.k ORDER BY length(p)",
       "[[1,2],[2,null]]"},
      {"MATCH p = (a:A)-[*]->(c) WITH p OPTIONAL MATCH (x:C) WHERE length(p) = 2 RETURN length(p), x.k "
       "ORDER BY length(p), x.k",
       "[[1,null],[2,2],[2,3]]"},
      // Null paths: only a and b start one.
      {"MATCH (n) OPTIONAL MATCH p = (n)-->() WITH p, n MATCH (y:C) WHERE nodes(p) IS NULL RETURN n.k, y.k "
       "ORDER BY n.k, y.k",
       "[[2,2],[2,3],[3,2],[3,3]]"},
      {"MATCH (n) OPTIONAL MATCH p = (n)-->() WITH p, n MATCH (y:C) WHERE length(p) = 1 RETURN n.k, y.k "
       "ORDER BY n.k, y.k",
       "[[1,2],[1,3],[null,2],[null,3]]"},
      {"MATCH (n) OPTIONAL MATCH p = (n)-->() WITH p, n OPTIONAL MATCH (n)<--(m) WHERE length(p) = 1 "
       "RETURN coalesce(n.k, 0) AS nk, m.k ORDER BY nk",
       "[[0,1],[1,null],[2,null],[3,null]]"},
      // A path value taken out of a list.
      {"MATCH p = (a:A)-[*]->(c) WITH collect(p) AS ps UNWIND ps AS q MATCH (x:C) WHERE length(q) = 2 "
       "RETURN x.k ORDER BY x.k",
       "[[2],[3]]"},
      {"MATCH p = (a:A)-[*]->(c) WITH collect(p) AS ps UNWIND ps AS q OPTIONAL MATCH (x:C) "
       "WHERE length(q) = 2 AND x.k = 3 RETURN size(nodes(q)) AS s, x.k ORDER BY s",
       "[[2,null],[3,3]]"},
      {"UNWIND [null] AS q MATCH (x:C) WHERE length(q) IS NULL RETURN x.k ORDER BY x.k", "[[2],[3]]"},
  };
  for (const auto& [statement, expected] : cases) {
    fresh();
    ASSERT_EQ(run(kGraph), "ok");
    EXPECT_EQ(json_rows(statement), expected) << statement;
  }
}

// length() in a WITH's WHERE takes a path: a node is refused at start, a
// value of no certain kind when the statement runs, with the TypeError the
// read road gives.
TEST_F(CapiNamedPaths, LengthInAWithWhereNeedsAPath) {
  ASSERT_EQ(run(kChain), "ok");
  const std::string node = run("MATCH (n:N) SET n.x = 1 WITH n WHERE length(n) = 1 RETURN n.name");
  EXPECT_NE(node.find("InvalidArgumentType: length() expects a path or null, got n (a node)"), std::string::npos)
      << node;
  const std::string list = run("UNWIND [[1, 2]] AS l WITH l WHERE length(l) = 2 RETURN l");
  EXPECT_EQ(list, "error: TypeError: InvalidArgumentType: length() expects a path or null, got List");
}

// The copies a WITH keeps of its paths end with the statement, whether it
// succeeds or fails, in a host transaction as well.
TEST_F(CapiNamedPaths, CarriedPathCopiesEndWithTheStatement) {
  const std::string copies = "SELECT count(*) FROM sqlite_temp_master WHERE name GLOB '__path_*__carried'";
  ASSERT_EQ(run(kChain), "ok");
  EXPECT_EQ(json_rows("MATCH p = (s)-[:R]->() WITH p MATCH q = ({name: 'a'})-->() WITH p, q "
                      "RETURN " NAMES("p") " AS ps, " NAMES("q") " ORDER BY ps"),
            R"([[["a","b"],["a","b"]],[["b","c"],["a","b"]]])");
  EXPECT_EQ(sql(copies), "0");
  EXPECT_EQ(run("MATCH p = (s)-[:R]->() WITH p, s SET s.seen = true WITH p DETACH DELETE p"), "ok");
  EXPECT_EQ(sql(copies), "0");
  EXPECT_EQ(left(), "1/0 d");

  fresh();
  ASSERT_EQ(run(kChain), "ok");
  const char* failing = "MATCH p = (s)-[:R]->() WITH p UNWIND [1, null] AS v MERGE (n:A {k: v})";
  EXPECT_NE(run(failing), "ok");
  EXPECT_EQ(sql(copies), "0");
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_tx_run(tx, "MATCH p = (s)-[:R]->() WITH p, s SET s.seen = 1 RETURN p", nullptr), NUXO_OK);
  EXPECT_EQ(sql(copies), "0");
  char* err = nullptr;
  EXPECT_NE(nuxo_tx_run(tx, failing, &err), NUXO_OK);
  nuxo_string_free(err);
  EXPECT_EQ(sql(copies), "0");
  EXPECT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
  EXPECT_EQ(json_rows("MATCH (n:A) RETURN count(n)"), "[[0]]");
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

// An OPTIONAL MATCH path of any shape reads as the read road's path for the
// rows that find one, and as null for the rows that find none. Its anonymous
// elements are its own: a MATCH path's anonymous elements of the same
// position keep theirs.
TEST_F(CapiNamedPaths, OptionalPathsOfEveryShape) {
  // a -> b -> c -> d, c -T-> a, e -> f, a self-loop on e, and g alone.
  ASSERT_EQ(run("CREATE (a:S {name: 'a'})-[:R]->(:N {name: 'b'})-[:R]->(c:N {name: 'c'})-[:R]->(:N {name: 'd'}), "
                "(c)-[:T]->(a), (e:S {name: 'e'})-[:R]->(:N {name: 'f'}), (e)-[:R]->(e), (:S {name: 'g'})"),
            "ok");
  const auto sorted_rows = [](const std::string& rows) {
    std::vector<std::string> out;
    for (std::size_t at = 0; !rows.empty();) {
      const std::size_t bar = rows.find('|', at);
      out.push_back(rows.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const char* patterns[] = {
      "(s)-[:R]->()-[:R*1..2]->()",          // fixed, then variable length
      "(s)-[:R*1..2]->()-[:R]->()",          // variable length, then fixed
      "(s)-[:R]-()-[:R*0..2]-()",            // undirected, zero-length walks
      "(s)<-[:R*0..2]-()<-[:R]-()",          // against the arrows
      "(s)-[:R*0..]->()-[:T]->()",           // unbounded, then another type
      "(s)-[:R]->()-[:R*1..2]->()-[:T]->()",  // a walk between fixed hops
      "(s)-[:R*1..2]->()-[:R*1..2]->()",     // two walks share no relationship
      "(s)-[:R*0..2]-()-[:R*1..2]-()",
      "(s)-[:R*1..2]->()-[:T]->()<-[:R*1..3]-()",
      "(s)-[*0..0]->()-[:R]->(:N)",
      "(s)-[:R]->(x)-[r:R*1..2]->()",        // named middle elements
      "(s)-[:R]-()",
      "(s)-[:R*1..3]-()",
  };
  for (const std::string pattern : patterns) {
    const std::string staged = rows(("UNWIND [0] AS z MATCH (s:S) OPTIONAL MATCH p = " + pattern + " RETURN s.name, p").c_str());
    const std::string read = rows(("MATCH p = (s:S" + pattern.substr(2) + " RETURN s.name, p").c_str());
    ASSERT_EQ(read.rfind("error", 0), std::string::npos) << pattern << ": " << read;
    std::vector<std::string> expected = sorted_rows(read);
    for (const std::string name : {"a", "e", "g"}) {
      if (std::none_of(expected.begin(), expected.end(), [&](const std::string& row) { return row.starts_with(name + ","); })) {
        expected.push_back(name + ",null");
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_rows(staged), expected) << pattern;
  }

  // The MATCH path's anonymous end is not the OPTIONAL part's middle node
  // (e's self-loop).
  EXPECT_EQ(json_rows("UNWIND [0] AS z MATCH p = (s:S)-[:R]->(:N) OPTIONAL MATCH (s)-[:R]->()-[:R]->(x:N) "
                      "RETURN s.name, " NAMES("p") ", x.name ORDER BY s.name"),
            R"([["a",["a","b"],"c"],["e",["e","f"],"f"]])");
}

// DELETE of an OPTIONAL MATCH path that mixes single and variable-length
// relationships removes the elements of each path found.
TEST_F(CapiNamedPaths, DeleteOfAMixedOptionalChain) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (s {name: 'a'}) OPTIONAL MATCH p = (s)-[:R]->()-[:R*1..2]->() DETACH DELETE p", "1/0 d"},
      {"MATCH (s {name: 'b'}) OPTIONAL MATCH p = (s)<-[:R*1..1]-()<-[:R]-() DETACH DELETE p", "4/2 a,b,c,d"},
      {"MATCH (s {name: 'c'}) OPTIONAL MATCH p = (s)<-[:R*1..1]-()<-[:R]-() DETACH DELETE p", "1/0 d"},
      {"MATCH (s {name: 'd'}) OPTIONAL MATCH p = (s)-[:R]->()-[:R*1..2]->() DETACH DELETE p", "4/2 a,b,c,d"},
  };
  for (const auto& [statement, expected] : cases) {
    fresh();
    ASSERT_EQ(run(kChain), "ok");
    EXPECT_EQ(run(statement), "ok") << statement;
    EXPECT_EQ(left(), expected) << statement;
    expect_statistics_exact(statement);
  }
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

// UNWIND over nodes(p) or relationships(p) of a path the block matches, or
// one WITH carries in, yields its elements in path order, on the read road
// and around writes; the path itself stays readable for each row.
TEST_F(CapiNamedPaths, UnwindOverThePathsOfTheBlock) {
  const std::string b = R"({"elementId":"2","identity":2,"labels":["N"],"properties":{"name":"b"}})";
  const std::string bc = R"({"elementId":"2","end":3,"identity":2,"properties":{},"start":2,"type":"R"})";
  struct Case {
    std::string statement;
    std::string expected;
  };
  const Case cases[] = {
      {"MATCH p = ({name: 'a'})-[:R*2..2]->() UNWIND nodes(p) AS x RETURN x.name", R"([["a"],["b"],["c"]])"},
      {"MATCH p = ({name: 'a'})-[:R]->() UNWIND nodes(p) AS x RETURN x.name", R"([["a"],["b"]])"},
      {"MATCH p = (s)-[:R]->() UNWIND relationships(p) AS r RETURN s.name, type(r) ORDER BY s.name",
       R"([["a","R"],["b","R"]])"},
      // Against the stored direction, over walks of two lengths.
      {"MATCH p = ({name: 'c'})<-[:R*1..2]-(x) UNWIND relationships(p) AS r RETURN x.name, count(r) ORDER BY x.name",
       R"([["a",2],["b",1]])"},
      // Whole values, one by one and collected.
      {"MATCH p = ({name: 'b'})-[:R]->() UNWIND nodes(p) AS x RETURN x LIMIT 1", "[[" + b + "]]"},
      {"MATCH p = ({name: 'b'})-[:R]->() UNWIND relationships(p) AS r RETURN collect(r)", "[[[" + bc + "]]]"},
      // The path is still the row's after the UNWIND.
      {"MATCH p = ({name: 'a'})-[:R]->() UNWIND nodes(p) AS x RETURN x.name, length(p), " NAMES("p"),
       R"([["a",1,["a","b"]],["b",1,["a","b"]]])"},
      {"MATCH p = ({name: 'b'})-[:R]->() UNWIND nodes(p) AS x UNWIND nodes(p) AS y RETURN x.name, y.name",
       R"([["b","b"],["b","c"],["c","b"],["c","c"]])"},
      // A path WITH carries in, after writes or not.
      {"MATCH p = ({name: 'a'})-[:R]->() WITH p UNWIND nodes(p) AS x RETURN x.name", R"([["a"],["b"]])"},
      {"MATCH p = (s {name: 'a'})-[:R*2..2]->() SET s.z = 1 WITH p UNWIND nodes(p) AS x RETURN x.name",
       R"([["a"],["b"],["c"]])"},
      // Writes over the elements.
      {"MATCH p = ({name: 'a'})-[:R*2..2]->() UNWIND nodes(p) AS x SET x.seen = true RETURN x.name, x.seen",
       R"([["a",true],["b",true],["c",true]])"},
      // A path an OPTIONAL MATCH leaves null has no elements.
      {"MATCH (s {name: 'd'}) OPTIONAL MATCH p = (s)-[:R]->() UNWIND nodes(p) AS x RETURN x", "[]"},
      // Last, as the graph it leaves is checked below.
      {"MATCH p = ({name: 'b'})-[:R]->() UNWIND relationships(p) AS r DELETE r RETURN count(*)", "[[1]]"},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(run(kChain), "ok");
    EXPECT_EQ(json_rows(c.statement.c_str()), c.expected) << c.statement;
  }
  EXPECT_EQ(left(), "4/1 a,b,c,d");
  expect_statistics_exact("after the DELETE over relationships(p)");
}

#undef NAMES

}  // namespace
