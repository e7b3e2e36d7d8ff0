// A read hands out its rows as SQLite steps them, whatever they hold: nodes,
// relationships, paths, lists, maps, temporal values, or the values of an
// UNWIND over range(). The work up to the first row does not grow with the
// rows, and every value is the one the whole read gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "capi/script_results.h"
#include "capi/sqlite_steps.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// n P nodes, each with a relationship R to a Q node.
std::string graph_of(int n) {
  return "UNWIND range(1, " + std::to_string(n) +
         ") AS i CREATE (:P {i: i, s: 'v' + toString(i), d: date('2020-01-01') + duration({days: i}), l: [i, 2.5]})"
         "-[:R {w: i}]->(:Q {i: i})";
}

class CapiStreamedReads : public ::testing::Test {
 protected:
  void TearDown() override {
    nuxo_close(small_);
    nuxo_close(large_);
  }

  static nuxo_db* open_with(int n) {
    nuxo_db* db = nullptr;
    EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
    char* err = nullptr;
    EXPECT_EQ(nuxo_run(db, graph_of(n).c_str(), &err), NUXO_OK) << take_error(err);
    return db;
  }

  // The SQLite instructions (to the hundred) from the start of `read` on
  // `db` through its first row, the cursor then closed.
  static std::int64_t first_row_steps(nuxo_db* db, const char* read) {
    SqliteSteps steps(db->db->connection().get());
    nuxo_table* table = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one(db, read, &table, &err), NUXO_OK) << read << ": " << take_error(err);
    nuxo_rows* rows = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &rows, &err), NUXO_OK) << read << ": " << take_error(err);
    NuxoResultCell cells[8];
    std::uint64_t n = 0;
    EXPECT_EQ(nuxo_rows_next(rows, cells, 8, &n, &err), 1) << read << ": " << take_error(err);
    nuxo_rows_close(rows);
    nuxo_table_close(table);
    return steps.count();
  }

  // The first row of each read costs about the same on a graph of 100 P
  // nodes as on one of 2,000, with P in one label group and then spread
  // over three.
  void expect_first_rows_flat(std::initializer_list<const char*> reads) {
    small_ = open_with(100);
    large_ = open_with(2000);
    const auto compare = [&](const char* read) {
      const std::int64_t small = first_row_steps(small_, read);
      const std::int64_t large = first_row_steps(large_, read);
      EXPECT_LT(large, 2 * small + 1000) << read << ": " << small << " against " << large;
    };
    for (const char* read : reads) compare(read);
    for (nuxo_db* db : {small_, large_}) {
      char* err = nullptr;
      ASSERT_EQ(nuxo_run(db, "MATCH (p:P) WHERE p.i % 3 = 0 SET p:Z", &err), NUXO_OK) << take_error(err);
      ASSERT_EQ(nuxo_run(db, "MATCH (p:P) WHERE p.i % 3 = 1 SET p:Y", &err), NUXO_OK) << take_error(err);
    }
    for (const char* read : reads) compare(read);
  }

  nuxo_db* small_ = nullptr;
  nuxo_db* large_ = nullptr;
};

// Twenty times the rows cost the first row no more: nothing is grouped,
// sorted or copied over every row before it.
TEST_F(CapiStreamedReads, TheFirstRowCostsTheSameOverTwentyTimesTheRows) {
  small_ = open_with(100);
  large_ = open_with(2000);
  const char* reads[] = {
      "MATCH (p:P) RETURN p.i, p.s, p",
      "MATCH (p:P) RETURN p",
      "MATCH ()-[r]->() RETURN r",
      "MATCH (p:P)-[r:R]->(q:Q) RETURN p, r, q",
      "MATCH q = (:P)-[:R]->(:Q) RETURN q",
      "MATCH q = (:P)-[:R*1..2]->() RETURN q, nodes(q), relationships(q)",
      "MATCH q = (:P)-[:R]->(:Q) RETURN [q] AS l, {q: q, n: size(relationships(q))} AS m",
      "MATCH (p:P) WHERE p.i > 5 RETURN p",
      "MATCH (p:P) RETURN [p.i, p.s] AS l, {a: p.i, d: p.d} AS m, p.d AS d, p.l AS pl",
  };
  for (const char* read : reads) {
    const std::int64_t small = first_row_steps(small_, read);
    const std::int64_t large = first_row_steps(large_, read);
    EXPECT_LT(large, 2 * small + 1000) << read << ": " << small << " against " << large;
  }
  // The rows of a range are made as they are read: a range a hundred
  // times longer costs the first row the same.
  const std::int64_t short_range = first_row_steps(small_, "UNWIND range(1, 1000) AS x RETURN x");
  const std::int64_t long_range = first_row_steps(small_, "UNWIND range(1, 100000) AS x RETURN x");
  EXPECT_LT(long_range, 2 * short_range + 1000) << short_range << " against " << long_range;
  // So are they when the items compute lists, maps and temporal values.
  const std::string computed = " AS x RETURN x * 2 AS a, [x, 2] AS l, {a: x} AS m, date({year: 2000 + x % 50}) AS d";
  const std::int64_t short_computed = first_row_steps(small_, ("UNWIND range(1, 1000)" + computed).c_str());
  const std::int64_t long_computed = first_row_steps(small_, ("UNWIND range(1, 100000)" + computed).c_str());
  EXPECT_LT(long_computed, 2 * short_computed + 1000) << short_computed << " against " << long_computed;
  // Blocks joined by WITH compute their rows where the RETURN reads them,
  // with no table filled before the first row.
  const char* blocks[] = {
      " AS x WITH x * 2 AS y RETURN y",
      " AS x WITH x WHERE x % 2 = 0 RETURN x, [x] AS l",
      " AS x WITH x, x / 2.0 AS f WITH f, {f: f} AS m RETURN m, f",
      " AS x WITH x RETURN x SKIP 3 LIMIT 5",
  };
  for (const char* block : blocks) {
    const std::int64_t short_block = first_row_steps(small_, ("UNWIND range(1, 1000)" + std::string(block)).c_str());
    const std::int64_t long_block = first_row_steps(small_, ("UNWIND range(1, 100000)" + std::string(block)).c_str());
    EXPECT_LT(long_block, 2 * short_block + 1000) << block << ": " << short_block << " against " << long_block;
  }
}

// A MATCH whose rows a WITH carries on numbers them in id order as its
// label's index gives them, over one label group or several, with no sort
// before the first row.
TEST_F(CapiStreamedReads, MatchedNodesPassAWithInIdOrderAsTheyAreRead) {
  expect_first_rows_flat({
      "MATCH (p:P) WITH p RETURN p.i",
      "MATCH (p:P) WITH p WHERE p.i > 5 RETURN p.i, p.s",
      "MATCH (p:P) WITH p.i AS i RETURN i + 1 AS j, [i] AS l",
      "MATCH (p) WHERE p:P OR p:Q WITH p RETURN id(p)",
  });
}

// Matched nodes times a literal list come numbered as the loops give them:
// the list positions, then the nodes in id order, with no sort first.
TEST_F(CapiStreamedReads, MatchedNodesTimesALiteralListComeAsTheyAreRead) {
  small_ = open_with(100);
  large_ = open_with(2000);
  const char* reads[] = {
      "MATCH (p:P) UNWIND [1, 2] AS k RETURN p.i, k",
      "UNWIND ['a', 'b', 'c'] AS k MATCH (p:P) RETURN k, p.s",
      "MATCH (p:P) UNWIND [1, 2] AS k WITH p, k RETURN p.i, k",
      "MATCH (p:P) WHERE p.i > 5 UNWIND [[1], {a: 2}] AS k UNWIND [true, null] AS m RETURN p.i, k, m",
      "MATCH (p) UNWIND [0.5, -1] AS k RETURN id(p), k",
  };
  for (const char* read : reads) {
    const std::int64_t small = first_row_steps(small_, read);
    const std::int64_t large = first_row_steps(large_, read);
    EXPECT_LT(large, 2 * small + 1000) << read << ": " << small << " against " << large;
  }
}

// An OPTIONAL MATCH of one relationship looks each row's relationships up
// as the row is read, and a comprehension over a range maps each value as
// the range is walked: neither is built whole before the first row.
TEST_F(CapiStreamedReads, OptionalMatchesAndRangeComprehensionsComeAsTheyAreRead) {
  small_ = open_with(100);
  large_ = open_with(2000);
  const char* reads[] = {
      "MATCH (p:P) OPTIONAL MATCH (p)-[:R]->(q) RETURN p.i, q.i",
      "MATCH (p:P) OPTIONAL MATCH (p)<-[r:R]-(q) RETURN p, r, q",
      "MATCH (p) OPTIONAL MATCH (p)-[r:R|S]->(q:Q) RETURN id(p), type(r), r.w, q",
      "MATCH (p:P) OPTIONAL MATCH (p)-[:R]-(q) RETURN p.i, q.i",
      "MATCH (p) OPTIONAL MATCH (q:Q)-[r]-(p) RETURN id(p), r, q",
  };
  for (const char* read : reads) {
    const std::int64_t small = first_row_steps(small_, read);
    const std::int64_t large = first_row_steps(large_, read);
    EXPECT_LT(large, 2 * small + 1000) << read << ": " << small << " against " << large;
  }
  const char* comprehensions[] = {
      " | x * 2] AS y RETURN y",
      " WHERE x % 3 = 0 | [x, {a: x / 2.0}]] AS y RETURN y",
      " WHERE x > 1] AS y RETURN y, y * 2 AS z",
  };
  for (const char* rest : comprehensions) {
    const std::string short_read = "UNWIND [x IN range(1, 1000)" + std::string(rest);
    const std::string long_read = "UNWIND [x IN range(1, 100000)" + std::string(rest);
    const std::int64_t short_steps = first_row_steps(small_, short_read.c_str());
    const std::int64_t long_steps = first_row_steps(small_, long_read.c_str());
    EXPECT_LT(long_steps, 2 * short_steps + 1000) << rest << ": " << short_steps << " against " << long_steps;
  }
}

// Nodes a WITH passes on seed the next MATCH as their label's index gives
// them: each node's relationships are sorted alone, not every row first.
TEST_F(CapiStreamedReads, NodesPassedByAWithSeedTheNextMatchAsTheyAreRead) {
  small_ = open_with(100);
  large_ = open_with(2000);
  const char* reads[] = {
      "MATCH (p:P) WITH p MATCH (p)-[:R]->(q) RETURN p.i, q.i",
      "MATCH (p:P) WITH p WHERE p.i > 5 MATCH (p)-->(q) RETURN q",
      "MATCH (p:P) WITH p WITH p MATCH (p)-[r:R]->(q) RETURN r.w, q",
      "MATCH (p:P) WHERE p.i > 3 WITH p MATCH (p)-->(q) RETURN p, q LIMIT 3",
  };
  for (const char* read : reads) {
    const std::int64_t small = first_row_steps(small_, read);
    const std::int64_t large = first_row_steps(large_, read);
    EXPECT_LT(large, 2 * small + 1000) << read << ": " << small << " against " << large;
  }
}

// Values a WITH computes ride with its rows into the next MATCH, and a
// leading node of every label group (no label, or a label of several
// groups) is read in id order: the first row costs the same over twenty
// times the rows.
TEST_F(CapiStreamedReads, CarriedValuesAndNodesOfSeveralGroupsSeedTheNextMatchAsTheyAreRead) {
  expect_first_rows_flat({
      "MATCH (p:P) WITH p, p.i AS k MATCH (p)-[:R]->(q) RETURN k, q.i",
      "MATCH (p:P) WITH p, [p.s, p.d] AS l, {k: p.l} AS m WITH p, l, m MATCH (p)-->(q) RETURN l, m, q",
      "MATCH (p) WITH p MATCH (p)-->(q) RETURN p.i, q.i",
      "MATCH (p) WITH p, p.s AS s MATCH (p)-[r]->(q) RETURN s, r, q",
      "MATCH (p) WHERE p.i > 5 WITH p MATCH (p)-->(q) RETURN q.i",
      "MATCH (p:P) WITH p MATCH (p)-[:R]->(q) RETURN p.i, q.i",
  });
}

// Blocks seeded in a row, each by the rows a WITH hands on from the one
// before, number their rows as they are read: each seed row's matches are
// sorted alone, however many blocks before it, and whatever the WITHs
// carry or filter.
TEST_F(CapiStreamedReads, SeededBlocksInARowComeAsTheyAreRead) {
  expect_first_rows_flat({
      "MATCH (p:P) WITH p MATCH (p)-[:R]->(q) WITH q MATCH (q)<-[:R]-(o) RETURN o.i",
      "MATCH (p:P) WITH p MATCH (p)-[r:R]->(q) WITH q, r.w AS w MATCH (q)<-[:R]-(o) WITH o, w "
      "MATCH (o)-[:R]->(x) RETURN w, x.i",
      "MATCH (p:P) WITH p, p.s AS s MATCH (p)-[:R]->(q) WITH q, s WHERE q.i > 5 MATCH (q)<-[r]-(o) RETURN s, r.w, o",
      "MATCH (p) WITH p MATCH (p)-->(q) WITH q MATCH (q)<--(o) WITH o RETURN o.i",
      "MATCH (p:P) WITH p MATCH (p)-[:R]->(q) WITH q UNWIND [1, 2] AS k MATCH (q)<-[:R]-(o) RETURN k, o.i",
      "MATCH (p:P) WITH p MATCH (p)-[:R]->(q) WITH q WITH q MATCH (q)<-[:R]-(o) RETURN o.i",
  });
}

class CapiStreamedValues : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (a:P:A {i: 1, s: 'x\"y', f: 0.1, d: date('2020-02-29'), t: localtime('12:30:00.000000001'),"
                       " l: [1, 2.5, 'z']})-[:R {w: 1.5, when: datetime('2020-01-02T03:04:05+01:00')}]->(b:Q),"
                       " (b)-[:R {w: -2}]->(:Q {i: 3})",
                       &err),
              0)
        << take_error(err);
  }
};

// Each kind of value read row by row is the value itself: members, labels
// and keys in order, floats and temporal values to the last digit.
TEST_F(CapiStreamedValues, EveryKindKeepsItsValue) {
  const std::string a =
      R"({"elementId":"1","identity":1,"labels":["A","P"],"properties":{"d":"2020-02-29","f":0.1,"i":1,)"
      R"("l":[1,2.5,"z"],"s":"x\"y","t":"12:30:00.000000001"}})";
  const std::string b = R"({"elementId":"2","identity":2,"labels":["Q"],"properties":{}})";
  const std::string c = R"({"elementId":"3","identity":3,"labels":["Q"],"properties":{"i":3}})";
  const std::string r1 =
      R"({"elementId":"1","end":2,"identity":1,"properties":{"w":1.5,"when":"2020-01-02T03:04:05+01:00"},)"
      R"("start":1,"type":"R"})";
  const std::string r2 = R"({"elementId":"2","end":3,"identity":2,"properties":{"w":-2},"start":2,"type":"R"})";
  const struct {
    const char* read;
    std::string rows;
  } cases[] = {
      {"MATCH (p:P) RETURN p.i, p.s, p", "1,x\"y," + a},
      {"MATCH (p:A) RETURN p", a},
      {"MATCH (p:Q) RETURN p ORDER BY id(p)", b + "|" + c},
      {"MATCH ()-[r]->() RETURN r ORDER BY id(r)", r1 + "|" + r2},
      {"MATCH (x)-[r:R]->(y) WHERE x.i = 1 RETURN x, r, y", a + "," + r1 + "," + b},
      {"MATCH q = (:P)-[:R]->() RETURN q", "[" + a + "," + r1 + "," + b + "]"},
      {"MATCH q = (:P)-[:R*2]->() RETURN q, length(q)", "[" + a + "," + r1 + "," + b + "," + r2 + "," + c + "],2"},
      {"MATCH q = (:P)-[:R]->() RETURN [q] AS l, {n: nodes(q)} AS m",
       "[[" + a + "," + r1 + "," + b + "]],{\"n\":[" + a + "," + b + "]}"},
      {"MATCH (p:P) RETURN [p.i, p.f] AS l, {a: p.s, d: p.d} AS m, p.d AS d, p.t AS t, p.l AS pl",
       R"([1,0.1],{"a":"x\"y","d":"2020-02-29"},2020-02-29,12:30:00.000000001,[1,2.5,"z"])"},
      {"MATCH (p:P) RETURN p.d + duration({days: 1}) AS d, duration.between(p.d, date('2021-03-01')) AS e",
       "2020-03-01,P1Y1D"},
      {"MATCH ()-[r {w: 1.5}]->() RETURN r.when, r.w", "2020-01-02T03:04:05+01:00,1.5f"},
      {"UNWIND range(1, 5) AS x RETURN x", "1|2|3|4|5"},
      {"UNWIND range(10, 1, -4) AS x RETURN x", "10|6|2"},
      {"UNWIND range(5, 1) AS x RETURN x", ""},
      {"UNWIND range(9223372036854775806, 9223372036854775807) AS x RETURN x",
       "9223372036854775806|9223372036854775807"},
      {"UNWIND range(-9223372036854775807 - 1, -9223372036854775807, 1) AS x RETURN x",
       "-9223372036854775808|-9223372036854775807"},
      {"UNWIND range(1, 3) AS x UNWIND range(1, 2) AS y RETURN x, y", "1,1|1,2|2,1|2,2|3,1|3,2"},
      {"UNWIND range(1, 2) AS x UNWIND ['a', 'b'] AS y RETURN x, y", "1,a|1,b|2,a|2,b"},
      {"UNWIND range(1, 10) AS x RETURN x SKIP 7", "8|9|10"},
      {"UNWIND range(1, 10) AS x RETURN x ORDER BY x DESC LIMIT 2", "10|9"},
      {"UNWIND range(1, 3) AS x RETURN x * 2 AS a, [x, 2] AS l, {a: x} AS m", "2,[1,2],{\"a\":1}|4,[2,2],{\"a\":2}|6,[3,2],{\"a\":3}"},
      {"UNWIND range(1, 2) AS x RETURN date({year: 2000 + x}) AS d, x / 2.0 AS f, toString(x) AS s",
       "2001-01-01,0.5f,1|2002-01-01,1f,2"},
      {"UNWIND range(1, 2) AS x UNWIND ['a', 'b'] AS y RETURN x + 1 AS a, [y, x] AS l", "2,[\"a\",1]|2,[\"b\",1]|3,[\"a\",2]|3,[\"b\",2]"},
      {"UNWIND [3, 1, 2] AS x RETURN x * 10 AS a", "30|10|20"},
      {"UNWIND range(1, 10) AS x RETURN x * 2 AS a SKIP 7 LIMIT 2", "16|18"},
      {"UNWIND range(1, 3) AS x RETURN x * 2 AS a ORDER BY a DESC", "6|4|2"},
      {"UNWIND range(1, 5) AS x WITH x * 2 AS y RETURN y", "2|4|6|8|10"},
      {"UNWIND range(1, 6) AS x WITH x WHERE x % 2 = 0 RETURN x, [x] AS l", "2,[2]|4,[4]|6,[6]"},
      {"UNWIND range(1, 3) AS x WITH x, x / 2.0 AS f WITH f RETURN f", "0.5f|1f|1.5f"},
      {"UNWIND range(1, 3) AS x WITH x UNWIND range(1, x) AS y RETURN x, y", "1,1|2,1|2,2|3,1|3,2|3,3"},
      {"WITH 3 AS n UNWIND range(1, n) AS x RETURN x, n", "1,3|2,3|3,3"},
      {"UNWIND [x IN range(1, 4) | x * 2] AS y RETURN y", "2|4|6|8"},
      {"UNWIND [x IN range(1, 6) WHERE x % 2 = 0 | [x, x / 2.0, {a: date({year: 2000 + x})}]] AS y RETURN y",
       R"([2,1.0,{"a":"2002-01-01"}]|[4,2.0,{"a":"2004-01-01"}]|[6,3.0,{"a":"2006-01-01"}])"},
      {"UNWIND [x IN range(9, 1, -4) WHERE x > 1] AS y RETURN y, y * 2 AS z", "9,18|5,10"},
      {"UNWIND [x IN range(3, 1) | x * 2] AS y RETURN y", ""},
      {"UNWIND [x IN range(1, 3) | [z IN range(1, x) | z * x]] AS y RETURN y", "[1]|[2,4]|[3,6,9]"},
      // Each row keeps its matches where it stands, and a row without one
      // comes with nulls.
      {"MATCH (n) OPTIONAL MATCH (n)-[r:R]->(m) RETURN id(n), r, m",
       "1," + r1 + "," + b + "|2," + r2 + "," + c + "|3,null,null"},
      {"MATCH (n) OPTIONAL MATCH (m)<-[r:R]-(n) RETURN id(n), id(m), type(r), r.w, m.i",
       "1,2,R,1.5f,null|2,3,R,-2,3|3,null,null,null,null"},
      {"MATCH (n) OPTIONAL MATCH (m:P)-[r]->(n) RETURN id(n), m.s, r.when",
       "1,null,null|2,x\"y,2020-01-02T03:04:05+01:00|3,null,null"},
      {"MATCH (n:Q) OPTIONAL MATCH (n)-[r:Nope|R]->(m:Q) RETURN id(n), id(r), m.i", "2,2,3|3,null,null"},
      {"MATCH (n) OPTIONAL MATCH (n)-[:Nope]->(m) RETURN id(n), m", "1,null|2,null|3,null"},
      {"MATCH (n) OPTIONAL MATCH (n)-[:R]->(m:P) RETURN id(n), m", "1,null|2,null|3,null"},
      {"UNWIND range(1, 10) AS x WITH x RETURN x SKIP 7", "8|9|10"},
      {"UNWIND range(1, 4) AS x WITH x RETURN x ORDER BY x DESC", "4|3|2|1"},
      {"UNWIND [2, 1, 2] AS x WITH DISTINCT x RETURN x", "2|1"},
      // A value drawn at random is drawn once per row, whoever reads it.
      {"UNWIND range(1, 3) AS x WITH rand() AS r RETURN r - r AS z, r = r AS e", "0f,true|0f,true|0f,true"},
      {"MATCH (p:P) WITH p RETURN p", a},
      {"MATCH (p:P) WITH p.i AS i, p RETURN i + 1 AS j, [p.s] AS l", "2,[\"x\\\"y\"]"},
      {"MATCH (x)-[r:R]->(y) WITH x, r, y WHERE x.i = 1 RETURN x, r, y", a + "," + r1 + "," + b},
      {"MATCH (p:Q) WITH p RETURN p ORDER BY id(p)", b + "|" + c},
      {"MATCH q = (:P)-[:R]->() WITH q RETURN q", "[" + a + "," + r1 + "," + b + "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.read), c.rows) << c.read;
}

// Nodes of one label in several label groups, ids interleaved, pass a WITH
// in id order; a label group made by the statement before is read too.
TEST_F(CapiStreamedValues, NodesOfSeveralLabelGroupsKeepIdOrder) {
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_, "CREATE (:M {i: 1}), (:M:N {i: 2}), (:M {i: 3}), (:M:O {i: 4}), (:M:N {i: 5})", &err), 0)
      << take_error(err);
  EXPECT_EQ(rows("MATCH (m:M) WITH m RETURN m.i"), "1|2|3|4|5");
  EXPECT_EQ(rows("MATCH (m:M) WITH m WHERE m.i > 1 RETURN m.i"), "2|3|4|5");
  EXPECT_EQ(rows("MATCH (m) WHERE m:N OR m:O WITH m RETURN m.i"), "2|4|5");
  EXPECT_EQ(rows("MATCH (m:M:N) WITH m RETURN m.i"), "2|5");
  EXPECT_EQ(rows("MATCH (m:M) UNWIND [1, 2] AS k WITH m, k RETURN m.i, k"),
            "1,1|2,1|3,1|4,1|5,1|1,2|2,2|3,2|4,2|5,2");
  EXPECT_EQ(rows("MATCH (m:M) UNWIND [1, 2] AS k RETURN m.i, k"), "1,1|2,1|3,1|4,1|5,1|1,2|2,2|3,2|4,2|5,2");
  EXPECT_EQ(rows("UNWIND [2, 1] AS k MATCH (m:M:N) RETURN m.i, k"), "2,2|5,2|2,1|5,1");
  // Relationships made out of id order: each node's come by relationship
  // id, the nodes by theirs, over several groups and over one.
  ASSERT_EQ(nuxo_run(db_,
                     "MATCH (a:M {i: 4}), (b:M {i: 1}), (c:M {i: 2}), (d:M {i: 5}) "
                     "CREATE (a)-[:T]->(b), (c)-[:T]->(d), (a)-[:T]->(c), (b)-[:T]->(a), (d)-[:T]->(b)",
                     &err),
            0)
      << take_error(err);
  EXPECT_EQ(rows("MATCH (m:M) WITH m MATCH (m)-[:T]->(x) RETURN m.i, x.i"), "1,4|2,5|4,1|4,2|5,1");
  EXPECT_EQ(rows("MATCH (m:M:N) WITH m MATCH (m)-[:T]->(x) RETURN m.i, x.i"), "2,5|5,1");
  EXPECT_EQ(rows("MATCH (m:M:N) WITH m, '__binds_2' AS t WHERE m.i > 2 MATCH (m)-->(x) RETURN t, x.i"), "__binds_2,1");
  // Every node, over every group, in id order; values a WITH computes
  // stay with their row.
  EXPECT_EQ(rows("MATCH (m) WITH m MATCH (m)-[:T]->(x) RETURN m.i, x.i"), "1,4|2,5|4,1|4,2|5,1");
  EXPECT_EQ(rows("MATCH (m) RETURN m.i"), "1|null|3|1|2|3|4|5");
  EXPECT_EQ(rows("UNWIND [2, 1] AS k MATCH (m) RETURN k, m.i"),
            "2,1|2,null|2,3|2,1|2,2|2,3|2,4|2,5|1,1|1,null|1,3|1,1|1,2|1,3|1,4|1,5");
  EXPECT_EQ(rows("MATCH (m:M) WITH m, m.i * 10 AS k, [m.i, 'a'] AS l MATCH (m)-[:T]->(x) RETURN k, l, x.i"),
            "10,[1,\"a\"],4|20,[2,\"a\"],5|40,[4,\"a\"],1|40,[4,\"a\"],2|50,[5,\"a\"],1");
  EXPECT_EQ(rows("MATCH (m) WITH m, {d: date('2020-01-01') + duration({days: coalesce(m.i, 0)}), f: m.i / 2.0} AS v "
                 "MATCH (m)-[:T]->(x) WHERE x.i > 1 RETURN v, x.i"),
            "{\"d\":\"2020-01-02\",\"f\":0.5},4|{\"d\":\"2020-01-03\",\"f\":1.0},5|"
            "{\"d\":\"2020-01-05\",\"f\":2.0},2");
  EXPECT_EQ(rows("MATCH (m:M) WITH m, m AS n MATCH (m)-[:T]->(x) WHERE x.i = 5 RETURN n.i, labels(n), x.i"),
            "2,[\"M\",\"N\"],5");
  ASSERT_EQ(nuxo_run(db_, "CREATE (:M:Fresh {i: 6})", &err), 0) << take_error(err);
  EXPECT_EQ(rows("MATCH (m:M) WITH m RETURN m.i"), "1|2|3|4|5|6");
  EXPECT_EQ(rows("CREATE (:M:Newer {i: 7}) WITH 1 AS one MATCH (m:M) WITH m RETURN m.i"), "1|2|3|4|5|6|7");
}

class CapiStreamedSeededBlocks : public ScriptTest {};

// Rows of blocks seeded in a row keep the order of the rows before them:
// relationships made out of id order, self-loops, a node without any and
// nodes of several label groups, through WITHs that carry values, filter,
// count or keep distinct rows.
TEST_F(CapiStreamedSeededBlocks, KeepTheRowOrder) {
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_,
                     "CREATE (a:M {i: 1}), (b:M:N {i: 2}), (c:M {i: 3}), (d:N {i: 4}), (:M {i: 5}), "
                     "(c)-[:T {w: 1}]->(a), (a)-[:T {w: 2}]->(b), (a)-[:T {w: 3}]->(c), (b)-[:T {w: 4}]->(b), "
                     "(b)-[:T {w: 5}]->(d), (d)-[:T {w: 6}]->(a), (a)-[:T {w: 7}]->(a), (c)-[:U {w: 8}]->(d)",
                     &err),
            0)
      << take_error(err);
  const struct {
    const char* read;
    const char* rows;
  } cases[] = {
      {"MATCH (m:M) WITH m MATCH (m)-[:T]->(x) WITH x MATCH (x)-[r]->(y) RETURN x.i, r.w, y.i",
       "2,4,2|2,5,4|3,1,1|3,8,4|1,2,2|1,3,3|1,7,1|2,4,2|2,5,4|4,6,1|1,2,2|1,3,3|1,7,1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH x MATCH (x)-->(y) WITH y MATCH (y)<-[r]-(z) RETURN y.i, "
       "r.w, z.i",
       "2,2,1|2,4,2|4,5,2|4,8,3|1,1,3|1,6,4|1,7,1|4,5,2|4,8,3|2,2,1|2,4,2|3,3,1|1,1,3|1,6,4|1,7,1|2,2,1|"
       "2,4,2|4,5,2|4,8,3|1,1,3|1,6,4|1,7,1|2,2,1|2,4,2|3,3,1|1,1,3|1,6,4|1,7,1|1,1,3|1,6,4|1,7,1"},
      {"MATCH (m) WITH m MATCH (m)-[r]-(x) WITH r, x MATCH (x)-[s]-(y) WHERE s <> r RETURN r.w, s.w, y.i",
       "1,3,1|1,8,4|2,4,2|2,5,4|3,1,1|3,8,4|6,5,2|6,8,3|7,1,3|7,2,2|7,3,3|7,6,4|2,1,3|2,3,3|2,6,4|2,7,1|"
       "4,2,1|4,5,4|5,6,1|5,8,3|1,2,2|1,3,3|1,6,4|1,7,1|3,1,3|3,2,2|3,6,4|3,7,1|8,5,2|8,6,1|5,2,1|5,4,2|"
       "6,1,3|6,2,2|6,3,3|6,7,1|8,1,1|8,3,1"},
      {"MATCH (m:M) WITH m, m.i * 10 AS k MATCH (m)-[r]->(x) WITH x, k, [k, r.w] AS l MATCH (x)-->(y) "
       "RETURN k, l, y.i",
       "10,[10,2],2|10,[10,2],4|10,[10,3],1|10,[10,3],4|10,[10,7],2|10,[10,7],3|10,[10,7],1|20,[20,4],2|"
       "20,[20,4],4|20,[20,5],1|30,[30,1],2|30,[30,1],3|30,[30,1],1|30,[30,8],1"},
      {"MATCH (m) WITH m MATCH (m)-->(x) WITH x WHERE x:N MATCH (x)-->(y) RETURN x.i, y.i", "2,2|2,4|2,2|2,4|4,1|4,1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH x MATCH (x)-->(y) WITH y RETURN y.i", "2|4|1|4|2|3|1|2|4|1|2|3|1|1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH x UNWIND [2, 1] AS k MATCH (x)-->(y) RETURN k, x.i, y.i",
       "2,2,2|2,2,4|1,2,2|1,2,4|2,3,1|2,3,4|1,3,1|1,3,4|2,1,2|2,1,3|2,1,1|1,1,2|1,1,3|1,1,1|2,2,2|2,2,4|"
       "1,2,2|1,2,4|2,4,1|1,4,1|2,1,2|2,1,3|2,1,1|1,1,2|1,1,3|1,1,1|2,4,1|1,4,1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH x UNWIND range(1, x.i % 2 + 1) AS k MATCH (x)-->(y) "
       "RETURN x.i, k, y.i",
       "2,1,2|2,1,4|3,1,1|3,1,4|3,2,1|3,2,4|1,1,2|1,1,3|1,1,1|1,2,2|1,2,3|1,2,1|2,1,2|2,1,4|4,1,1|1,1,2|"
       "1,1,3|1,1,1|1,2,2|1,2,3|1,2,1|4,1,1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH x OPTIONAL MATCH (x)-[:U]->(y) RETURN x.i, y.i",
       "2,null|3,4|1,null|2,null|4,null|1,null|4,null"},
      {"MATCH (m) WITH m MATCH (m)-->(x) WITH x MATCH (x)-->(y) RETURN y.i SKIP 2 LIMIT 3", "1|4|2"},
      {"MATCH (m) WITH m MATCH (m)-->(x) WITH x, count(*) AS c MATCH (x)-->(y) RETURN x.i, c, y.i",
       "2,2,2|2,2,4|3,1,1|3,1,4|1,3,2|1,3,3|1,3,1|4,2,1"},
      {"MATCH (m) WITH m MATCH (m)-->(x) WITH DISTINCT x MATCH (x)-->(y) WITH y MATCH (y)-->(z) RETURN "
       "y.i, z.i",
       "2,2|2,4|4,1|1,2|1,3|1,1|4,1|2,2|2,4|3,1|3,4|1,2|1,3|1,1|1,2|1,3|1,1"},
      {"MATCH (m:M) WITH m MATCH (m)-->(x) WITH m, x MATCH (x)-->(y) WITH m, y MATCH (y)-->(z) RETURN "
       "m.i, y.i, z.i",
       "1,2,2|1,2,4|1,4,1|1,1,2|1,1,3|1,1,1|1,4,1|1,2,2|1,2,4|1,3,1|1,3,4|1,1,2|1,1,3|1,1,1|2,2,2|2,2,4|"
       "2,4,1|2,1,2|2,1,3|2,1,1|3,2,2|3,2,4|3,3,1|3,3,4|3,1,2|3,1,3|3,1,1|3,1,2|3,1,3|3,1,1"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.read), c.rows) << c.read;
}

class CapiStreamedEitherWay : public ScriptTest {};

// Either way, each row's relationships come in id order, a self-loop once
// with the row's own node at its other end; a row with none comes with nulls.
TEST_F(CapiStreamedEitherWay, AnOptionalMatchTakesEachRelationshipOnce) {
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db_,
                     "CREATE (a:P {i: 1}), (b:P:X {i: 2}), (c:Q {i: 3}), (:Q {i: 4}), (a)-[:R {w: 1}]->(c), "
                     "(c)-[:R {w: 2}]->(a), (a)-[:R {w: 3}]->(a), (b)-[:S {w: 4}]->(c), (c)-[:R {w: 5}]->(b), "
                     "(b)-[:T {w: 6}]->(b)",
                     &err),
            0)
      << take_error(err);
  const std::string b = R"({"elementId":"2","identity":2,"labels":["P","X"],"properties":{"i":2}})";
  const std::string t = R"({"elementId":"6","end":2,"identity":6,"properties":{"w":6},"start":2,"type":"T"})";
  const struct {
    const char* read;
    std::string rows;
  } cases[] = {
      {"MATCH (p) OPTIONAL MATCH (p)-[r]-(q) RETURN p.i, r.w, q.i",
       "1,1,3|1,2,3|1,3,1|2,4,3|2,5,3|2,6,2|3,1,1|3,2,1|3,4,2|3,5,2|4,null,null"},
      {"MATCH (p:P) OPTIONAL MATCH (p)-[r:R]-(q) RETURN p.i, q.i", "1,3|1,3|1,1|2,3"},
      {"MATCH (p) OPTIONAL MATCH (q:Q)-[r:R|S]-(p) RETURN p.i, type(r), q.i",
       "1,R,3|1,R,3|2,S,3|2,R,3|3,null,null|4,null,null"},
      {"MATCH (p) OPTIONAL MATCH (p)-[r:Nope]-(q) RETURN p.i, q", "1,null|2,null|3,null|4,null"},
      {"MATCH (p) OPTIONAL MATCH (p)-[r:T|Nope]-(q) RETURN p.i, r, q",
       "1,null,null|2," + t + "," + b + "|3,null,null|4,null,null"},
      {"MATCH (p) OPTIONAL MATCH (p)-[r]-(q:X) RETURN p.i, id(r), q.i", "1,null,null|2,6,2|3,4,2|3,5,2|4,null,null"},
      {"MATCH (p) OPTIONAL MATCH (p)-[r]-(q) RETURN p.i, r.w SKIP 3 LIMIT 4", "2,4|2,5|2,6|3,1"},
      {"MATCH (p) OPTIONAL MATCH (p)-[r]-(q) RETURN p.i AS a, q.i AS b ORDER BY b, a",
       "1,1|3,1|3,1|2,2|3,2|3,2|1,3|1,3|2,3|2,3|4,null"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.read), c.rows) << c.read;
}

// A read's failure mid-stream comes with the row that fails; the rows
// before it were handed out.
TEST_F(CapiStreamedValues, AFailingRowFailsTheFetchThatReachesIt) {
  for (const char* read : {"UNWIND range(1, 100000) AS x RETURN 10 / (x - 3) AS y",
                           "UNWIND [x IN range(1, 100000) | 10 / (x - 3)] AS y RETURN y"}) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    ASSERT_EQ(nuxo_exec_one(db_, read, &table, &err), NUXO_OK) << read << ": " << take_error(err);
    nuxo_rows* rows = nullptr;
    ASSERT_EQ(nuxo_table_rows_open(table, &rows, &err), NUXO_OK) << take_error(err);
    NuxoResultCell cells[1];
    std::uint64_t n = 0;
    ASSERT_EQ(nuxo_rows_next(rows, cells, 1, &n, &err), 1) << read << ": " << take_error(err);
    EXPECT_EQ(cells[0].int_value, -5);
    ASSERT_EQ(nuxo_rows_next(rows, cells, 1, &n, &err), 1) << read << ": " << take_error(err);
    EXPECT_EQ(cells[0].int_value, -10);
    EXPECT_EQ(nuxo_rows_next(rows, cells, 1, &n, &err), NUXO_EERR) << read;
    EXPECT_EQ(take_error(err), "Integer division by zero") << read;
    nuxo_rows_close(rows);
    nuxo_table_close(table);
  }
}

}  // namespace NUXO_FILE_LOCAL
