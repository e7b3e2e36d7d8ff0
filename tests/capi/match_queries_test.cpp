// MATCH reads through the C functions, from the script text: the road of one
// read (its rows and the SQL it runs), node and relationship values, filters
// placed in candidate CTEs or deferred to WHERE, aggregates and paging, and
// the shapes that used to answer wrongly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "capi/graph_writer.h"
#include "capi/script_results.h"
#include "core/backends/default/storage_fixture.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::testing::capi;
using nuxo::core::testing::compiled_text::clauses_of;
using nuxo::testing::graph_writer::GraphWriter;
using nuxo::testing::graph_writer::Props;

struct Case {
  const char* script;
  const char* expected;
};

class CapiMatch : public ScriptTest {
 protected:
  GraphWriter graph() { return GraphWriter(db_->db->connection()); }

  // The SELECT the read lowering yields for `script`, and its column kinds.
  std::pair<std::string, std::vector<std::uint8_t>> plan_of(const char* script) {
    auto plan = lower_return_only_ir(*db_->db, clauses_of(script));
    if (!plan) {
      ADD_FAILURE() << script << ": " << plan.error().message;
      return {};
    }
    for (const auto& op : plan->ops) {
      if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) return {yield->select_sql, yield->column_kinds};
    }
    ADD_FAILURE() << script << ": no YieldSelect";
    return {};
  }

  std::int64_t count_rows(const char* table) {
    return core::testing::query_int(db_->db->connection(), std::string("SELECT count(*) FROM ") + table);
  }

  void check(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(rows(c.script), c.expected) << c.script;
  }
};

// The graph of the road example: people who know people who live in cities.
void road_graph(GraphWriter g) {
  const auto ann = g.node({"Person"}, {{"name", std::string("Ann")}, {"age", std::int64_t{40}}});
  const auto dan = g.node({"Person"}, {{"name", std::string("Dan")}, {"age", std::int64_t{20}}});
  const auto bob = g.node({"Person"}, {{"name", std::string("Bob")}});
  const auto cid = g.node({"Person"}, {{"name", std::string("Cid")}});
  const auto eve = g.node({"Person"}, {{"name", std::string("Eve")}});
  const auto fay = g.node({"Person"}, {{"name", std::string("Fay")}});
  const auto oslo = g.node({"City"}, {{"name", std::string("Oslo")}});
  const auto rome = g.node({"City"}, {{"name", std::string("Rome")}});
  const auto paris = g.node({"City"}, {{"name", std::string("Paris")}});
  const auto camp = g.node({"Camp"}, {{"name", std::string("Camp")}});
  g.edge(ann, cid, "KNOWS");
  g.edge(ann, bob, "KNOWS");
  g.edge(ann, fay, "KNOWS");
  g.edge(dan, eve, "KNOWS");
  g.edge(bob, oslo, "LIVES_IN");
  g.edge(cid, rome, "LIVES_IN");
  g.edge(eve, paris, "LIVES_IN");
  g.edge(fay, camp, "LIVES_IN");
}

TEST_F(CapiMatch, RoadOfOneRead) {
  road_graph(graph());
  const char* query =
      "MATCH (a:Person)-[:KNOWS]->(b)-[:LIVES_IN]->(c:City) WHERE a.age > 30 RETURN b.name, c.name ORDER BY b.name "
      "LIMIT 10";
  EXPECT_EQ(rows(query), "Bob,Oslo|Cid,Rome");
  EXPECT_EQ(column_names(query), (std::vector<std::string>{"b.name", "c.name"}));
  const auto [sql, kinds] = plan_of(query);
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_NE(sql.find("INDEXED BY idx_np_key_num"), std::string::npos) << sql;
  EXPECT_NE(sql.find("INDEXED BY idx_edge_from_type_to_id"), std::string::npos) << sql;
  EXPECT_TRUE(sql.ends_with("\nORDER BY nuxo_cypher_sort_key(\"b.name\") ASC\nLIMIT 10\n")) << sql;
}

TEST_F(CapiMatch, NodeAndRelationshipValues) {
  GraphWriter g = graph();
  const auto n = g.node({"B", "A"}, {{"z", std::int64_t{1}}, {"a", std::string("x")}});
  const auto m = g.node({}, {});
  g.edge(n, m, "KNOWS", {{"since", std::int64_t{2001}}});
  const Case cases[] = {
      {"MATCH (n:A) RETURN n", R"({"elementId":"1","identity":1,"labels":["A","B"],"properties":{"a":"x","z":1}})"},
      {"MATCH (n:Missing) RETURN n.name", ""},
      {"MATCH (n:Missing) RETURN count(*) AS c", "0"},
      {"MATCH (a)-[r:KNOWS]->(b) RETURN id(a), type(r), r.since, id(b)", "1,KNOWS,2001,2"},
  };
  check(cases);
  const std::string node = rows("MATCH (n) RETURN n ORDER BY id(n)");
  EXPECT_EQ(node.find("__nuxo$type"), std::string::npos) << node;
  const char* triple = "MATCH (a)-[r:KNOWS]->(b) RETURN a, r, b";
  EXPECT_EQ(plan_of(triple).second, (std::vector<std::uint8_t>{1, 2, 1}));
  EXPECT_EQ(json_rows(triple),
            R"([[{"elementId":"1","identity":1,"labels":["A","B"],"properties":{"a":"x","z":1}},)"
            R"({"elementId":"1","end":2,"identity":1,"properties":{"since":2001},"start":1,"type":"KNOWS"},)"
            R"({"elementId":"2","identity":2,"labels":[],"properties":{}}]])");
}

TEST_F(CapiMatch, Filters) {
  GraphWriter g = graph();
  for (const char* v : {"ab", "abc", "ac", "Ab", "b"}) g.node({"S"}, {{"v", std::string(v)}});
  g.node({"S"}, {{"v", std::int64_t{5}}});
  g.node({"N"}, {{"n", std::int64_t{30}}});
  g.node({"N"}, {{"n", std::int64_t{35}}});
  g.node({"N"}, {{"n", 35.5}});
  g.node({"N"}, {{"n", std::int64_t{40}}});
  g.node({"N"}, {{"n", std::string("35")}});
  const auto a = g.node({"A"}, {{"name", std::string("a")}});
  const auto b = g.node({"A"}, {{"name", std::string("b")}});
  g.edge(a, b, "T");
  const Case cases[] = {
      {"MATCH (s:S) WHERE s.v STARTS WITH 'ab' RETURN s.v ORDER BY s.v", "ab|abc"},
      {"MATCH (x:N) WHERE x.n > 30 AND x.n < 40 RETURN x.n ORDER BY x.n", "35|35.5f"},
      {"MATCH (s:S) WHERE s.v = null RETURN s.v", ""},
      {"MATCH (s:S) WHERE id(s) IN [] RETURN s.v", ""},
      {"MATCH (s:S) WHERE s.v IN ['b', 'ac'] RETURN s.v ORDER BY s.v", "ac|b"},
      {"MATCH (s:S) WHERE s.v ENDS WITH 'c' RETURN s.v ORDER BY s.v", "abc|ac"},
      {"MATCH (s:S) WHERE NOT s.v CONTAINS 'b' RETURN s.v ORDER BY s.v", "ac"},
      {"MATCH (s:S {v: 5}) RETURN s.v", "5"},
      {"MATCH (x) WHERE x:A OR x:N RETURN count(*) AS c", "7"},
      {"MATCH (p:A)-[t:T]->(q) WHERE type(t) = 'T' RETURN p.name, q.name", "a,b"},
      {"MATCH (p:A)<-[:T]-(q) RETURN p.name, q.name", "b,a"},
      {"MATCH (p:A)-[:T]-(q) RETURN p.name, q.name ORDER BY p.name", "a,b|b,a"},
      {"MATCH (p:A {name: 'a'})-[:T*1..2]->(q) RETURN q.name", "b"},
      {"MATCH (p:A {name: 'a'})-[*0..1]->(q) RETURN q.name ORDER BY q.name", "a|b"},
      {"MATCH (p:A)-[*]->(q) RETURN q.name", "b"},
  };
  check(cases);

  // Names the dictionaries do not know match nothing and are not added.
  const std::int64_t keys = count_rows("key_dict");
  const std::int64_t labels = count_rows("label_type");
  const std::int64_t types = count_rows("edge_type");
  const Case unknown[] = {
      {"MATCH (n:Nope) RETURN n", ""},
      {"MATCH (n:A) WHERE n.nokey = 1 RETURN n.name", ""},
      {"MATCH ()-[r:NOPE]->() RETURN count(*) AS c", "0"},
      {"MATCH ()-[r:`x' OR '1'='1`]->() RETURN count(*) AS c", "0"},
      {"MATCH (n:`A' OR '1'='1`) RETURN count(*) AS c", "0"},
  };
  check(unknown);
  EXPECT_EQ(count_rows("key_dict"), keys);
  EXPECT_EQ(count_rows("label_type"), labels);
  EXPECT_EQ(count_rows("edge_type"), types);
}

TEST_F(CapiMatch, Aggregates) {
  GraphWriter g = graph();
  const struct {
    const char* name;
    const char* city;
    std::int64_t age;
  } people[] = {{"Ann", "Oslo", 40}, {"Bob", "Oslo", 20}, {"Cid", "Rome", 30}, {"Dan", "Rome", 30}, {"Eve", "Oslo", 50}};
  for (const auto& p : people) {
    g.node({"Person"}, {{"name", std::string(p.name)}, {"city", std::string(p.city)}, {"age", p.age}});
  }
  const Case cases[] = {
      {"MATCH (n:Person) RETURN n.city, count(*) AS c ORDER BY n.city", "Oslo,3|Rome,2"},
      {"MATCH (n:Person) RETURN count(*) AS c, sum(n.age) AS s, avg(n.age) AS a, min(n.age) AS lo, max(n.age) AS hi",
       "5,170,34f,20,50"},
      {"MATCH (n:Person) RETURN n.city AS city, collect(n.name) AS names ORDER BY city", "Oslo,[\"Ann\",\"Bob\",\"Eve\"]|Rome,[\"Cid\",\"Dan\"]"},
      {"MATCH (n:Person) RETURN percentileDisc(n.age, 0.5) AS p, percentileCont(n.age, 0.25) AS q", "30f,30f"},
      {"MATCH (n:Person) RETURN count(DISTINCT n.age) AS c, count(DISTINCT n.city) AS d", "4,2"},
      {"MATCH (n:Person) RETURN n.city AS city, max(n.age) AS m ORDER BY m DESC", "Oslo,50|Rome,30"},
      {"MATCH (n:Person) RETURN DISTINCT n.city AS city ORDER BY city", "Oslo|Rome"},
      {"MATCH (n:Person) RETURN n.city AS city, count(*) + 1 AS c ORDER BY city", "Oslo,4|Rome,3"},
      // An aggregate as a call's argument is taken out of the call.
      {"MATCH (n:Person) RETURN n.city AS city, size(collect(n.name)) AS k ORDER BY city", "Oslo,3|Rome,2"},
      {"MATCH (n:Person) WHERE n.age >= 30 RETURN n.city AS city, count(*) AS c ORDER BY c DESC, city", "Oslo,2|Rome,2"},
      {"MATCH (n:Person) RETURN n.name ORDER BY n.age DESC, n.name SKIP 1 LIMIT 2", "Ann|Cid"},
      // Collected nodes stay nodes: their properties and labels read back.
      {"MATCH (n:Person) WHERE n.age > 35 WITH collect(n) AS ns UNWIND ns AS x RETURN x.name, labels(x) ORDER BY x.name",
       "Ann,[\"Person\"]|Eve,[\"Person\"]"},
      {"MATCH (n:Person) WITH n ORDER BY n.name WITH collect(n) AS ns RETURN ns[1].age", "20"},
  };
  check(cases);
}

// Each query here answered wrongly before the read emitter was mended.
TEST_F(CapiMatch, MendedFaults) {
  GraphWriter g = graph();
  g.node({"P"}, {{"x", std::int64_t{1}}, {"name", std::string("abcdefghijklXX")}, {"age", std::string("5")}});
  g.node({"P"}, {{"x", std::int64_t{1}}, {"name", std::string("abcdefghijklmnop")}, {"age", std::int64_t{50}}});
  g.node({"P"}, {{"x", std::int64_t{2}}, {"name", std::string("z")}, {"age", std::int64_t{35}}});
  const auto a = g.node({"Q"}, {{"name", std::string("a")}});
  const auto b = g.node({"Q"}, {{"name", std::string("b")}, {"age", std::string("5")}});
  const auto c = g.node({"Q"}, {{"name", std::string("c")}, {"age", std::int64_t{45}}});
  g.edge(a, b, "KNOWS", {{"w", std::int64_t{1}}, {"s", std::string("abcdefghijklmnop")}});
  g.edge(a, c, "KNOWS", {{"w", std::int64_t{1}}, {"s", std::string("abcdefghijklXX")}});
  const Case cases[] = {
      // A LIMIT cut into the candidates before DISTINCT or SKIP left rows out.
      {"MATCH (n:P) RETURN DISTINCT n.x AS x LIMIT 2", "1|2"},
      {"MATCH (n:P) RETURN n.x SKIP 2 LIMIT 1", "2"},
      // Two comparisons in one slot: the later one replaced the earlier.
      {"MATCH (n:P) WHERE n.age > 40 AND n.age > 30 RETURN n.age", "50"},
      {"MATCH (n:P) WHERE n.x = 1 AND n.x IN [2] RETURN n.x", ""},
      // Prefixes of 12 characters or more: over-matched on nodes, missed on
      // relationships.
      {"MATCH (n:P) WHERE n.name STARTS WITH 'abcdefghijklmn' RETURN n.name", "abcdefghijklmnop"},
      {"MATCH ()-[r:KNOWS]->() WHERE r.s STARTS WITH 'abcdefghijklmn' RETURN r.s", "abcdefghijklmnop"},
      // A pushed LIMIT over two terms was written before UNION.
      {"MATCH (n:P) WHERE n.x = 1 OR n.x = 2 RETURN n.x LIMIT 1", "1"},
      // A type name unknown to the dictionary dropped the known ones.
      {"MATCH (p)-[r:KNOWS|NEW {w: 1}]->(q) RETURN count(*) AS c", "2"},
      // Scalar items of an aggregating projection are grouping keys.
      {"MATCH (n:P) RETURN n.x * 10 AS k, count(*) AS c ORDER BY k", "10,2|20,1"},
      // Join names of two items never collide.
      {"MATCH (n:P {x: 2}) RETURN n.name, n.x AS n_name", "z,2"},
      // A number comparison is not true for a stored text, placed or deferred.
      {"MATCH (n:P) WHERE n.age > 30 RETURN n.age ORDER BY n.age", "35|50"},
      {"MATCH (p:Q {name: 'a'})-[:KNOWS]->(q:Q) WHERE q.age > 30 RETURN q.name", "c"},
      // Two relationship patterns of one MATCH never bind one relationship
      // (naming one relationship in both is refused at analysis).
      {"MATCH (p)-[r1:KNOWS]->(q), (s)-[r2:KNOWS]->(t) RETURN count(*) AS c", "2"},
  };
  check(cases);
}

// A stored value compared with a carried or unwound one, for the kinds that
// are stored tagged: booleans, lists and temporals were never equal.
TEST_F(CapiMatch, CarriedValuesEqualStoredValuesOfEveryKind) {
  ASSERT_EQ(rows("CREATE (:P {name: 'Ann', ok: true, l: [1, 2], d: date('2020-01-02')}), "
                 "(:P {name: 'Bob', ok: false, l: [1]}) RETURN 1 AS done"),
            "1");
  const Case cases[] = {
      {"UNWIND [true] AS x MATCH (a) WHERE a.ok = x RETURN a.name", "Ann"},
      {"WITH false AS x MATCH (a) WHERE a.ok = x RETURN a.name", "Bob"},
      {"UNWIND [{ok: true}] AS row MATCH (a:P {ok: row.ok}) RETURN a.name", "Ann"},
      {"WITH [1, 2] AS x MATCH (a) WHERE a.l = x RETURN a.name", "Ann"},
      {"WITH date('2020-01-02') AS x MATCH (a) WHERE a.d = x RETURN a.name", "Ann"},
      // A boolean is not a number, and null equals nothing.
      {"UNWIND [1] AS x MATCH (a) WHERE a.ok = x RETURN a.name", ""},
      {"WITH null AS x MATCH (a) WHERE a.ok = x RETURN a.name", ""},
  };
  check(cases);
}

// SKIP and LIMIT are non-negative integers once the parameters are in, on the
// read of a MATCH and on the RETURN-only road alike; SQLite would read a
// negative LIMIT as none and refuse 1.5 only when the statement runs.
TEST_F(CapiMatch, PagingIsANonNegativeInteger) {
  GraphWriter g = graph();
  g.node({"P"}, {{"x", std::int64_t{1}}});
  g.node({"P"}, {{"x", std::int64_t{2}}});
  const std::string bad_limit = "error: Invalid query: LIMIT must be a non-negative integer";
  const std::string bad_skip = "error: Invalid query: SKIP must be a non-negative integer";
  // A constant is refused at start, a parameter when the statement runs.
  const std::string start_limit = "error: Error: LIMIT must be a non-negative integer, got ";
  const std::string start_skip = "error: Error: SKIP must be a non-negative integer, got ";
  struct Paging {
    const char* script;
    const char* n;  // the JSON of parameter $n, if any
    std::string expected;
  };
  const Paging cases[] = {
      {"MATCH (n:P) RETURN n.x LIMIT -1", nullptr, start_limit + "-1"},
      {"MATCH (n:P) RETURN n.x SKIP -2", nullptr, start_skip + "-2"},
      {"MATCH (n:P) RETURN n.x LIMIT 1.5", nullptr, start_limit + "1.5"},
      {"MATCH (n:P) RETURN n.x SKIP 1.5", nullptr, start_skip + "1.5"},
      {"MATCH (n:P) RETURN n.x LIMIT $n", "-1", bad_limit},
      {"MATCH (n:P) RETURN n.x SKIP $n", "1.5", bad_skip},
      {"MATCH (n:P) RETURN n.x LIMIT $n", "null", bad_limit},
      {"MATCH (n:P) RETURN n.x ORDER BY n.x SKIP $n", "1", "2"},
      {"MATCH (n:P) RETURN n.x ORDER BY n.x LIMIT 3 - 2", nullptr, "1"},
      {"RETURN 1 LIMIT -1", nullptr, start_limit + "-1"},
      {"RETURN 1 SKIP 1.5", nullptr, start_skip + "1.5"},
      {"RETURN 1 LIMIT 0.0", nullptr, start_limit + "0.0"},
      {"RETURN 1 LIMIT $n", "-1", bad_limit},
      {"RETURN 1 SKIP $n", "1.5", bad_skip},
      {"RETURN 1 LIMIT $n", "\"1\"", bad_limit},
      {"RETURN 1 LIMIT $n", "0", ""},
      {"RETURN 1 SKIP $n", "0", "1"},
      {"RETURN 1 LIMIT 2 - 1", nullptr, "1"},
  };
  nuxo_query_params* params = nuxo_query_params_new();
  const NuxoExecOptions with{0, 0, params};
  const std::string name = "n";
  for (const Paging& c : cases) {
    if (c.n != nullptr) {
      ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(c.n), nullptr), NUXO_OK) << c.n;
    }
    const std::string out = rows(c.script, c.n != nullptr ? &with : nullptr);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.expected) << c.script << " $n = " << (c.n ? c.n : "");
  }
  nuxo_query_params_free(params);
}

TEST_F(CapiMatch, PropertyIndexHints) {
  GraphWriter g = graph();
  g.node({"Person"}, {{"name", std::string("Ann")}, {"id", std::int64_t{7}}});
  g.node({"Person"}, {{"name", std::string("Bob")}, {"id", std::int64_t{8}}});
  const char* by_name = "MATCH (n:Person {name: 'Ann'}) RETURN n.id";
  EXPECT_EQ(rows(by_name), "7");
  EXPECT_NE(plan_of(by_name).first.find("INDEXED BY idx_np_key_txt12"), std::string::npos);
  core::testing::exec_ok(db_->db->connection(),
                         "CREATE INDEX idx_np_name_full ON node_property(key_id, value) WHERE typeof(value) = 'text';"
                         "INSERT INTO nuxo_index_meta(kind, key_id, index_name) VALUES ('np_txt_full_eq', (SELECT id "
                         "FROM key_dict WHERE name = 'name'), 'idx_np_name_full')");
  EXPECT_EQ(rows(by_name), "7");
  const std::string sql = plan_of(by_name).first;
  EXPECT_NE(sql.find("INDEXED BY \"idx_np_name_full\""), std::string::npos) << sql;
  EXPECT_EQ(sql.find("idx_np_key_txt12"), std::string::npos) << sql;
  EXPECT_EQ(rows("MATCH (n:Person) WHERE n.name STARTS WITH 'A' RETURN n.name"), "Ann");

  // The value an index probe read comes out of the candidates, not out of a
  // second join of the property row; other keys are still joined.
  g.node({"Person"}, {{"name", std::string("Cy")}, {"id", std::string("9")}});
  const Case carried[] = {
      {"MATCH (n:Person) WHERE n.id > 6 RETURN n.id AS id, count(*) AS c ORDER BY id", "7,1|8,1"},
      {"MATCH (n:Person {name: 'Bob'}) RETURN n.name, n.id", "Bob,8"},
      {"MATCH (n:Person) WHERE n.name IN ['Cy', 'Ann'] RETURN DISTINCT n.name AS name ORDER BY name", "Ann|Cy"},
  };
  for (const Case& c : carried) {
    EXPECT_EQ(rows(c.script), c.expected) << c.script;
    const std::string plan = plan_of(c.script).first;
    EXPECT_NE(plan.find("t0.value AS"), std::string::npos) << plan;
  }
  EXPECT_EQ(plan_of("MATCH (n:Person) WHERE n.id > 6 RETURN n.id AS id").first.find("LEFT JOIN node_property"),
            std::string::npos);
  EXPECT_NE(plan_of("MATCH (n:Person) WHERE n.id > 6 RETURN n.name").first.find("LEFT JOIN node_property"),
            std::string::npos);
}

// A keyed read of one node joins its probed property row and its node row
// directly, without candidate CTEs, and answers as the CTE form did: value
// types, several labels, missing keys and labels, paging, a second node, a
// relationship and the aggregates. Other filters keep the CTEs (see the walk
// past its bound in walk_hop_limit_test.cpp). The graph: a {k: 1}, b {k: 1.0},
// c {k: '1'}, d (no k), e:Q {k: 2}, g {k: 2} (no name), h {k: true} are :P;
// f:Q {k: 1} is not; a-R->e, a-R->a.
TEST_F(CapiMatch, KeyedReadWithoutCandidateCtes) {
  ASSERT_EQ(rows("CREATE (a:P {k: 1, name: 'a'}), (:P {k: 1.0, name: 'b'}), (:P {k: '1', name: 'c'}), (:P {name: 'd'}), "
                 "(e:P:Q {k: 2, name: 'e'}), (:Q {k: 1, name: 'f'}), (:P {k: 2}), (:P {k: true, name: 'h'}), "
                 "(a)-[:R]->(e), (a)-[:R]->(a) RETURN 1 AS done"),
            "1");
  const Case cases[] = {
      {"MATCH (n:P {k: 1}) RETURN n.name, n.k ORDER BY n.name", "a,1|b,1f"},
      {"MATCH (n:P {k: 1.0}) RETURN n.name ORDER BY n.name", "a|b"},
      {"MATCH (n:P {k: '1'}) RETURN n.name, n.k", "c,1"},
      {"MATCH (n:P:Q {k: 2}) RETURN n.name", "e"},
      {"MATCH (n:Q {k: 1}) RETURN n.name", "f"},
      {"MATCH (n:P {k: 2}) RETURN n.name ORDER BY n.name", "e|null"},
      {"MATCH (n:P {k: 3}) RETURN n.name", ""},
      {"MATCH (n:P {k: 1}) RETURN n.name, n.missing, labels(n) ORDER BY n.name", "a,null,[\"P\"]|b,null,[\"P\"]"},
      {"MATCH (n:P {k: 1}) RETURN count(*) AS c, collect(n.name) AS names", "2,[\"a\",\"b\"]"},
      {"MATCH (n:P {k: 1}) RETURN n.name ORDER BY n.name DESC SKIP 1 LIMIT 1", "a"},
      {"MATCH (n:P {k: 1})-[:R]->() RETURN count(*) AS c", "2"},
      {"MATCH (n:P {k: 1})-[:R]->(m) RETURN m.name ORDER BY m.name", "a|e"},
      {"MATCH (n:P:Q {k: 2})<-[r:R]-(m) RETURN m.name, type(r)", "a,R"},
      {"MATCH (n:P {k: 1})-[:R]->(m:Q) RETURN id(m) = id(n) AS same, m.name", "false,e"},
      {"MATCH (n:P {k: 1})-[:R]->(m:Q) RETURN m.name", "e"},
      {"MATCH (a:P {k: 1}), (b:Q) RETURN a.name, b.name ORDER BY a.name, b.name", "a,e|a,f|b,e|b,f"},
      {"MATCH (n:P) WHERE n.k >= 1 AND n.k < 2 RETURN n.name ORDER BY n.name", "a|b"},
      {"MATCH (n:P) WHERE n.name > 'b' AND n.name <= 'd' RETURN n.name ORDER BY n.name", "c|d"},
      {"MATCH (n:P {k: 1}) WITH n.name AS x RETURN x ORDER BY x", "a|b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(c.script), c.expected) << c.script;
    const std::string plan = plan_of(c.script).first;
    EXPECT_NE(plan.find("FROM node_property AS \"t0\" INDEXED BY"), std::string::npos) << c.script << "\n" << plan;
    EXPECT_EQ(plan.find("n0f"), std::string::npos) << c.script << "\n" << plan;
  }
  // No node carries the label: the read keeps its empty candidates.
  EXPECT_EQ(rows("MATCH (n:Missing {k: 1}) RETURN n.name"), "");
}

// Nodes read only through their relationships take their ids from the edge
// row instead of a joined node row. The graph: a, b and d are :P, c is not;
// a-K->b, a-K->c, b-K->c, c-K->c, c-L->a, d-L->a; a and b have g: 1.
class CapiEndpointNodes : public CapiMatch {
 protected:
  void SetUp() override {
    CapiMatch::SetUp();
    GraphWriter g = graph();
    const auto a = g.node({"P"}, {{"name", std::string("a")}, {"g", std::int64_t{1}}});
    const auto b = g.node({"P"}, {{"name", std::string("b")}, {"g", std::int64_t{1}}});
    const auto c = g.node({}, {{"name", std::string("c")}});
    const auto d = g.node({"P"}, {{"name", std::string("d")}});
    g.edge(a, b, "K");
    g.edge(a, c, "K");
    g.edge(b, c, "K");
    g.edge(c, c, "K");
    g.edge(c, a, "L");
    g.edge(d, a, "L");
  }
};

TEST_F(CapiEndpointNodes, Rows) {
  const Case cases[] = {
      // Anonymous ends, both directions, several types.
      {"MATCH (x:P {name: 'a'})-[:K]->() RETURN count(*) AS c", "2"},
      {"MATCH (x {name: 'a'})<-[:L]-() RETURN count(*) AS c", "2"},
      {"MATCH ()-[:L]->() RETURN count(*) AS c", "2"},
      {"MATCH ()-[:K]->() RETURN count(*) AS c", "4"},
      {"MATCH (x {name: 'c'})-[:K|L]->(y) RETURN y.name ORDER BY y.name", "a|c"},
      {"MATCH (x {name: 'a'})<-[:K|L]-(y) RETURN y.name ORDER BY y.name", "c|d"},
      {"MATCH (x {name: 'c'})-[r]->() RETURN type(r) AS t ORDER BY t", "K|L"},
      // Named ends read by id, property, label test and WHERE.
      {"MATCH (x {name: 'a'})-[:K]->(y) RETURN id(y) AS i ORDER BY i", "2|3"},
      {"MATCH (x {name: 'a'})-[:K]->(y) WHERE y.name <> 'b' RETURN y.name", "c"},
      {"MATCH (x {name: 'a'})-[:K]->(y) WHERE y:P RETURN y.name", "b"},
      {"MATCH (x {name: 'a'})-[:K]->(y) WHERE NOT y:P RETURN y.name", "c"},
      {"MATCH (x {name: 'a'})-[:K]->(y) WHERE id(y) = id(x) + 1 RETURN y.name", "b"},
      {"MATCH (x {name: 'a'})-[:K]->(y) RETURN y.name AS n, labels(y) AS l ORDER BY n", "b,[\"P\"]|c,[]"},
      // Shared middle nodes, converging relationships, and self-loops.
      {"MATCH (x {name: 'a'})-[:K]->()-[:K]->(z) RETURN z.name ORDER BY z.name", "c|c"},
      {"MATCH (x {name: 'a'})-[:K]->()-[:K]->(z) RETURN count(DISTINCT z) AS c", "1"},
      {"MATCH (x {name: 'a'})-[:K]->(m)<-[:K]-(w) RETURN m.name, w.name ORDER BY w.name", "c,b|c,c"},
      {"MATCH (x {name: 'a'})-[:K]->(y), (y)-[:K]->(z) RETURN y.name, z.name ORDER BY y.name", "b,c|c,c"},
      {"MATCH (x)-[:K]->(x) RETURN x.name", "c"},
      {"MATCH (x {name: 'a'})-[:K]->(q)-[:K]->(q) RETURN q.name", "c"},
      {"MATCH (x {name: 'b'})-[:K]->(q)-[:K]->(q)<-[:K]-(r) RETURN r.name ORDER BY r.name", "a"},
      {"MATCH (x {name: 'a'})-[:K]-(y) RETURN y.name ORDER BY y.name", "b|c"},
      // Grouped by an end node, with and without labels.
      {"MATCH ()-[:K]->(y) RETURN y.name AS n, count(*) AS c ORDER BY n", "b,1|c,3"},
      {"MATCH (:P)-[:K]->(y:P) RETURN y.name AS n, count(*) AS c ORDER BY c DESC, n", "b,1"},
      {"MATCH (x:P)-[:K]->(y) RETURN y.name AS n, count(x) AS c ORDER BY c DESC, n LIMIT 1", "c,2"},
      // Counted per grouped node, then summed per group: two nodes share a
      // value, none has h, a filter drops rows, an expression over the count.
      {"MATCH ()-->(y:P) RETURN y.g AS g, count(*) AS c", "1,3"},
      {"MATCH ()-->(y:P) RETURN y.h AS h, count(*) AS c", "null,3"},
      {"MATCH (x)-->(y:P) RETURN id(y) AS i, y.name AS n, count(*) AS c ORDER BY i", "1,a,2|2,b,1"},
      {"MATCH (x)-->(y:P) WHERE x.name <> 'd' RETURN y.name AS n, count(*) AS c ORDER BY n", "a,1|b,1"},
      {"MATCH (x)-->(y:P) RETURN y.name AS n, count(*) + 1 AS c ORDER BY n", "a,3|b,2"},
      {"MATCH (x)-->(y:P) RETURN y.name AS n, count(DISTINCT x) AS c ORDER BY n", "a,2|b,1"},
      // Paged by the count: a page of nodes is cut before the groups are
      // read; a page of values (a and b share g) is not.
      {"MATCH ()-->(y:P) RETURN id(y) AS i, count(*) AS c ORDER BY c DESC LIMIT 1", "1,2"},
      {"MATCH ()-->(y:P) RETURN id(y) AS i, count(*) AS c ORDER BY c DESC SKIP 1 LIMIT 1", "2,1"},
      {"MATCH ()-->(y:P) RETURN id(y) AS i, count(*) AS c ORDER BY c LIMIT 1", "2,1"},
      {"MATCH ()-->(y) RETURN id(y) AS i, count(*) AS c ORDER BY c, i DESC LIMIT 2", "2,1|1,2"},
      {"MATCH ()-->(y) RETURN count(*) AS c, id(y) AS i ORDER BY i DESC LIMIT 2", "3,3|1,2"},
      {"MATCH ()-->(y:P) RETURN y.g AS g, count(*) AS c ORDER BY c DESC LIMIT 1", "1,3"},
      {"MATCH ()-->(y:P) RETURN y.name AS n, count(*) AS c ORDER BY c DESC LIMIT 1", "a,2"},
      // Ends inside paths and walks.
      {"MATCH p = (x {name: 'a'})-[:K]->(y) RETURN length(p) AS l, y.name ORDER BY y.name", "1,b|1,c"},
      {"MATCH (x {name: 'a'})-[:K]->(y)-[:K*1..2]->(z) RETURN y.name, z.name ORDER BY y.name, z.name", "b,c|b,c|c,c"},
  };
  check(cases);
}

// startNode(r).k and endNode(r).k in a WHERE read the end node's property,
// as they do in RETURN, in MATCH, OPTIONAL MATCH and blocks that write.
TEST_F(CapiEndpointNodes, EndPropertiesInWhere) {
  const Case cases[] = {
      {"MATCH ()-[r:K]->() WHERE startNode(r).name = 'a' RETURN endNode(r).name AS n ORDER BY n", "b|c"},
      {"MATCH ()-[r:K]->() WHERE endNode(r).g = 1 RETURN startNode(r).name", "a"},
      {"MATCH (x)-[r]->(y) WHERE STARTNODE(r).name = 'c' AND endNode(r).name <> 'c' RETURN y.name", "a"},
      {"MATCH ()-[r:L]->() WHERE startNode(r).nokey IS NULL RETURN count(*) AS c", "2"},
      {"MATCH (x:P) OPTIONAL MATCH (x)-[r:K]->() WHERE endNode(r).name = 'c' RETURN x.name, type(r) ORDER BY x.name",
       "a,K|b,K|d,null"},
      // A later block's MATCH reads a carried relationship's end.
      {"MATCH ()-[r:L]->() WITH r MATCH (y {name: 'b'}) WHERE startNode(r).name = 'd' RETURN y.name", "b"},
      // Blocks that write.
      {"MATCH ()-[r:L]->() WHERE startNode(r).name = 'd' SET r.w = 1 RETURN r.w", "1"},
      {"MATCH (x:P) WITH x MATCH (x)-[r:K]->() WHERE endNode(r).name = 'b' SET x.hit = true RETURN x.name", "a"},
      {"MATCH (x:P) OPTIONAL MATCH (x)-[r:L]->() WHERE endNode(r).g = 1 SET x.o = 1 RETURN x.name, type(r) "
       "ORDER BY x.name",
       "a,null|b,null|d,L"},
  };
  check(cases);
}

TEST_F(CapiEndpointNodes, WholeValues) {
  const std::string c = R"({"elementId":"3","identity":3,"labels":[],"properties":{"name":"c"}})";
  const Case cases[] = {
      // Values from the property maps, per row under a LIMIT, and ids only
      // before a top-k assembly.
      {"MATCH (x {name: 'b'})-[:K]->(y) RETURN y", c.c_str()},
      {"MATCH (x {name: 'b'})-[:K]->(y) RETURN y LIMIT 1", c.c_str()},
  };
  check(cases);
  EXPECT_EQ(rows("MATCH (x {name: 'a'})-[:K]->(y) RETURN y, y.name AS n ORDER BY n DESC LIMIT 1"), c + ",c");
  EXPECT_EQ(rows("MATCH (x {name: 'a'})-[:K]->(y) RETURN y.name AS n, count(y) AS k ORDER BY n"), "b,1|c,1");
}

TEST_F(CapiEndpointNodes, Shapes) {
  // The anonymous end of a one-hop count is the edge's column: no node row,
  // no type table; the edge is still read through the from index, joined to
  // the probed node's row, and one label group or type is an equality.
  const std::string one_hop = plan_of("MATCH (x:P {name: 'a'})-[:K]->(b) RETURN count(*) AS c").first;
  EXPECT_EQ(one_hop.find("n1 AS"), std::string::npos) << one_hop;
  EXPECT_EQ(one_hop.find("edge_type"), std::string::npos) << one_hop;
  EXPECT_NE(one_hop.find("INDEXED BY idx_edge_from_type_to_id ON e0.from_node = \"t0_node\".id AND e0.type_id = "),
            std::string::npos)
      << one_hop;
  EXPECT_NE(one_hop.find("\"t0_node\".label_group_id = "), std::string::npos) << one_hop;
  // Grouped by one node without an anchor: the read starts at that node.
  const std::string top =
      plan_of("MATCH (:P)-[:K]->(b:P) RETURN b.name AS n, count(*) AS d ORDER BY d DESC LIMIT 10").first;
  EXPECT_NE(top.find("FROM n1 AS t0\nJOIN n0 AS t1"), std::string::npos) << top;
  EXPECT_NE(top.find("GROUP BY t0.node_id) AS g\n"), std::string::npos) << top;
  // A count sorts as the integer it is; a page of nodes by their count is
  // cut where they are counted.
  EXPECT_TRUE(top.ends_with("ORDER BY \"d\" DESC\nLIMIT 10\n")) << top;
  const std::string ids =
      plan_of("MATCH (:P)-[:K]->(b:P) RETURN id(b) AS i, count(*) AS d ORDER BY d DESC, i SKIP 2 LIMIT 10").first;
  EXPECT_NE(ids.find("GROUP BY t0.node_id\nORDER BY COUNT(*) DESC, t0.node_id ASC\nLIMIT 12\n) AS g\n"),
            std::string::npos)
      << ids;
}

// Counted per node from the relationship index alone, then summed per value:
// values of every kind share groups (1 and 1.0, [1, 2] and [1.0, 2]), e has
// no g, and most counts tie; ties come in the order of the groups' values.
class CapiCountedGroups : public CapiMatch {
 protected:
  void SetUp() override {
    CapiMatch::SetUp();
    ASSERT_EQ(rows("CREATE (a:P {name: 'a', g: 1}), (b:P {name: 'b', g: 1.0}), (c {name: 'c', g: 'x'}), "
                   "(d:P {name: 'd', g: [1, 2]}), (e {name: 'e'}), (f {name: 'f', g: [1.0, 2]}), (h {name: 'h', g: 0}), "
                   "(a)-[:K {w: 1}]->(b), (a)-[:K]->(c), (b)-[:K]->(c), (c)-[:K]->(c), (c)-[:L]->(a), (d)-[:L]->(a), "
                   "(a)-[:K]->(d), (b)-[:L]->(e), (e)-[:K]->(f), (f)-[:K]->(e), (h)-[:K]->(h), (a)-[:L]->(h) RETURN 1 AS done"),
              "1");
  }

  // The rows of SQLite's plan of `sql`, one detail per entry.
  std::vector<std::string> query_plan(const std::string& sql) {
    std::vector<std::string> details;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_->db->connection().get(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr),
              SQLITE_OK)
        << sql;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      details.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
    sqlite3_finalize(stmt);
    return details;
  }
};

TEST_F(CapiCountedGroups, TopByCount) {
  const Case cases[] = {
      {"MATCH (a)<-[:K]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([["x",3],[[1,2],2],[null,1],[0,1],[1.0,1]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 3", R"([["x",3],[[1,2],2],[null,1]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g, count(*) AS c ORDER BY c LIMIT 4", R"([[null,1],[0,1],[1.0,1],[[1,2],2]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g AS g, count(*) AS c ORDER BY c DESC SKIP 1 LIMIT 3",
       R"([[[1,2],2],[null,1],[0,1]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g, count(*) AS c", R"([[null,1],[0,1],[1.0,1],["x",3],[[1,2],2]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g, a.name, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([["x","c",3],[null,"e",1],[0,"h",1],[1.0,"b",1],[[1,2],"d",1],[[1.0,2],"f",1]])"},
      {"MATCH (a)<-[:K]-() RETURN id(a) AS i, count(*) AS c ORDER BY c DESC LIMIT 3", R"([[3,3],[2,1],[4,1]])"},
      // Outgoing, several types, any type, a type no relationship has.
      {"MATCH (a)-[:K]->() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([[1,4],[null,1],[0,1],["x",1],[[1.0,2],1]])"},
      {"MATCH (a)<-[:K|L]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([[1,3],["x",3],[null,2],[0,2],[[1,2],2]])"},
      {"MATCH (a)<--() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([[1,3],["x",3],[null,2],[0,2],[[1,2],2]])"},
      {"MATCH (a)<-[:Missing]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10", "[]"},
      {"MATCH (a)<-[:K|Missing]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10",
       R"([["x",3],[[1,2],2],[null,1],[0,1],[1.0,1]])"},
      // A property test on the relationship.
      {"MATCH (a)<-[:K {w: 1}]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10", "[[1.0,1]]"},
      // Two counts of one group; a node's id beside its value keeps one
      // group per node.
      {"MATCH (a)<-[:K]-() RETURN a.g AS g, count(*) AS c, count(*) AS d ORDER BY c DESC LIMIT 2",
       R"([["x",3,3],[[1,2],2,2]])"},
      {"MATCH (a)<-[:K]-() RETURN id(a) AS i, a.g, count(*) AS c ORDER BY c DESC, i LIMIT 10",
       R"([[3,"x",3],[2,1.0,1],[4,[1,2],1],[5,null,1],[6,[1.0,2],1],[7,0,1]])"},
      {"MATCH (a)<-[:K]-() RETURN a.g, id(a) AS i, count(*) AS c ORDER BY i DESC LIMIT 2",
       R"([[0,7,1],[[1.0,2],6,1]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_rows(c.script), c.expected) << c.script;
}

TEST_F(CapiCountedGroups, RelationshipLeads) {
  // The relationship is the read's first table, its type a WHERE term: the
  // counts per node come in the order of the type's index, with nothing
  // stepped again for each relationship.
  const std::string sql = plan_of("MATCH (a)<-[:K]-() RETURN a.g, count(*) AS c ORDER BY c DESC LIMIT 10").first;
  EXPECT_NE(sql.find("FROM edge e0\nWHERE e0.type_id = "), std::string::npos) << sql;
  EXPECT_EQ(sql.find("_one"), std::string::npos) << sql;
  const std::vector<std::string> plan = query_plan(sql);
  const auto has = [&](std::string_view detail) { return std::find(plan.begin(), plan.end(), detail) != plan.end(); };
  EXPECT_TRUE(has("SEARCH e0 USING COVERING INDEX idx_edge_type_to_from_id (type_id=?)")) << sql;
  // Neither the nodes' counts nor their values go through SQLite's sorter.
  EXPECT_EQ(std::count(plan.begin(), plan.end(), "USE TEMP B-TREE FOR GROUP BY"), 0) << sql;
}

TEST_F(CapiCountedGroups, NumbersGroupByValueAtEveryWidth) {
  // Integers beside reals where a double no longer holds every integer: only
  // the equal ones meet, whichever kind came first.
  ASSERT_EQ(rows("CREATE (a {n: 9007199254740992}), (b {n: 9007199254740993}), (c {n: 9007199254740992.0}), "
                 "(d {n: -0.0}), (e {n: 0}), (f {n: 9223372036854775807}), (g {n: 9.223372036854775807e18}), "
                 "(z), (z)-[:M]->(a), (z)-[:M]->(b), (z)-[:M]->(c), (z)-[:M]->(d), (z)-[:M]->(e), (z)-[:M]->(f), "
                 "(z)-[:M]->(g), (z)-[:M]->(g) RETURN 1 AS done"),
            "1");
  EXPECT_EQ(json_rows("MATCH (a)<-[:M]-() RETURN a.n AS n, count(*) AS c ORDER BY c DESC, n"),
            R"([[-0.0,2],[9007199254740992,2],[9223372036854775808.0,2],[9007199254740993,1],[9223372036854775807,1]])");
}

}  // namespace
