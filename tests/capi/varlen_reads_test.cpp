// Variable-length reads walked in the engine: the walk's paths and their
// order, the planner's boundaries, the distinct-endpoint plan, and the same
// rows and bytes as the general road with the native planners off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "capi/script_results.h"
#include "core/backends/default/runtime/native_read_selection.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/read_lowering/read_lowering.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::testing::capi;
using nuxo::core::testing::compiled_text::clauses_of;

constexpr const char* kTriangle =
    "CREATE (a:V {name: 'a'})-[:T]->(b:V {name: 'b'})-[:T]->(c:V {name: 'c'})-[:T]->(a)";

class VarlenReads : public ScriptTest {
 protected:
  void TearDown() override {
    set_native_read_planners_enabled(true);
    ScriptTest::TearDown();
  }

  void create(const std::string& script) {
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_, script.c_str(), &err), 0) << script << ": " << take_error(err);
  }

  // The cells of `query` as text (JSON cells byte for byte) on a fresh handle
  // holding `graph`, with the native planners on or off; the planner that
  // answered after a bar.
  std::string road(bool native, const std::string& graph, const std::string& query) {
    nuxo_db* own = db_;
    EXPECT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    if (!graph.empty()) create(graph);
    set_native_read_planners_enabled(native);
    std::string out = rows(query.c_str());
    const std::string planner(last_native_read_planner());
    set_native_read_planners_enabled(true);
    nuxo_close(db_);
    db_ = own;
    return out + " @" + planner;
  }

  // The row texts sorted, for reads whose order is not fixed.
  static std::string sorted(const std::string& rows) {
    const std::size_t at = rows.rfind(" @");
    std::vector<std::string> lines;
    std::string body = rows.substr(0, at);
    for (std::size_t start = 0;;) {
      const std::size_t bar = body.find('|', start);
      lines.push_back(body.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + line;
    return out + rows.substr(at);
  }

  std::vector<Op> ops_of(const char* query) {
    auto plan = lower_return_only_ir(*db_->db, clauses_of(query));
    EXPECT_TRUE(plan.ok()) << query << ": " << (plan.ok() ? "" : plan.error().message);
    return plan.ok() ? plan->ops : std::vector<Op>{};
  }
};

TEST_F(VarlenReads, TheWalkTakesEveryPathOnceInWalkOrder) {
  const struct {
    const char* graph;
    const char* query;
    const char* expected;  // rows, then the planner after " @"
  } cases[] = {
      // Relationships are read in id order: a-b (out), a-c (in), then the
      // two-hop paths, then back to a both ways round the triangle.
      {kTriangle, "MATCH (x:V {name: 'a'})-[*1..3]-(y) RETURN y.name", "b|c|c|b|a|a @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'a'})-[*1..3]-(y) RETURN y.name ORDER BY y.name", "a|a|b|b|c|c @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'a'})-[*1..3]-(y) RETURN count(*) AS c", "6 @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'a'})-[*1..3]->(y) RETURN y.name, id(y) AS i", "b,2|c,3|a,1 @varlen_read"},
      // Against the arrows from the right end.
      {kTriangle, "MATCH (y)-[*1..2]->(x:V {name: 'a'}) RETURN y.name", "c|b @varlen_read"},
      // A self-loop is one path and is not walked twice.
      {"CREATE (a:L {name: 'a'})-[:S]->(a)", "MATCH (x:L {name: 'a'})-[*1..3]-(y) RETURN y.name", "a @varlen_read"},
      // Paths of no relationship come first; max 0 gives only those.
      {kTriangle, "MATCH (x:V {name: 'a'})-[*0..1]->(y) RETURN y.name", "a|b @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'a'})-[*0..0]->(y) RETURN y.name", "a @varlen_read"},
      // No start node: zero rows, a count of 0.
      {kTriangle, "MATCH (x:V {name: 'zz'})-[*1..3]-(y) RETURN count(*) AS c", "0 @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'zz'})-[*1..3]-(y) RETURN y.name", " @varlen_read"},
      {kTriangle, "MATCH (x:V {name: 'a'})-[:NOPE*1..3]-(y) RETURN y.name", " @varlen_read"},
      // The counted form: each start value repeated by its number of paths.
      {kTriangle, "MATCH (x)-[*1..2]->(y) RETURN x.name ORDER BY x.name", "a|a|b|b|c|c @varlen_read"},
      {kTriangle, "MATCH p = (x)-[:T*1..3]->(y) RETURN length(p) AS l ORDER BY l", "1|1|1|2|2|2|3|3|3 @varlen_read"},
      // Path values reach past five hops.
      {"CREATE (:C {name: 'n0'})-[:T]->(:C)-[:T]->(:C)-[:T]->(:C)-[:T]->(:C)-[:T]->(:C)-[:T]->(:C {name: 'n6'})"
       "-[:T]->(:C {name: 'n7'})",
       "MATCH p = (x {name: 'n0'})-[*6..9]->(y) RETURN length(p) AS l, y.name", "6,n6|7,n7 @varlen_read"},
      // The end filter tests the last node only.
      {kTriangle, "MATCH p = (x:V {name: 'a'})-[*1..3]->(y {name: 'c'}) RETURN length(p) AS l", "2 @varlen_read"},
      // Start keys compare as Cypher values: 1 finds 1 and 1.0, never '1';
      // a long text is found by more than its first 12 characters.
      {"CREATE (:K {k: 1, n: 'i'})-[:T]->(:K {n: 'b'}), (:K {k: 1.0, n: 'r'})-[:T]->(:K {n: 'c'}), "
       "(:K {k: '1', n: 't'})-[:T]->(:K {n: 'd'})",
       "MATCH (x:K {k: 1})-[*1..1]->(y) RETURN x.n, y.n", "i,b|r,c @varlen_read"},
      {"CREATE (:K {k: 'abcdefghijkl-1'})-[:T]->(:K {n: 'b'}), (:K {k: 'abcdefghijkl-2'})-[:T]->(:K {n: 'c'})",
       "MATCH (x:K {k: 'abcdefghijkl-2'})-[*1..1]->(y) RETURN y.n", "c @varlen_read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(road(true, c.graph, c.query), c.expected) << c.query;
  }
}

TEST_F(VarlenReads, PathValuesKeepTheFirstLimitPathsAndSkipTurnsThePruningOff) {
  const struct {
    const char* query;
    const char* expected;
    bool ordered;  // the general road gives the same list
  } cases[] = {
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN length(p) AS l, y.name LIMIT 3", "1,b|1,c|2,c", false},
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN length(p) AS l, y.name LIMIT 0", "", true},
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN length(p) AS l, y.name SKIP 1 LIMIT 2", "1,c|2,c", false},
      // Ties keep walk order; descending length keeps the first longest path.
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN y.name ORDER BY length(p) DESC LIMIT 1", "a", true},
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN y.name, length(p) AS l ORDER BY l DESC, y.name LIMIT 3",
       "a,3|a,3|b,2", true},
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN y.name ORDER BY y.name DESC LIMIT 2", "c|c", true},
      {"MATCH p = (x:V {name: 'a'})-[*1..3]-(y) RETURN length(p) AS l ORDER BY y.name LIMIT 3", "3|3|1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(road(true, kTriangle, c.query), std::string(c.expected) + " @varlen_read") << c.query;
    if (c.ordered) {
      EXPECT_EQ(road(false, kTriangle, c.query), std::string(c.expected) + " @") << c.query;
    }
  }
}

TEST_F(VarlenReads, PathValuesAreSortedJsonUnderTheirTags) {
  create("CREATE (a:Z:A {name: 'a', x: 1.5})-[:R {w: 7}]->(b:B {name: 'b'})");
  EXPECT_EQ(rows("MATCH p = (x {name: 'a'})-[r:R*1..1]->(y) RETURN p"),
            R"([{"elementId":"1","identity":1,"labels":["A","Z"],"properties":{"name":"a","x":1.5}},)"
            R"({"elementId":"1","end":2,"identity":1,"properties":{"w":7},"start":1,"type":"R"},)"
            R"({"elementId":"2","identity":2,"labels":["B"],"properties":{"name":"b"}}])");
  EXPECT_EQ(std::string(last_native_read_planner()), "varlen_read");
  // Walked from the right end, the path still reads left to right, while
  // the end values follow the walk.
  EXPECT_EQ(rows("MATCH p = (x)-[r:R*1..1]->(y {name: 'b'}) RETURN x.name, p"),
            R"(a,[{"elementId":"1","identity":1,"labels":["A","Z"],"properties":{"name":"a","x":1.5}},)"
            R"({"elementId":"1","end":2,"identity":1,"properties":{"w":7},"start":1,"type":"R"},)"
            R"({"elementId":"2","identity":2,"labels":["B"],"properties":{"name":"b"}}])");
  EXPECT_EQ(rows("MATCH p = (x)-[*0..1]->(y {name: 'b'}) RETURN relationships(p) AS rs, nodes(p) AS ns"),
            R"([],[{"elementId":"2","identity":2,"labels":["B"],"properties":{"name":"b"}}]|)"
            R"([{"elementId":"1","end":2,"identity":1,"properties":{"w":7},"start":1,"type":"R"}],)"
            R"([{"elementId":"1","identity":1,"labels":["A","Z"],"properties":{"name":"a","x":1.5}},)"
            R"({"elementId":"2","identity":2,"labels":["B"],"properties":{"name":"b"}}])");
  EXPECT_EQ(std::string(last_native_read_planner()), "varlen_read");
}

TEST_F(VarlenReads, PlannerBoundaries) {
  create("CREATE (a:V {name: 'a'})-[:T]->(b:V {name: 'b'})");
  const struct {
    const char* query;
    bool walked;
  } cases[] = {
      {"MATCH (x {name: 'a'})-[*1..5]->(y) RETURN y.name ORDER BY y.name", true},
      {"MATCH (x {name: 'a'})-[*1..5]->(y) RETURN count(*) AS c", true},
      // Past five hops only path values are walked here.
      {"MATCH (x {name: 'a'})-[*1..6]->(y) RETURN y.name", true},
      {"MATCH p = (x {name: 'a'})-[*1..64]->(y) RETURN p", true},
      {"MATCH (x {name: 'a'})-[*1..6]->(y) RETURN count(*) AS c", false},
      {"MATCH (x {name: 'a'})-[*1..6]->(y) RETURN y.name ORDER BY y.name", true},
      {"MATCH (x {name: 'a'})-[*]->(y) RETURN y.name", false},
      {"MATCH (x {name: 'a'})-[*1..2]->(y) RETURN y.name LIMIT 1 + 1", false},
      {"MATCH (x {name: 'a'})-[*1..2]->(y) RETURN y.name LIMIT 2", true},
      {"MATCH (x {name: 'a'})-[*1..2]->(y) WITH y AS friend RETURN friend.name ORDER BY friend.name", true},
      {"MATCH (x {name: 'a'})-[*1..2]->(y) WITH y AS friend WHERE friend.name = 'b' RETURN friend.name", false},
      {"MATCH (x)-[*1..2]->(y) WHERE x.name = 'a' AND y.name = 'b' RETURN y.name", false},
      {"MATCH (x)-[*1..2]->(y) WHERE x.name = 'a' RETURN y.name", true},
      {"MATCH (x {name: 'a'})-[*1..2]->(y) RETURN count(y) AS c", false},
  };
  for (const auto& c : cases) {
    (void)rows(c.query);
    EXPECT_EQ(last_native_read_planner() == "varlen_read", c.walked) << c.query;
  }
  // A bound past 64 hops never reaches a planner.
  EXPECT_TRUE(rows("MATCH p = (x {name: 'a'})-[*1..65]->(y) RETURN p")
                  .starts_with("error: Error: variable-length relationship bound above 64 is not supported"));
  // The rows of a renamed read are those of the plain one.
  EXPECT_EQ(rows("MATCH (x {name: 'a'})-[*1..2]->(y) WITH y AS friend RETURN friend.name ORDER BY friend.name"),
            "b");
}

TEST_F(VarlenReads, DistinctEndpointsRunAsAnEndpointPlan) {
  const char* graph =
      "CREATE (a:L)-[:N]->(x {name:'x'})-[:N]->(y {name:'y'})-[:N]->(z {name:'z'}), (a)-[:N]->(y)";
  create(graph);
  const char* query = "MATCH (a:L)-[*1..3]->(b) RETURN DISTINCT b.name";
  const std::vector<Op> ops = ops_of(query);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_TRUE(ops[0].is<Op::BeginDeferred>());
  EXPECT_TRUE(ops[1].is<Op::Callback>());
  ASSERT_TRUE(ops[2].is<Op::YieldSelect>());
  EXPECT_EQ(std::get<Op::YieldSelect>(ops[2].kind).column_kinds, std::vector<std::uint8_t>{0});
  EXPECT_TRUE(ops[3].is<Op::Commit>());
  EXPECT_EQ(std::string(last_native_read_planner()), "distinct_endpoint_read");

  const struct {
    const char* query;
    const char* planner;
  } cases[] = {
      {"MATCH (a:L)-[*1..3]->(b) RETURN DISTINCT b.name", "distinct_endpoint_read"},
      {"MATCH (a:L)-[*1..3]->(b) RETURN DISTINCT b.name ORDER BY b.name DESC LIMIT 2", "distinct_endpoint_read"},
      {"MATCH (a)-[*2..2]->(b {name: 'z'}) RETURN DISTINCT id(a) AS i", "distinct_endpoint_read"},
      {"MATCH (a:L)-[*1..3]->(b) RETURN DISTINCT b.name ORDER BY b.other", ""},
      {"MATCH (a:L)-[*1..6]->(b) RETURN DISTINCT b.name", ""},
  };
  for (const auto& c : cases) {
    const std::string on = sorted(road(true, graph, c.query));
    EXPECT_EQ(on.substr(on.rfind(" @") + 2), c.planner) << c.query;
    const std::string off = sorted(road(false, graph, c.query));
    EXPECT_EQ(on.substr(0, on.rfind(" @")), off.substr(0, off.rfind(" @"))) << c.query;
  }
}

// Multi-edges, a self-loop, a cycle, two types, several labels and mixed
// property kinds: every walk read gives the rows and bytes of the general
// road.
TEST_F(VarlenReads, EqualTheGeneralRoad) {
  const char* graph =
      "CREATE (a:P:Q {n: 1, s: 'a\\tb', f: 2.5, big: 9007199254740993, l: [1, 'x', true]})"
      "-[:E {w: 1}]->(b:P {n: 2}), (a)-[:E {w: 2.0}]->(b), (b)-[:E]->(c:Q {n: 3}), (c)-[:E]->(c), "
      "(c)-[:F {on: false}]->(a), (b)-[:F]->(d {n: 4}), (d)-[:E]->(e:Q {n: 5})";
  const struct {
    const char* query;
    bool ordered;  // rows compared as a list
  } cases[] = {
      {"MATCH (x {n: 1})-[*1..3]->(y) RETURN y.n", false},
      {"MATCH (x {n: 1})-[*1..3]-(y) RETURN y.n, y.f ORDER BY y.n", true},
      {"MATCH (x {n: 1})-[:E*1..2 {w: 1}]->(y) RETURN id(y) AS i", false},
      {"MATCH (x)-[*1..2]-(y:Q {n: 5}) RETURN x.n, x.s ORDER BY x.n DESC", true},
      {"MATCH (x {n: 1})-[*0..2]->(y) RETURN count(*) AS c", false},
      {"MATCH (x:P)-[*1..2]->(y) RETURN x.n", false},
      {"MATCH p = (x:Q)-[*1..3]-(y) RETURN length(p) AS l", false},
      {"MATCH p = (x {n: 1})-[*1..3]->(y) RETURN p, length(p) AS l", false},
      {"MATCH p = (x {n: 1})-[*1..2]-(y) RETURN nodes(p) AS ns, relationships(p) AS rs", false},
      {"MATCH p = (x)-[*1..2]->(y {n: 3}) RETURN p ORDER BY length(p), x.n", false},
      {"MATCH (x {n: 2})-[r*1..2]-(y) RETURN r, size(r) AS k, x.big, y.l", false},
      {"MATCH p = (x {n: 1})-[*1..3]-(y {n: 3}) RETURN p", false},
      // Each reached node's relationships are looked up with the types,
      // properties and direction of the pattern.
      {"MATCH (x {n: 2})-[:E*1..3 {w: 1}]-(y) RETURN y.n", false},
      {"MATCH p = (x {n: 3})<-[:E|F*1..3]-(y) RETURN p", false},
      {"MATCH (x {n: 5})-[:E|F*1..4]-(y) RETURN y.n, x.n", false},
      // The end filter is asked of each reached end node, the start too
      // when zero hops are allowed; inner nodes are not tested.
      {"MATCH (x {n: 1})-[*0..2]->(y:Q) RETURN y.n", false},
      {"MATCH (x {n: 2})-[*0..3]-(y:Q:P) RETURN y.n", false},
      {"MATCH (x {n: 4})-[*1..3]-(y {f: 2.5}) RETURN x.n, y.s", false},
      {"MATCH (x {n: 1})-[*1..3]-(y:Nope) RETURN y.n", false},
  };
  for (const auto& c : cases) {
    std::string on = road(true, graph, c.query);
    std::string off = road(false, graph, c.query);
    EXPECT_EQ(on.substr(on.rfind(" @")), " @varlen_read") << c.query;
    EXPECT_EQ(off.substr(off.rfind(" @")), " @") << c.query;
    if (!c.ordered) {
      on = sorted(on);
      off = sorted(off);
    }
    EXPECT_EQ(on.substr(0, on.rfind(" @")), off.substr(0, off.rfind(" @"))) << c.query;
    EXPECT_EQ(on.find("error"), std::string::npos) << c.query << ": " << on;
  }
}

// Unaliased items are named as the general road names them.
TEST_F(VarlenReads, ColumnNamesOfBothRoads) {
  const char* queries[] = {
      "MATCH p = (x:V {name: 'a'})-[r*1..2]->(y) RETURN p, length(p), nodes(p), relationships(p), r, size(r), "
      "id(y), y.name",
      "MATCH (x:V {name: 'a'})-[*1..2]->(y) RETURN y.name, id(y) ORDER BY y.name",
      "MATCH (x:V {name: 'a'})-[*1..2]->(y) RETURN count(*)",
      "MATCH p = (x)-[*1..2]->(y) RETURN length(p)",
  };
  // A fresh handle per road: a kept plan is not planned again.
  const auto names_on = [&](bool native, const char* query) {
    nuxo_db* own = db_;
    EXPECT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
    create(kTriangle);
    set_native_read_planners_enabled(native);
    std::vector<std::string> names = column_names(query);
    names.emplace_back(last_native_read_planner());
    set_native_read_planners_enabled(true);
    nuxo_close(db_);
    db_ = own;
    return names;
  };
  for (const char* query : queries) {
    std::vector<std::string> on = names_on(true, query);
    std::vector<std::string> off = names_on(false, query);
    EXPECT_EQ(on.back(), "varlen_read") << query;
    EXPECT_EQ(off.back(), "") << query;
    on.pop_back();
    off.pop_back();
    EXPECT_EQ(on, off) << query;
  }
}

}  // namespace
