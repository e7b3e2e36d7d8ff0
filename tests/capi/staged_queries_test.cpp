// Statements that the native reads decline answer through the staged
// pipeline: binds tables filled by UNWIND and WITH, read by the RETURN
// SELECT, every statement in one transaction.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiStaged : public ScriptTest {
 protected:
  std::string run(const std::string& text) { return json_rows(text.c_str()); }

  // Temporary tables whose name begins with "__binds_".
  int binds_tables() {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_->db->connection().get(),
                                 "SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '\\_\\_binds\\_%' ESCAPE '\\'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }
};

TEST_F(CapiStaged, ComputedItemOverAnUnwind) {
  EXPECT_EQ(column_names("UNWIND [1] AS x RETURN (x IS NOT NULL)"), std::vector<std::string>{"(x IS NOT NULL)"});
  EXPECT_EQ(run("UNWIND [1] AS x RETURN (x IS NOT NULL)"), "[[true]]");
  EXPECT_EQ(run("UNWIND [1, 2, 3] AS x RETURN x * 2"), "[[2],[4],[6]]");
}

TEST_F(CapiStaged, WithChains) {
  const std::pair<const char*, const char*> cases[] = {
      {"WITH 1 AS a RETURN a * 2", "[[2]]"},
      {"WITH 1 AS a, 2 AS b WITH a + b AS c RETURN c", "[[3]]"},
      {"UNWIND [3,1,2] AS x WITH x * 10 AS y ORDER BY y DESC LIMIT 2 RETURN y", "[[30],[20]]"},
      {"UNWIND [1,1,2] AS x WITH DISTINCT x RETURN x", "[[1],[2]]"},
      // Rows follow the list, not the values.
      {"UNWIND [3, 1, 2] AS x WITH x RETURN x", "[[3],[1],[2]]"},
      {"UNWIND ['b', 'a'] AS s UNWIND [2, 1] AS n WITH s, n RETURN s + n", R"([["b2"],["b1"],["a2"],["a1"]])"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStaged, PartsNotBuiltYet) {
  // A MATCH is never dropped from a staged block: the database is empty, so
  // any row here would be wrong.
  // The native WITH read answers a MATCH followed by a WITH.
  for (const char* text : {"MATCH (n) WITH 1 AS x RETURN x", "MATCH (n) WHERE n.x = 1 WITH 1 AS x RETURN x"}) {
    EXPECT_EQ(run(text), "[]") << text;
  }
  for (const char* text : {"MATCH (n:P) UNWIND [1] AS u RETURN u", "UNWIND [1, 2] AS u MATCH (n) RETURN u"}) {
    EXPECT_EQ(run(text), "[]") << text;
  }
  // A variable-length MATCH binds its walks; an OPTIONAL MATCH keeps every row.
  EXPECT_EQ(run("UNWIND [1, 2] AS u MATCH (a)-[*1..2]->(b) WITH u RETURN u"), "[]");
  EXPECT_EQ(run("UNWIND [1, 2] AS u OPTIONAL MATCH (n) WHERE n.x = u RETURN u, n"), "[[1,null],[2,null]]");
}

TEST_F(CapiStaged, Aggregates) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1,2,3] AS x RETURN avg(x)", "[[2.0]]"},
      {"UNWIND [3,1,2] AS x RETURN min(x), max(x), collect(x), sum(x)", "[[1,3,[3,1,2],6]]"},
      {"UNWIND [1,2,3] AS x RETURN percentileDisc(x, 0.5) AS d, PERCENTILECONT(x, 0.4) AS c", "[[2.0,1.8]]"},
      {"UNWIND [1,2,3] AS x WITH percentileCont(x, 0.5) * 2 AS d RETURN d", "[[4.0]]"},
      // Groups come out in the order of their first row unless ORDER BY decides.
      {"UNWIND ['a','b','a'] AS c CREATE (n:X {c:c}) RETURN n.c AS c, count(*) AS k", R"([["a",2],["b",1]])"},
      {"UNWIND [1,2,3] AS x RETURN x % 2 AS p, count(*) AS k ORDER BY k", "[[0,1],[1,2]]"},
      {"UNWIND [1,2,3] AS x RETURN x % 2 AS p, count(*) + 10 AS k ORDER BY k DESC", "[[1,12],[0,11]]"},
      {"UNWIND [1,2,3] AS x RETURN x % 2 AS p, count(*) AS k ORDER BY p + 1 DESC", "[[1,2],[0,1]]"},
      {"UNWIND [1,2,3] AS v CREATE (n:Q {v:v}) RETURN n.v % 2 AS p, collect(n.v) AS vs ORDER BY p", "[[0,[2]],[1,[1,3]]]"},
      {"UNWIND ['a','b'] AS c CREATE (n:X {c:c}) RETURN n.c AS c, count(n) AS k, count(DISTINCT n.c) AS d",
       R"([["a",1,1],["b",1,1]])"},
      // No rows: one row of empty aggregates, or no group at all.
      {"UNWIND [] AS x RETURN count(*) AS k, sum(x) AS s, collect(x) AS c", "[[0,0,[]]]"},
      {"UNWIND [] AS x WITH x, count(*) AS k RETURN x, k", "[]"},
      {"UNWIND [] AS x WITH count(*) AS k RETURN k", "[[0]]"},
      // WITH groups into the next block's rows.
      {"UNWIND ['x','y','x'] AS c WITH c, count(*) AS k WHERE k > 1 RETURN c, k", R"([["x",2]])"},
      {"UNWIND ['x','y','x'] AS c WITH DISTINCT c, count(*) AS k RETURN c, k", R"([["x",2],["y",1]])"},
      {"UNWIND [1,2,3] AS x WITH x % 2 AS p, count(*) AS k ORDER BY k DESC LIMIT 1 RETURN p, k", "[[1,2]]"},
      {"UNWIND [1,2,3] AS x WITH 1 AS one, count(*) AS k RETURN one, k", "[[1,3]]"},
      {"UNWIND [1,2] AS x CREATE (n:Q {x:x}) WITH collect(n) AS ns RETURN size(ns)", "[[2]]"},
      {"UNWIND [1,2,3] AS v CREATE (n:Q {v:v}) WITH n, count(*) AS k WHERE n.v > 1 RETURN n.v, k", "[[2,1],[3,1]]"},
      {"CREATE ()-[r:T]->() WITH type(r) AS t, collect(type(r)) AS ts RETURN t, ts", R"([["T",["T"]]])"},
      // An item over aggregates is computed per group, never grouped by.
      {"UNWIND [1,2,3] AS x WITH x, count(*) AS k, sum(x) + count(*) AS t RETURN x, k, t", "[[1,1,2],[2,1,3],[3,1,4]]"},
      {"UNWIND [1,2,2] AS x WITH x, count(*) AS k ORDER BY k DESC, x LIMIT 2 WHERE x > 1 RETURN x, k", "[[2,2]]"},
      // Errors of the aggregates themselves, and the shapes refused.
      {"UNWIND [9223372036854775807, 1] AS x RETURN sum(x)", "error: Integer numeric overflow"},
      {"UNWIND [9223372036854775807, 1] AS x WITH sum(x) AS s RETURN s", "error: Integer numeric overflow"},
      {"UNWIND ['a','bb'] AS s RETURN sum(s)", "error: TypeError: sum() values must be numeric or durations"},
      {"CREATE ()-[r:T]->() RETURN collect(type(r))", R"([[["T"]]])"},
      {"CREATE ()-[r:T]->() RETURN count(type(r)) AS k", "[[1]]"},
      // A percentile over DISTINCT values is refused before the script runs.
      {"UNWIND [1,2] AS x CREATE (n:Q {x:x}) RETURN percentileDisc(DISTINCT n.x, 0.5)",
       "error: Error: percentileDisc(DISTINCT ...) is not supported"},
      {"UNWIND [1,2] AS x CREATE (n:Q {x:x}) WITH percentileCont(DISTINCT n.x, 0.5) AS p RETURN p",
       "error: Error: percentileCont(DISTINCT ...) is not supported"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string out = run(text);
    EXPECT_EQ(out.substr(0, out.find('\n')), expected) << text;
  }
}

// Aggregates over type(r) in a block that writes answer as the read road
// answers the same aggregates over the same relationships.
TEST_F(CapiStaged, AggregatesOverRelationshipTypesAfterWrites) {
  ASSERT_EQ(run("CREATE (a:A)-[:T]->(b:B), (b)-[:T]->(a), (a)-[:U]->(b) RETURN 1"), "[[1]]");
  const std::pair<const char*, const char*> cases[] = {
      {"collect(type(r)) AS ts", R"([[["T","T","U"]]])"},
      {"collect(DISTINCT type(r)) AS ts", R"([[["T","U"]]])"},
      {"count(type(r)) AS k", "[[3]]"},
      {"count(DISTINCT type(r)) AS k", "[[2]]"},
      {"min(type(r)) AS t", R"([["T"]])"},
      {"max(type(r)) AS t", R"([["U"]])"},
      {"startNode(r):A AS a, collect(type(r)) AS ts ORDER BY a", R"([[false,["T"]],[true,["T","U"]]])"},
  };
  for (const auto& [items, expected] : cases) {
    const std::string read = std::string("MATCH ()-[r]->() RETURN ") + items;
    const std::string write = std::string("MATCH ()-[r]->() SET r.v = 1 RETURN ") + items;
    EXPECT_EQ(run(read), expected) << read;
    EXPECT_EQ(run(write), expected) << write;
  }
}

TEST_F(CapiStaged, AggregateFailureWritesNothing) {
  EXPECT_EQ(run("UNWIND [1, 'a'] AS x CREATE (:Z {x:x}) RETURN sum(x)"),
            "error: TypeError: sum() values must be numeric or durations");
  EXPECT_EQ(run("MATCH (n:Z) RETURN count(n)"), "[[0]]");
  EXPECT_EQ(binds_tables(), 0);
}

TEST_F(CapiStaged, WithWhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1, 'a', 40] AS x WITH x WHERE x > 30 RETURN x", "[[40]]"},
      // Ordered comparisons across types and equality with null are null.
      {"UNWIND [1, 'a', 40] AS x WITH x WHERE 'a' > 30 RETURN x", "[]"},
      {"UNWIND [1, null, 40] AS x WITH x WHERE x = null RETURN x", "[]"},
      {"UNWIND [1, null, 40] AS x WITH x WHERE x <> null RETURN x", "[]"},
      {"UNWIND [1, null, 40] AS x WITH x WHERE x IS NULL RETURN x", "[[null]]"},
      {"UNWIND [1, 2, 40] AS x WITH toInteger(x) AS y WHERE y > 1 RETURN y", "[[2],[40]]"},
      {"UNWIND [1, 'b', 40] AS x WITH toString(x) AS y WHERE y >= '2' RETURN y", R"([["b"],["40"]])"},
      {"UNWIND [1, 2, 40] AS x WITH x, x * 2 AS y WHERE y > 3 AND x < 40 RETURN x", "[[2]]"},
      // A WITH's WHERE sees the names before the projection too.
      {"UNWIND [1, 2, 40] AS x WITH x * 2 AS y WHERE x > 1 RETURN y", "[[4],[80]]"},
      {"UNWIND [true, false, null] AS b WITH b WHERE b RETURN b", "[[true]]"},
      {"UNWIND [true, false, null] AS b WITH b WHERE b XOR true RETURN b", "[[false]]"},
      {"UNWIND [true, false, null] AS b WITH b WHERE NOT b OR b IS NULL RETURN b", "[[false],[null]]"},
      {"UNWIND ['ab', 'ba', null] AS s WITH s WHERE s STARTS WITH 'a' RETURN s", R"([["ab"]])"},
      {"UNWIND [1, 2, 3] AS x WITH x WHERE x IN [1, 3] RETURN x", "[[1],[3]]"},
      {"UNWIND [1,2,3] AS v CREATE (n:Q {v:v}) WITH n WHERE n.v >= 2 RETURN n.v", "[[2],[3]]"},
      {"UNWIND [1,1,2,3] AS x WITH DISTINCT x WHERE x < 3 RETURN x", "[[1],[2]]"},
      // The WHERE filters the rows that SKIP and LIMIT keep.
      {"UNWIND [5,1,4,2] AS x WITH x ORDER BY x LIMIT 2 WHERE x > 1 RETURN x", "[[2]]"},
      {"UNWIND [5,1,4,2] AS x WITH x * 1 AS y ORDER BY y LIMIT 2 WHERE y > 1 RETURN y", "[[2]]"},
      {"UNWIND [5,1,4,2,2] AS x WITH DISTINCT x ORDER BY x DESC SKIP 1 WHERE x < 4 RETURN x", "[[2],[1]]"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string out = run(text);
    EXPECT_EQ(out.substr(0, out.find('\n')), expected) << text;
  }
}

// A RETURN's ORDER BY and LIMIT apply to the rows a WITH's WHERE keeps, on
// the read, the staged and the write roads: the first row in the RETURN's
// order fails the filter.
TEST_F(CapiStaged, LimitAfterAFilteringWithKeepsTheFilteredRows) {
  ASSERT_EQ(run("CREATE (:A {b: false, k: 2}), (:A {b: true, k: 1})"), "error: query produced no result tables");
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1, 2] AS k WITH k WHERE k < 2 RETURN k ORDER BY k DESC LIMIT 1", "[[1]]"},
      {"MATCH (a:A) WITH a WHERE a.b RETURN a.k AS c0 ORDER BY c0 DESC LIMIT 1", "[[1]]"},
      {"MATCH (a:A) WITH a.k AS k WHERE k < 2 RETURN k ORDER BY k DESC LIMIT 1", "[[1]]"},
      {"MATCH (a:A) WITH a, a.k * 10 AS s WHERE a.b RETURN a.k AS k, s ORDER BY s DESC LIMIT 1", "[[1,10]]"},
      {"MATCH (a:A) SET a.seen = true WITH a WHERE a.b RETURN a.k AS c0 ORDER BY c0 DESC LIMIT 1", "[[1]]"},
      {"UNWIND [1, 2] AS k CREATE (:W {k: k}) WITH k WHERE k < 2 RETURN k ORDER BY k DESC LIMIT 1", "[[1]]"},
      // The WHERE of a WITH that orders and limits still filters after them.
      {"UNWIND [1, 2] AS k WITH k ORDER BY k DESC LIMIT 1 WHERE k < 2 RETURN k ORDER BY k DESC LIMIT 1", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStaged, SkipAndLimitTakeNonNegativeIntegers) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [3, 1] AS x WITH x LIMIT $n RETURN x", "error: Invalid query: LIMIT must be a non-negative integer"},
      {"UNWIND [3, 1] AS x WITH x LIMIT 1.5 RETURN x", "error: Error: LIMIT must be a non-negative integer, got 1.5"},
      {"UNWIND [3, 1] AS x WITH x LIMIT 1 RETURN x", "[[3]]"},
      {"UNWIND [3, 1] AS x WITH x SKIP $n RETURN x", "error: Invalid query: SKIP must be a non-negative integer"},
  };
  nuxo_query_params* params = nuxo_query_params_new();
  ASSERT_EQ(nuxo_query_params_set_json(params, text_view("n"), text_view("-1"), nullptr), NUXO_OK);
  NuxoExecOptions options{};
  options.params = params;
  for (const auto& [text, expected] : cases) {
    const std::string out = json_rows(text, &options);
    EXPECT_EQ(out.substr(0, out.find('\n')), expected) << text;
  }
  nuxo_query_params_free(params);
}

TEST_F(CapiStaged, UnwindSources) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1,2,3] AS x RETURN x * 2", "[[2],[4],[6]]"},
      {"UNWIND [10,7,4,1] AS x RETURN x * 2", "[[20],[14],[8],[2]]"},
      {"UNWIND [1,2,4] AS x RETURN x * 2", "[[2],[4],[8]]"},
      {"UNWIND [] AS x RETURN x * 2", "[]"},
      {"UNWIND range(1,10,3) AS x RETURN x * 2", "[[2],[8],[14],[20]]"},
      {"UNWIND range(10,1,-4) AS x RETURN x * 2", "[[20],[12],[4]]"},
      {"UNWIND range(5,1,1) AS x RETURN x * 2", "[]"},
      {"UNWIND range(1,5) AS x WITH x LIMIT 2 RETURN x", "[[1],[2]]"},
      // Ranges too long to expand into a list are walked in SQL.
      {"UNWIND range(1, 20001) AS x WITH x LIMIT 2 RETURN x", "[[1],[2]]"},
      {"UNWIND range(100000, 1, -7) AS x WITH x SKIP 14284 RETURN x", "[[12],[5]]"},
      {"UNWIND [2,1] AS a UNWIND range(1,2) AS b RETURN a * 10 + b", "[[21],[22],[11],[12]]"},
      // Bounds that a carried row decides: one walk per row.
      {"WITH 1 AS a, 10 AS b, 3 AS c UNWIND range(a, b, c) AS x RETURN x + 0", "[[1],[4],[7],[10]]"},
      {"WITH 10 AS a, 1 AS b, -4 AS c UNWIND range(a, b, c) AS x RETURN x + 0", "[[10],[6],[2]]"},
      {"WITH 1 AS a, 3 AS b, 0 AS c UNWIND range(a, b, c) AS x RETURN x + 0", "[]"},
      {"WITH 5 AS a, 1 AS b, 1 AS c UNWIND range(a, b, c) AS x RETURN x + 0", "[]"},
      {R"(UNWIND [[1, "it's"], {k: 'v'}] AS x WITH x RETURN x)", R"([[[1,"it's"]],[{"k":"v"}]])"},
      // A list computed per row, its elements read by a later UNWIND.
      {"UNWIND [[1, 2], [3]] AS l UNWIND l AS x RETURN x + 0", "[[1],[2],[3]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;
}

TEST_F(CapiStaged, FailingStatementLeavesNothingBehind) {
  // The first binds table is filled; the WITH's statement then fails on the
  // second row.
  EXPECT_EQ(run("UNWIND [1, 'a'] AS x WITH DISTINCT 1 / x AS y RETURN y").rfind("error: ", 0), 0u);
  EXPECT_EQ(binds_tables(), 0);
  EXPECT_NE(sqlite3_get_autocommit(db_->db->connection().get()), 0);
  EXPECT_EQ(run("WITH 2 AS a RETURN a * 2"), "[[4]]");
}

// The binding stage reads key and relationship-type names from the
// statement's copies of the dictionaries: present on a fresh handle, current
// on a used one; names of the dictionary tables in literals and in the
// query's own names are no reads of them.
TEST_F(CapiStaged, BindingStageReadsDictionaryCopies) {
  const std::pair<const char*, const char*> cases[] = {
      {"WITH {b: 1, a: 2} AS m UNWIND keys(m) AS k RETURN k", R"([["a"],["b"]])"},
      {"WITH {name: 'x'} AS m UNWIND [m.name, m['name'], m.other] AS v RETURN v", R"([["x"],["x"],[null]])"},
      {"WITH [{k: 1}, {k: 2}] AS l UNWIND [x IN l | x.k * 10] AS v RETURN v", "[[10],[20]]"},
      {"WITH null AS r UNWIND [type(r)] AS t RETURN t", "[[null]]"},
      {"UNWIND ['edge_type', 'key_dict', 'label_type'] AS t RETURN t + ''",
       R"([["edge_type"],["key_dict"],["label_type"]])"},
      {"UNWIND [1, 2] AS key_dict WITH key_dict AS edge_type UNWIND [edge_type] AS label_type RETURN label_type + 0",
       "[[1],[2]]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run(text), expected) << text;

  sqlite3* conn = db_->db->connection().get();
  ASSERT_EQ(sqlite3_exec(conn, "INSERT INTO key_dict(name) VALUES ('zeta')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(run("WITH {b: 1} AS m UNWIND keys(m) AS k RETURN k"), R"([["b"]])");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn,
                               "SELECT (SELECT group_concat(name) FROM (SELECT name FROM key_dict ORDER BY id)) = "
                               "(SELECT group_concat(name) FROM (SELECT name FROM \"__nuxo_stage3_key_names\" ORDER BY id))",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
}

// A RETURN that sorts and limits the rows of a WITH: the WITH keeps only the
// rows the RETURN can return, and the result is the one without that
// shortcut (ties in row order).
TEST_F(CapiStaged, OrderAndLimitPushedIntoTheWith) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [3, 1, 2, 5, 4] AS x WITH x RETURN x ORDER BY x DESC LIMIT 2", "[[5],[4]]"},
      {"UNWIND [3, 1, 2] AS x WITH x, x * 10 AS y RETURN x, y + 1 AS z ORDER BY z DESC LIMIT 2", "[[3,31],[2,21]]"},
      {"UNWIND [{k: 2, s: 'a'}, {k: 1, s: 'b'}, {k: 2, s: 'c'}, {k: 1, s: 'd'}] AS m WITH m "
       "RETURN m.s AS s, m.k AS k ORDER BY k LIMIT 3",
       R"([["b",1],["d",1],["a",2]])"},
      // The RETURN's column x, not the WITH's, is the key.
      {"UNWIND [3, 1, 2] AS x WITH x RETURN -x AS x ORDER BY x LIMIT 1", "[[-3]]"},
      {"UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x LIMIT 0", "[]"},
      {"UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x LIMIT -1",
       "error: Error: LIMIT must be a non-negative integer, got -1"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string out = run(text);
    EXPECT_EQ(out.substr(0, out.find('\n')), expected) << text;
  }
}

// Every expression of the RETURN-only table gives the same value when a WITH
// carries it, through a binds table or not.
TEST_F(CapiStaged, WithCarriesWhatReturnComputes) {
  const std::pair<const char*, const char*> cases[] = {
      {"1+2+3", "[[6]]"},
      {"'a'+'b'+'c'", R"([["abc"]])"},
      {"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", R"([["two"]])"},
      {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", R"([["b"]])"},
      {"[x IN [1, 2, 3] WHERE x > 1 | x * 10]", "[[[20,30]]]"},
      {"date('2020-01-02')", R"([["2020-01-02"]])"},
      {"duration('P1DT2H')", R"([["P1DT2H"]])"},
      {"[1, 'x', null, [true]]", R"([[[1,"x",null,[true]]]])"},
      {"{b: 1, a: [2.5]}", R"([[{"a":[2.5],"b":1}]])"},
      {"null", "[[null]]"},
      {"true AND NOT false", "[[true]]"},
      {"7.0 / 2", "[[3.5]]"},
  };
  for (const auto& [e, expected] : cases) {
    const std::string expr = e;
    EXPECT_EQ(run("RETURN " + expr + " AS v"), expected) << expr;
    EXPECT_EQ(run("WITH " + expr + " AS v RETURN v"), expected) << expr;
    EXPECT_EQ(run("WITH DISTINCT " + expr + " AS v RETURN v"), expected) << expr;
    EXPECT_EQ(run("UNWIND [1] AS one WITH " + expr + " AS v WITH v RETURN v"), expected) << expr;
  }
}

}  // namespace

