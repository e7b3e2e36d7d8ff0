// Variable-length relationships through the C functions: bounded walks and
// their relationship uniqueness, the walks the unrolled joins must not take,
// and the special read forms (edge chains, bounded paths), whose rows must
// equal the general form's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "core/backends/default/sql/read_segment_emitter.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::testing::capi;
using nuxo::core::testing::compiled_text::clauses_of;

// The general road's forms: the native planners, which walk these reads in
// the engine, are off.
class CapiVarLength : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    set_native_read_planners_enabled(false);
  }
  void TearDown() override {
    set_special_read_forms_enabled(true);
    set_native_read_planners_enabled(true);
    ScriptTest::TearDown();
  }

  void create(const char* script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script, &err), 0) << script << ": " << take_error(err);
  }

  // The rows of `script` in text order, for reads whose order is not fixed.
  std::string sorted_rows(const char* script) {
    const std::string all = rows(script);
    if (all.rfind("error: ", 0) == 0) return all;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (!all.empty()) {
      const std::size_t bar = all.find('|', start);
      lines.push_back(all.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + line;
    return out;
  }

  // The SELECT the read lowering yields for `script`.
  std::string sql_of(const char* script) {
    auto plan = lower_return_only_ir(*db_->db, clauses_of(script));
    if (!plan) return "error: " + plan.error().message;
    for (const auto& op : plan->ops) {
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) return yield->select_sql;
    }
    return "no YieldSelect";
  }

  // Which form wrote the read: 'd' distinct endpoints, 'c' edge chain, 'b' bounded path, 'g' general,
  // 'e' an error.
  char form_of(const char* script) {
    const std::string sql = sql_of(script);
    if (sql.rfind("error: ", 0) == 0) return 'e';
    if (sql.find("_endpoint(endpoint_id) AS (\n") != std::string::npos) return 'd';
    if (sql.find("FROM path_rows b\n") != std::string::npos) return 'b';
    if (sql.find(" AS l\nJOIN edge e0 INDEXED BY") != std::string::npos) return 'c';
    return 'g';
  }
};

TEST_F(CapiVarLength, BoundedWalks) {
  create("CREATE (:Person {name:'Ann'})-[:KNOWS]->(:Person {name:'Bob'})-[:KNOWS]->({name:'Cid'})");
  const struct {
    const char* script;
    const char* expected;  // rows in text order
  } cases[] = {
      {"MATCH p = (a:Person {name: 'Ann'})-[:KNOWS*1..2]->(b) RETURN length(p) AS l ORDER BY l", "1|2"},
      {"MATCH (a:Person)-[:KNOWS*1..2]->(b) RETURN b.name", "Bob|Cid|Cid"},
      {"MATCH (a:Person)-[:KNOWS*2..2]-(b) RETURN a.name, b.name", "Ann,Cid"},
      {"MATCH (a)-[:KNOWS*0..1]->(b {name: 'Cid'}) RETURN a.name", "Bob|Cid"},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_rows(c.script), c.expected) << c.script;
}

// One path never passes a relationship twice: not as two hops of one walk,
// not as a fixed hop and a hop of a walk.
TEST_F(CapiVarLength, RelationshipsOfOnePatternAreDistinct) {
  create("CREATE (:Person {name:'Ann'})-[:KNOWS]->(:Person {name:'Bob'})");
  EXPECT_EQ(rows("MATCH (a:Person)-[:KNOWS*2..2]-(b) RETURN count(*) AS c"), "0");
  EXPECT_EQ(rows("MATCH (a:Person)-[:KNOWS*1..3]-(b) RETURN count(*) AS c"), "2");
  EXPECT_EQ(rows("MATCH (a:Person {name: 'Ann'})-[:KNOWS]-(b)-[:KNOWS*1..2]-(c) RETURN count(*) AS c"), "0");
  set_special_read_forms_enabled(false);
  EXPECT_EQ(rows("MATCH (a:Person)-[:KNOWS*2..2]-(b) RETURN count(*) AS c"), "0");
}

TEST_F(CapiVarLength, ASelfLoopMatchesOnce) {
  create("CREATE (a:Person {name:'Ann'})-[:LIKES]->(a), (a)-[:LIKES]->(:Person {name:'Bob'})");
  EXPECT_EQ(sorted_rows("MATCH (a:Person)-[r:LIKES]-(b) WHERE a.name = 'Ann' RETURN b.name"), "Ann|Bob");
  EXPECT_EQ(sorted_rows("MATCH (a:Person {name: 'Ann'})-[:LIKES*1..1]-(b) RETURN b.name"), "Ann|Bob");
  // Ann, the loop, Ann, then Bob; or Bob, then back to Ann.
  EXPECT_EQ(sorted_rows("MATCH (a:Person {name: 'Ann'})-[:LIKES*2..2]-(b) RETURN b.name"), "Bob");
}

// The unrolled joins reach five hops; a longer walk is walked whole, an
// unbounded one up to 64 hops, each relationship once.
TEST_F(CapiVarLength, LongerWalksAreNeverCut) {
  std::string chain = "CREATE (:N {i:0})";
  for (int i = 1; i <= 7; ++i) chain += "-[:T]->(:N {i:" + std::to_string(i) + "})";
  create((chain + ", (c:Cy {i:0})-[:T]->(:Cy {i:1})-[:T]->(c)").c_str());
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a:N {i:0})-[:T*1..7]->(b) RETURN count(*)", "7"},
      {"MATCH (a:N)-[*6..6]->(b) RETURN a.i, b.i ORDER BY a.i", "0,6|1,7"},
      {"MATCH (a:N)-[*]->(b) RETURN count(*)", "28"},
      {"MATCH (a:N {i:7})<-[*7..]-(b) RETURN b.i", "0"},
      {"MATCH (a:N {i:3})-[*6]-(b) RETURN count(*)", "0"},
      // A cycle ends the walk: each relationship once per path.
      {"MATCH (a:Cy {i:0})-[*]->(b) RETURN b.i ORDER BY b.i", "0|1"},
      {"MATCH (a:Cy {i:0})-[*]-(b) RETURN count(*)", "4"},
      {"MATCH (a)-[*1..100]->(b) RETURN count(*)",
       "error: Error: variable-length relationship bound above 64 is not supported"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string out = rows(text);
    EXPECT_EQ(out.substr(0, out.find('\n')), expected) << text;
  }
}

// An unbounded walk that could take a 65th hop fails the read rather than
// stopping there; a bound of at most 64 answers.
TEST_F(CapiVarLength, UnboundedWalksPast64HopsAreRefused) {
  std::string chain = "CREATE (:N {i:0})";
  for (int i = 1; i <= 70; ++i) chain += "-[:T]->(:N {i:" + std::to_string(i) + "})";
  create(chain.c_str());
  EXPECT_EQ(rows("MATCH (a:N {i:0})-[:T*]->(b) RETURN count(*), max(b.i)"),
            "error: variable-length pattern longer than 64 hops: give an upper bound of at most 64");
  EXPECT_EQ(rows("MATCH (a:N {i:0})-[:T*60..64]->(b) RETURN count(*)"), "5");
}

// Multi-edges, a self-loop, two types and nodes with and without labels.
class CapiPathSpecialForms : public CapiVarLength {
 protected:
  void SetUp() override {
    CapiVarLength::SetUp();
    create(
        "CREATE (a:P {n: 1})-[:E {w: 1}]->(b:P {n: 2}), (a)-[:E {w: 2}]->(b), (b)-[:E]->(c:Q {n: 3}), "
        "(c)-[:E]->(c), (c)-[:F]->(a), (b)-[:F]->(d {n: 4}), (d)-[:E]->(e:Q {n: 5})");
  }
};

TEST_F(CapiPathSpecialForms, EqualTheGeneralForm) {
  const struct {
    const char* script;
    char form;
  } cases[] = {
      {"MATCH (a:P)-[*1..2]->(b) RETURN a.n, b.n", 'c'},
      {"MATCH (a:P)-[*1..5]->(b) RETURN a.n, b.n", 'c'},
      {"MATCH (a:P)-[*1..5]-(b) RETURN a.n, b.n", 'c'},
      {"MATCH (a:P)-[:E*3..5]-(b) RETURN a.n, b.n", 'c'},
      {"MATCH (a)-[:E|F*2..3]-(b:Q) RETURN a.n, b.n", 'c'},
      {"MATCH (a {n: 2})<-[*1..4]-(b) RETURN b.n", 'c'},
      {"MATCH (a:Q)-[*1..2]-(b) RETURN b, count(*) AS c", 'c'},
      {"MATCH (a:P)-[*1..3]->(b) RETURN count(DISTINCT b) AS c, count(b.n) AS d", 'c'},
      {"MATCH (a:P)-[*1..3]->(b) RETURN DISTINCT b.n + 1 AS m, labels(b) AS l", 'c'},
      {"MATCH p = (a:Q)-[*1..3]-(b) RETURN p, length(p) AS l", 'c'},
      {"MATCH p = (a:P)-[:E*1..2]->(b) RETURN nodes(p) AS ns, relationships(p) AS rs LIMIT 50", 'c'},
      {"MATCH p = (a)-[:E*1..2]->(b:Q) RETURN p, nodes(p) AS ns, a", 'c'},
      {"MATCH (a:P)-[:E]->(b)-[*1..2]->(c) RETURN a.n, b.n, c.n", 'b'},
      {"MATCH (a:P)<-[:F]-(b)<-[*1..2]-(c) RETURN a.n, b.n, c.n", 'b'},
      {"MATCH p = (a:P)-[:E]->(b)-[:E*1..2]->(c) RETURN p, length(p) AS l", 'b'},
      {"MATCH p = (a:Q)-[*1..2]-(b)-[*1..2]-(c) RETURN p", 'b'},
      {"MATCH p = (a)-[*1..2]-(b:Q)-[*2..2]-(c) RETURN a.n, b.n, c.n, length(p) AS l", 'b'},
      {"MATCH p = (a:P)-[:E]->(b)-[*1..2]->(c) RETURN c.n, count(*) AS k", 'b'},
      {"MATCH (a:P)-[:E]->(b)-[*1..2]->(c) RETURN DISTINCT c", 'b'},
      {"MATCH (a:P)-[*1..3]->(b) RETURN DISTINCT b.n", 'd'},
      {"MATCH (a:P)-[*1..5]-(b) RETURN DISTINCT b.n", 'd'},
      {"MATCH (a)-[:E*..2]->(b:Q) RETURN DISTINCT a.n", 'd'},
      {"MATCH (a {n: 2})<-[:E|F*1..4]-(b) RETURN DISTINCT id(b) AS i", 'd'},
      {"MATCH (a:P)-[*1..2]-(b:Q) RETURN DISTINCT b.n", 'd'},
      {"MATCH (a:Q {n: 3})-[*1..3]-(b) RETURN DISTINCT b.n", 'd'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_of(c.script), c.form) << c.script;
    const std::string special = sorted_rows(c.script);
    EXPECT_EQ(special.rfind("error: ", 0), std::string::npos) << c.script << ": " << special;
    set_special_read_forms_enabled(false);
    EXPECT_EQ(form_of(c.script), 'g') << c.script;
    EXPECT_EQ(sorted_rows(c.script), special) << c.script;
    set_special_read_forms_enabled(true);
  }
}

// Distinct endpoints: one plain join chain per hop count and orientation
// from the anchor's candidates, only distinct far ends kept, the item's
// property joined once per end.
TEST_F(CapiPathSpecialForms, DistinctEndpointSql) {
  const std::string directed = sql_of("MATCH (a:P)-[*1..3]->(b) RETURN DISTINCT b.n");
  EXPECT_NE(directed.find("seg0_endpoint(endpoint_id) AS (\nSELECT DISTINCT endpoint_id FROM (\nSELECT r.node_id AS "
                          "endpoint_id\nFROM \"n0\" AS l\nJOIN edge e0 INDEXED BY idx_edge_from_type_to_id ON e0.from_node "
                          "= l.node_id\nJOIN \"n1\" AS r ON r.node_id = e0.to_node\nUNION ALL\n"),
            std::string::npos)
      << directed;
  EXPECT_NE(directed.find("JOIN edge e2 INDEXED BY idx_edge_from_type_to_id ON e2.from_node = e1.to_node AND e2.id <> "
                          "e0.id AND e2.id <> e1.id\nJOIN \"n1\" AS r ON r.node_id = e2.to_node\n)\n)\n\nSELECT\n"),
            std::string::npos)
      << directed;
  EXPECT_NE(directed.find("FROM \"seg0_endpoint\" AS reach\nJOIN n1 AS t0 ON t0.node_id = reach.endpoint_id\nLEFT JOIN "
                          "node_property "),
            std::string::npos)
      << directed;
  // DISTINCT of a property compares values as Cypher does.
  EXPECT_NE(directed.find("GROUP BY nuxo_cypher_group_key("), std::string::npos) << directed;
  // Three hop counts of one orientation each.
  auto branches = [](const std::string& sql) {
    std::size_t n = 0;
    for (std::size_t at = sql.find("AS endpoint_id\n"); at != std::string::npos; at = sql.find("AS endpoint_id\n", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(branches(directed), 3u);
  // The anchor is the to node; walked from it, an undirected walk runs both
  // ways along each hop (2 + 4 branches) and takes a self-loop once.
  const std::string undirected = sql_of("MATCH (a)-[*1..2]-(b:Q) RETURN DISTINCT a.n");
  EXPECT_EQ(branches(undirected), 6u);
  EXPECT_NE(undirected.find("FROM \"n1\" AS l\nJOIN edge e0 INDEXED BY idx_edge_to_type_from_id ON e0.to_node = "
                            "l.node_id AND e0.from_node <> e0.to_node\nJOIN \"n0\" AS r ON r.node_id = e0.from_node"),
            std::string::npos)
      << undirected;
}

// The general form's walks start at the candidates of a narrowed from node,
// never at every relationship of the graph; an unnarrowed one is not seeded.
TEST_F(CapiPathSpecialForms, GeneralFormSeedsTheWalks) {
  set_special_read_forms_enabled(false);
  const std::string seeded = sql_of("MATCH (a:P)-[*1..2]->(b) RETURN b.n");
  EXPECT_NE(seeded.find("WHERE e1.src IN (SELECT node_id FROM \"n0\")\n"), std::string::npos) << seeded;
  EXPECT_NE(seeded.find("WHERE e1.id <> e2.id AND e1.src IN (SELECT node_id FROM \"n0\")\n"), std::string::npos) << seeded;
  EXPECT_EQ(sql_of("MATCH (a)-[*1..2]->(b:P) RETURN b.n").find("e1.src IN"), std::string::npos);
  // a-b twice, a-c; back to a twice, on to c, d, the loop at c, back to b.
  EXPECT_EQ(sorted_rows("MATCH (a:P {n: 1})-[*1..2]-(b) RETURN b.n ORDER BY b.n"), "1|1|2|2|2|3|3|3|3|4|4");
}

// Which reads a special form takes; the others go on to the general form.
TEST_F(CapiPathSpecialForms, DeclineConditions) {
  const struct {
    const char* script;
    char form;
  } cases[] = {
      // Each undirected segment of one or two hops has six shapes: 216 rows are
      // written out, 1,296 are too many.
      {"MATCH p = (a:P)-[*1..2]-(b)-[*1..2]-(c)-[*1..2]-(d) RETURN count(*) AS c", 'b'},
      {"MATCH p = (a:P)-[*1..2]-(b)-[*1..2]-(c)-[*1..2]-(d)-[*1..2]-(e) RETURN count(*) AS c", 'g'},
      {"MATCH (a:P)-[*1..6]->(b) RETURN b", 'g'},
      {"MATCH (a:P)-[*0..2]->(b) RETURN b", 'g'},
      {"MATCH (a:P)-[:NOPE*1..2]->(b) RETURN b", 'g'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN b ORDER BY b.n", 'g'},
      {"MATCH (a)-[*1..2]->(b) RETURN b", 'g'},
      {"MATCH (a:P)-[*1..2]->(b) WHERE a.n < b.n RETURN b", 'g'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN sum(b.n) AS s", 'g'},
      {"MATCH (a:P)-[:E]->(b)-[*1..3]->(c) RETURN c", 'g'},
      {"MATCH (a:P)-[r:E]->(b)-[*1..2]->(c) RETURN r", 'g'},
      {"MATCH (a:P)-[:E]->(b)-[*1..2]-(c) RETURN c", 'g'},
      // Distinct endpoints: one DISTINCT property or id of the far end of a
      // walk of one to at most five hops from a narrowed anchor.
      {"MATCH (a:P)-[*1..2]->(b) RETURN b.n", 'c'},
      {"MATCH (a:P)-[*2..3]->(b) RETURN DISTINCT b.n", 'c'},
      {"MATCH (a:P)-[*1..2]->(b:Q) RETURN DISTINCT a.n", 'c'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN DISTINCT b.n, a.n", 'c'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN DISTINCT b", 'c'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN DISTINCT b.n ORDER BY b.n", 'g'},
      {"MATCH (a:P)-[*1..2]->(b) RETURN DISTINCT b.n LIMIT 2", 'c'},
      {"MATCH (a)-[*1..2]->(b) RETURN DISTINCT b.n", 'g'},
      {"MATCH (a:P)-[:NOPE*1..2]->(b) RETURN DISTINCT b.n", 'g'},
      {"MATCH (a:P)-[*1..6]->(b) RETURN DISTINCT b.n", 'g'},
      {"MATCH (a:P)-[*]->(b) RETURN DISTINCT b.n", 'g'},
  };
  for (const auto& c : cases) EXPECT_EQ(form_of(c.script), c.form) << c.script;
}

// Nine directed segments of one or two hops: 512 shapes, more terms than
// SQLite's default limit of a compound SELECT.
TEST_F(CapiPathSpecialForms, FiveHundredTwelvePathRows) {
  const char* script =
      "MATCH p = (a:P)-[*1..2]->(b)-[*1..2]->(c)-[*1..2]->(d)-[*1..2]->(e)-[*1..2]->(f)-[*1..2]->(g)-[*1..2]->(h)"
      "-[*1..2]->(i)-[*1..2]->(j) RETURN count(*) AS c";
  EXPECT_EQ(form_of(script), 'b');
  const std::string special = rows(script);
  set_special_read_forms_enabled(false);
  EXPECT_EQ(rows(script), special);
}

}  // namespace
