// A pattern node whose property the WHERE equates with a property of a node
// bound before it (a.k = b.k) is looked up by that value in the binding
// stage, not joined whole and filtered. The rows are Cypher's equality:
// 1 equals 1.0, texts, lists and booleans equal their like, null nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/base_binds_sql.h"
#include "capi/script_results.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class CapiStagedCorrelation : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:P {k: 1, n: 'p1'}), (:P {k: 'x', n: 'p2'}), (:P {k: [1, 2], n: 'p3'}),"
                       " (:P {k: true, n: 'p4'}), (:P {n: 'p5'}), (:P {k: 2.5, n: 'p6'}),"
                       " (:Q {k: 1.0, n: 'q1'}), (:Q {k: 'x', n: 'q2'}), (:Q {k: [1, 2], n: 'q3'}),"
                       " (:Q {k: true, n: 'q4'}), (:Q {k: 2, n: 'q5'}), (:Q {k: 'xy', n: 'q6'}), (:Q {n: 'q7'}),"
                       " (:Q {k: '1', n: 'q8'})",
                       &err),
              0)
        << take_error(err);
  }

  std::string run(const std::string& text) { return json_rows(text.c_str()); }
  std::string base_sql(const std::string& text) { return last_base_sql(db_, text); }
};

// Each read in a staged block (after an UNWIND) finds the rows of the
// general road, and its base fill looks b up through the correlation.
TEST_F(CapiStagedCorrelation, SameRowsAsTheGeneralRoad) {
  const char* reads[] = {
      "MATCH (a:P), (b:Q) WHERE a.k = b.k RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P), (b:Q) WHERE b.k = a.k RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P), (b:Q) WHERE a.k = b.k AND b.n <> 'q1' RETURN a.n, b.n ORDER BY a.n, b.n",
      "MATCH (a:P {n: 'p1'}), (b) WHERE b.k = a.k RETURN b.n ORDER BY b.n",
      "MATCH (a:P), (b:Q) WHERE a.k = b.k OR b.n = 'q7' RETURN a.n, b.n ORDER BY a.n, b.n",
  };
  const std::string expected_pairs =
      R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])";
  EXPECT_EQ(run(reads[0]), expected_pairs);
  for (const char* read : reads) {
    const std::string staged = std::string("UNWIND [0] AS z ") + read;
    EXPECT_EQ(run(staged), run(read)) << read;
    const bool correlated = std::string(read).find(" OR ") == std::string::npos;
    EXPECT_EQ(base_sql(staged).find("\"__cr_b\"") != std::string::npos, correlated) << read;
  }
}

// A node the seed rows carry in is a source as well: its value is read from
// its id in the row.
TEST_F(CapiStagedCorrelation, CarriedNodeIsASource) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:P) WITH a MATCH (b:Q) WHERE b.k = a.k RETURN a.n, b.n ORDER BY a.n",
       R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])"},
      {"MATCH (a:P {n: 'p5'}) WITH a MATCH (b:Q) WHERE a.k = b.k RETURN b.n", "[]"},
      {"MATCH (a:P {n: 'p2'}) WITH a MATCH (b:Q) WHERE b.k = a.k AND b.n STARTS WITH 'q' RETURN b.n", R"([["q2"]])"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_NE(base_sql(text).find("\"__cr_b\""), std::string::npos) << text;
  }
}

// Before a write the same rows are written, once each.
TEST_F(CapiStagedCorrelation, BeforeAWrite) {
  EXPECT_EQ(run("MATCH (a:P), (b:Q) WHERE a.k = b.k CREATE (a)-[:SAME]->(b) RETURN count(*)"), "[[4]]");
  EXPECT_EQ(run("MATCH (a)-[:SAME]->(b) RETURN a.n, b.n ORDER BY a.n"),
            R"([["p1","q1"],["p2","q2"],["p3","q3"],["p4","q4"]])");
  EXPECT_EQ(run("UNWIND ['p1', 'p6'] AS m MATCH (a:P {n: m}), (b:Q) WHERE b.k = a.k SET b.seen = m RETURN b.n"),
            R"([["q1"]])");
  EXPECT_EQ(run("MATCH (b:Q) WHERE b.seen IS NOT NULL RETURN b.n, b.seen"), R"([["q1","p1"]])");
}

// Sources N (numbers and a null) and A (also a text and a list), targets B
// of every stored type; relationships T from the sources to the targets.
class CapiStagedCorrelationForms : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (n1:N {n: 'n1', j: 1}), (n2:N {n: 'n2', j: 2.5}), (n3:N {n: 'n3'}),"
                       " (n4:N {n: 'n4', j: -3}), (n5:N {n: 'n5', j: 1.0}),"
                       " (:A {n: 'a1', j: 1}), (:A {n: 'a2', j: 'x'}), (:A {n: 'a3', j: [1]}), (:A {n: 'a4'}),"
                       " (b1:B {n: 'b1', k: 2, m: 1}), (b2:B {n: 'b2', k: 2.0, m: 1.0}), (b3:B {n: 'b3', k: 3.5}),"
                       " (:B {n: 'b4', k: 'x1'}), (:B {n: 'b5', k: '1x'}), (b6:B {n: 'b6', k: -2}),"
                       " (:B {n: 'b7', k: [1, 1]}), (:B {n: 'b8', k: true}), (b9:B {n: 'b9'}),"
                       " (b10:B {n: 'b10', k: 1, m: 2}), (:B {n: 'b11', k: 0.5}), (:B {n: 'b12', k: 'x'}),"
                       " (:B {n: 'b13', k: -1.0, m: -1, p: 1, q: 1}),"
                       " (n1)-[:T]->(b1), (n1)-[:T]->(b2), (n1)-[:T]->(b3), (n2)-[:T]->(b3), (n2)-[:T]->(b1),"
                       " (n4)-[:T]->(b6), (n5)-[:T]->(b1), (n3)-[:T]->(b9), (b10)-[:T]->(n1), (b1)-[:T]->(n5)",
                       &err),
              0)
        << take_error(err);
  }

  std::string run(const std::string& text) { return json_rows(text.c_str()); }
  std::string base_sql(const std::string& text) { return last_base_sql(db_, text); }
};

// Each form finds, in a staged block, the rows of the read road and of a
// WHERE the lookup cannot use (NOT of the negation), and looks b up.
TEST_F(CapiStagedCorrelationForms, SameRowsAsWithoutTheLookup) {
  struct Case {
    const char* source;  // label of a
    const char* where;
    const char* unusable;
  };
  const Case cases[] = {
      {"N", "b.k = a.j + 1", "NOT (b.k <> a.j + 1)"},
      {"A", "b.k = a.j + 1", "NOT (b.k <> a.j + 1)"},
      {"A", "b.k = 1 + a.j", "NOT (b.k <> 1 + a.j)"},
      {"A", "a.j + 1 = b.k", "NOT (a.j + 1 <> b.k)"},
      {"N", "b.k = a.j - 2", "NOT (b.k <> a.j - 2)"},
      {"N", "b.k = a.j + 0.5", "NOT (b.k <> a.j + 0.5)"},
      {"N", "b.k = a.j - 1.5", "NOT (b.k <> a.j - 1.5)"},
      {"N", "b.k IN [a.j, a.j + 1]", "NOT (NOT (b.k IN [a.j, a.j + 1]))"},
      {"N", "b.k IN [a.j - 0, 1 + a.j, a.j]", "NOT (NOT (b.k IN [a.j - 0, 1 + a.j, a.j]))"},
      {"A", "b.k IN [1 + a.j, a.j]", "NOT (NOT (b.k IN [1 + a.j, a.j]))"},
      {"N", "b.k IN [a.j - 2]", "NOT (NOT (b.k IN [a.j - 2]))"},
      {"N", "b.k IN [a.j + 2, a.j - 2, a.j + 1]", "NOT (NOT (b.k IN [a.j + 2, a.j - 2, a.j + 1]))"},
      {"N", "b.k = a.j + 2 OR b.k = a.j - 2", "NOT (b.k <> a.j + 2 AND b.k <> a.j - 2)"},
      {"N", "b.k = a.j OR b.k = a.j + 1", "NOT (b.k <> a.j AND b.k <> a.j + 1)"},
      {"A", "b.k = a.j + 1 OR a.j = b.k", "NOT (b.k <> a.j + 1 AND a.j <> b.k)"},
      {"N", "(b.k = a.j + 1 OR b.k = a.j - 4.5) AND b.n <> 'b2'",
       "NOT (b.k <> a.j + 1 AND b.k <> a.j - 4.5) AND b.n <> 'b2'"},
      {"N", "b.k = a.j + 1 AND b.m = a.j", "NOT (b.k <> a.j + 1 OR b.m <> a.j)"},
  };
  for (const Case& c : cases) {
    const std::string head = std::string("MATCH (a:") + c.source + "), (b:B) WHERE ";
    const std::string tail = " RETURN a.n, b.n ORDER BY a.n, b.n";
    const std::string read = head + c.where + tail;
    const std::string staged = "UNWIND [0] AS z " + read;
    const std::string plain = "UNWIND [0] AS z " + head + c.unusable + tail;
    const std::string expected = run(read);
    EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << read << ": " << expected;
    EXPECT_EQ(run(staged), expected) << c.where;
    EXPECT_EQ(run(plain), expected) << c.unusable;
    EXPECT_NE(base_sql(staged).find("\"__cr_b\""), std::string::npos) << c.where;
    EXPECT_EQ(base_sql(plain).find("\"__cr_b\""), std::string::npos) << c.unusable;
  }
}

// Values compare as Cypher values: 1 + 1 finds 2 and 2.0, a text source
// concatenates, a list source appends, a null finds nothing.
TEST_F(CapiStagedCorrelationForms, ValuesAreCypherValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [0] AS z MATCH (a:A), (b:B) WHERE b.k = a.j + 1 RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["a1","b1"],["a1","b2"],["a2","b4"],["a3","b7"]])"},
      {"UNWIND [0] AS z MATCH (a:A), (b:B) WHERE b.k = 1 + a.j RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["a1","b1"],["a1","b2"],["a2","b5"],["a3","b7"]])"},
      {"MATCH (a:N) WITH a MATCH (b:B) WHERE b.k = a.j - 2 RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["n1","b13"],["n2","b11"],["n5","b13"]])"},
      {"MATCH (a:N {n: 'n3'}) WITH a MATCH (b:B) WHERE b.k IN [a.j, a.j + 1] RETURN b.n", "[]"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(run(text), expected) << text;
    EXPECT_NE(base_sql(text).find("\"__cr_b\""), std::string::npos) << text;
  }
  // a.j - 2 of a text is an error, with or without the lookup.
  const std::string failed = run("UNWIND [0] AS z MATCH (a:A), (b:B) WHERE b.k = a.j - 2 RETURN b.n");
  EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
  EXPECT_EQ(run("UNWIND [0] AS z MATCH (a:A), (b:B) WHERE NOT (b.k <> a.j - 2) RETURN b.n"), failed);
  // No relationship leaves a: the WHERE is computed on no row, nor is the
  // lookup's value.
  const std::string unreached = "MATCH (a:A) WITH a MATCH (a)-[:T]->(b) WHERE b.k = a.j - 2 RETURN b.n";
  EXPECT_EQ(run(unreached), "[]");
  EXPECT_NE(base_sql(unreached).find("\"__cr_b\""), std::string::npos);
}

// Conjuncts the lookup cannot use leave b joined whole; the rows stay.
TEST_F(CapiStagedCorrelationForms, FormsWithoutALookup) {
  std::string list17 = "a.j";
  std::string or17 = "b.k = a.j";
  for (int i = 1; i <= 16; ++i) {
    list17 += ", a.j + " + std::to_string(i);
    or17 += " OR b.k = a.j + " + std::to_string(i);
  }
  const std::string wheres[] = {
      "b.k = a.j OR b.n = 'b1'",           // an OR over another property
      "b.k = a.j OR b.k = a.n",            // two source properties
      "b.k = a.j OR b.m = a.j",            // two target properties
      "b.k = a.j * 2",                     // not a sum
      "b.k = a.j + a.j",                   // no literal
      "b.k = 2 - a.j",                     // a literal minus the property
      "b.k IN [a.j, 2]",                   // a list element of another form
      "NOT (b.k = a.j)",
      "b.k IN [" + list17 + "]",           // 17 values
      or17,
  };
  for (const std::string& where : wheres) {
    const std::string read = "MATCH (a:N), (b:B) WHERE " + where + " RETURN a.n, b.n ORDER BY a.n, b.n";
    const std::string staged = "UNWIND [0] AS z " + read;
    EXPECT_EQ(run(staged), run(read)) << where;
    EXPECT_EQ(base_sql(staged).find("\"__cr_b\""), std::string::npos) << where;
  }
}

// Several candidates: the best three, one per target key, each narrowing
// the same node.
TEST_F(CapiStagedCorrelationForms, AtMostThreeLookupsOnePerKey) {
  const std::string read =
      "MATCH (a:N), (b:B) WHERE b.k = a.j - 2 AND b.k IN [a.j - 2, a.j] AND b.m = a.j - 2 AND b.p = a.j"
      " AND b.q = a.j AND b.q = a.j RETURN a.n, b.n ORDER BY a.n, b.n";
  const std::string staged = "UNWIND [0] AS z " + read;
  EXPECT_EQ(run(read), R"([["n1","b13"],["n5","b13"]])");
  EXPECT_EQ(run(staged), run(read));
  EXPECT_EQ(count_of(base_sql(staged), "\"__cr_b\".id IN ("), 3u);
  const std::string two = "UNWIND [0] AS z MATCH (a:N), (b:B) WHERE b.k = a.j + 1 AND b.m = a.j RETURN a.n, b.n";
  EXPECT_EQ(run(two), R"([["n1","b1"],["n1","b2"],["n5","b1"],["n5","b2"]])");
  EXPECT_EQ(count_of(base_sql(two), "\"__cr_b\".id IN ("), 2u);
}

// The far node of a relationship from a bound node is looked up, and the
// relationship joined between the two (the lookup first, never a scan of
// the relationships): the rows of the read road, in either direction, never
// one relationship twice in a pattern.
TEST_F(CapiStagedCorrelationForms, FarNodeOfARelationship) {
  const std::pair<const char*, const char*> cases[] = {
      {"(a)-[:T]->(b) WHERE b.k = a.j + 1 RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["n1","b1"],["n1","b2"],["n2","b3"],["n4","b6"],["n5","b1"]])"},
      {"(a)-[r:T]->(b:B) WHERE b.k IN [a.j + 1, a.j + 2.5] RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["n1","b1"],["n1","b2"],["n1","b3"],["n2","b3"],["n4","b6"],["n5","b1"]])"},
      {"(a)-[:T]->(b) WHERE b.k = a.j OR b.k = a.j + 1 RETURN a.n, b.n ORDER BY a.n, b.n",
       R"([["n1","b1"],["n1","b2"],["n2","b3"],["n4","b6"],["n5","b1"]])"},
      {"(a)<-[:T]-(b) WHERE b.k = a.j RETURN a.n, b.n ORDER BY a.n, b.n", R"([["n1","b10"]])"},
      {"(c)<-[:T]-(a)-[:T]->(b) WHERE b.k = a.j + 1 RETURN a.n, c.n, b.n ORDER BY a.n, c.n, b.n",
       R"([["n1","b1","b2"],["n1","b2","b1"],["n1","b3","b1"],["n1","b3","b2"],["n2","b1","b3"]])"},
  };
  for (const auto& [pattern, expected] : cases) {
    const std::string staged = std::string("MATCH (a:N) WITH a MATCH ") + pattern;
    const std::string read = std::string("MATCH (a:N), ") + pattern;
    EXPECT_EQ(run(read), expected) << read;
    EXPECT_EQ(run(staged), expected) << staged;
    EXPECT_EQ(base_sql(staged).find("CROSS JOIN \"b_seed\""), std::string::npos) << staged;
    const std::string plan = compact_explain_on(db_, staged);
    EXPECT_NE(plan.find("SEARCH __cr_b USING INTEGER PRIMARY KEY"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN e_"), std::string::npos) << plan;
  }
}

// Before a write: the rows a lookup finds are written once each.
TEST_F(CapiStagedCorrelationForms, BeforeAWrite) {
  const std::string create = "MATCH (a:N), (b:B) WHERE b.k = a.j + 1 CREATE (a)-[:NEXT]->(b) RETURN count(*)";
  EXPECT_NE(base_sql(create).find("\"__cr_b\""), std::string::npos);
  EXPECT_EQ(run(create), "[[6]]");
  EXPECT_EQ(run("MATCH (a)-[:NEXT]->(b) RETURN a.n, b.n ORDER BY a.n, b.n"),
            R"([["n1","b1"],["n1","b2"],["n2","b3"],["n4","b6"],["n5","b1"],["n5","b2"]])");
  const std::string set = "MATCH (a:N) WITH a MATCH (a)-[:T]->(b) WHERE b.k IN [a.j - 4.5, a.j + 1] SET b.hit = a.n"
                          " RETURN a.n, b.n ORDER BY a.n, b.n";
  EXPECT_NE(base_sql(set).find("\"__cr_b\""), std::string::npos);
  EXPECT_EQ(run(set), R"([["n1","b1"],["n1","b2"],["n2","b3"],["n4","b6"],["n5","b1"]])");
  EXPECT_EQ(run("MATCH (b:B) WHERE b.hit IS NOT NULL RETURN b.n,"
                " CASE b.n WHEN 'b1' THEN b.hit IN ['n1', 'n5'] ELSE b.hit END ORDER BY b.n"),
            R"([["b1",true],["b2","n1"],["b3","n2"],["b6","n4"]])");
}

// Numbers beyond 2^53 equal as Cypher compares them: an integer and the
// float it rounds to.
TEST(CapiStagedCorrelationNumbers, LargeIntegersAndTheirFloats) {
  nuxo_db* db = nullptr;
  ASSERT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  char* err = nullptr;
  ASSERT_EQ(nuxo_run(db,
                     "CREATE (:A {n: 'i', j: 9007199254740993}), (:A {n: 'f', j: 9007199254740992.0}),"
                     " (:B {n: 'bi', k: 9007199254740993}), (:B {n: 'bf', k: 9007199254740992.0}),"
                     " (:B {n: 'bj', k: 9007199254740992}), (:A {n: 'max', j: 9223372036854775807}),"
                     " (:C)-[:T]->(:C)",
                     &err),
            0)
      << take_error(err);
  const std::string tail = " RETURN a.n, b.n ORDER BY a.n, b.n";
  const std::string with = "UNWIND [0] AS z MATCH (a:A), (b:B) WHERE b.k = a.j" + tail;
  const std::string without = "UNWIND [0] AS z MATCH (a:A), (b:B) WHERE NOT (b.k <> a.j)" + tail;
  const std::string expected = json_rows_on(db, without.c_str());
  EXPECT_EQ(expected, R"([["f","bf"],["f","bi"],["f","bj"],["i","bf"],["i","bi"]])");
  EXPECT_EQ(json_rows_on(db, with.c_str()), expected);
  EXPECT_NE(last_base_sql(db, with).find("\"__cr_b\""), std::string::npos);
  // max + 1 overflows wherever the WHERE computes it; the lookup alone
  // never does.
  const std::string overflow = json_rows_on(db, "MATCH (a:A), (b:B) WHERE b.k = a.j + 1 RETURN b.n");
  EXPECT_EQ(overflow.rfind("error: ", 0), 0u) << overflow;
  EXPECT_EQ(json_rows_on(db, "UNWIND [0] AS z MATCH (a:A), (b:B) WHERE b.k = a.j + 1 RETURN b.n"), overflow);
  const std::string unreached = "MATCH (a:A {n: 'max'}) WITH a MATCH (a)-[:T]->(b) WHERE b.k = a.j + 1 RETURN b.n";
  EXPECT_EQ(json_rows_on(db, unreached.c_str()), "[]");
  EXPECT_NE(last_base_sql(db, unreached).find("\"__cr_b\""), std::string::npos);
  nuxo_close(db);
}

}  // namespace
