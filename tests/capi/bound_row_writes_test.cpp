// Writes from the rows of a list-of-maps or row-batch parameter: the set-wise
// plans against the staged road over the same rows, and what only the plans
// decide (NULL merge keys, id order, declined shapes).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "capi/storage_checks.h"
#include "core/database/database.h"
#include "nuxo.h"

namespace {

using nuxo::testing::capi::take_error;

NuxoTextView brw_tv(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Sets NUXO_SMALL_WRITE_FAST_PATH for the life of the object.
class FastPathSwitch {
 public:
  explicit FastPathSwitch(bool on) {
    if (const char* old = std::getenv("NUXO_SMALL_WRITE_FAST_PATH")) saved_ = old;
    setenv("NUXO_SMALL_WRITE_FAST_PATH", on ? "on" : "off", 1);
  }
  ~FastPathSwitch() {
    if (saved_) {
      setenv("NUXO_SMALL_WRITE_FAST_PATH", saved_->c_str(), 1);
    } else {
      unsetenv("NUXO_SMALL_WRITE_FAST_PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class BoundRowWrites : public nuxo::testing::capi::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    sqlite3_trace_v2(db_->db->connection().get(), SQLITE_TRACE_STMT, &BoundRowWrites::trace, this);
  }

  static int trace(unsigned, void* self, void*, void* text) {
    const char* sql = static_cast<const char*>(text);
    if (std::strstr(sql, "__nuxo_bulk_param_rows") != nullptr) static_cast<BoundRowWrites*>(self)->bulk_seen_ = true;
    return 0;
  }

  // "ok" or "error: " and the message; `rows` is the JSON of $rows.
  std::string run_rows(const std::string& statement, const std::string& rows) {
    nuxo_query_params* params = nuxo_query_params_new();
    char* err = nullptr;
    EXPECT_EQ(nuxo_query_params_set_json(params, brw_tv("rows"), brw_tv(rows), &err), NUXO_OK);
    NuxoExecOptions options{0, 0, params};
    bulk_seen_ = false;
    const int32_t status = nuxo_run_with_options(db_, statement.c_str(), &options, &err);
    nuxo_query_params_free(params);
    return status == NUXO_OK ? "ok" : "error: " + take_error(err);
  }

  // Every stored row of the graph and its statistics.
  std::string graph() {
    std::string out;
    for (const char* query : {
             "SELECT id, label_group_id FROM node ORDER BY id",
             "SELECT node_id, key_id, quote(value) FROM node_property ORDER BY 1, 2",
             "SELECT id, from_node, to_node, type_id FROM edge ORDER BY id",
             "SELECT edge_id, key_id, quote(value) FROM edge_property ORDER BY 1, 2",
             "SELECT * FROM graph_shape_node_scope ORDER BY 1",
             "SELECT * FROM graph_shape_node_property ORDER BY 1, 2, 3, 4",
             "SELECT * FROM graph_shape_edge_scope ORDER BY 1, 2, 3",
             "SELECT * FROM graph_shape_edge_property ORDER BY 1, 2, 3, 4, 5, 6",
             "SELECT id, name FROM key_dict ORDER BY id",
             "SELECT id, type FROM label_type ORDER BY id",
         }) {
      out += std::string(query) + ": " + sql(query) + "\n";
    }
    return out;
  }

  bool bulk_seen_ = false;
};

struct DifferentialCase {
  const char* setup;  // one CREATE, or ""
  const char* statement;
  const char* rows;
};

// Each statement once through its set-wise plan and once through the staged
// road: the same tables, byte for byte, and statistics equal to a recount.
TEST_F(BoundRowWrites, PlansLeaveWhatTheStagedRoadLeaves) {
  const DifferentialCase cases[] = {
      {"", "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age})",
       R"([{"id": 1, "name": "a", "age": 30}, {"id": 2, "name": null, "age": 1.5},
           {"id": 3, "name": "c", "age": true}, {"id": 4, "name": ["x", "y"], "age": [1, 2]}, {"id": 5}])"},
      {"", "UNWIND $rows AS r CREATE (n {x: r.x}) SET n.y = r.y, n.z = 'k'",
       R"([{"x": 1, "y": "one"}, {"x": null, "y": null}, {"x": 3}])"},
      {"CREATE (:A {full: 'q'})", "UNWIND $rows AS r CREATE (:A:B {full: r.first + r.last, n: 7})",
       R"([{"first": "a", "last": "b"}, {"first": "c", "last": null}, {"first": [1], "last": [2]}])"},
      {"", "UNWIND $rows AS r WITH r.id AS id, r.name AS name CREATE (:P {id: id, name: name})",
       R"([{"id": 1, "name": "a"}, {"id": 2, "name": "b"}])"},
      {"CREATE (:P {k: 1, v: 'old'}), (:P {k: 'x', w: 1}), (:Q {k: 2})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v, n.w = coalesce(n.w, r.w)",
       R"([{"k": 1, "v": "one"}, {"k": 2, "v": "two", "w": 5}, {"k": 2, "v": "two again"},
           {"k": "x", "v": null, "w": 9}, {"k": 3.5, "v": [1, 2]}])"},
      {"CREATE (:P:Q {k: 1})", "UNWIND $rows AS r MERGE (:P:Q {k: r.k})",
       R"([{"k": 1}, {"k": 2}, {"k": 3}, {"k": 2}, {"k": "2"}])"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k})", R"([{"k": 3}, {"k": 1}, {"k": 2}])"},
      {"CREATE (:P {id: 1, score: 1, nick: 'n1'}), (:P {id: 2, score: 'x'}), (:P {id: 3}), (:R {id: 1})",
       "UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n.score = r.s SET n.nick = coalesce(n.nick, r.nick)",
       R"([{"id": 1, "s": 10, "nick": "z"}, {"id": 2, "s": null, "nick": "m"}, {"id": 3, "s": 1.5},
           {"id": 9, "s": 1}, {"id": "1", "s": 2}])"},
      {"CREATE (:P {id: 1, score: 1}), ({id: 1, score: 1})", "UNWIND $rows AS r MATCH (n {id: r.id}) SET n.score = true",
       R"([{"id": 1}])"},
      {"CREATE (:P {id: 1, kind: 'a'}), (:P {id: 1, kind: 'b'})",
       "UNWIND $rows AS r MATCH (n:P {id: r.id, kind: 'b'}) SET n.hit = r.id",
       R"([{"id": 1}, {"id": 2}])"},
      {"CREATE (:Person {id: 1}), (:Person {id: 2}), (:Person:Admin {id: 3}), (:City {id: 1})",
       "UNWIND $rows AS r MATCH (a:Person {id: r.a}), (b:Person {id: r.b}) CREATE (a)-[:KNOWS {since: r.s}]->(b)",
       R"([{"a": 1, "b": 2, "s": 2020}, {"a": 3, "b": 1, "s": null}, {"a": 1, "b": 2, "s": "again"},
           {"a": 1, "b": 9, "s": 1}, {"a": 3, "b": 3, "s": [1, 2]}])"},
      {"CREATE (:Person {id: 1}), (:Person {id: 2}), (:City {id: 2}), ({id: 2})",
       "UNWIND $rows AS r MATCH (a:Person {id: r.a}) MATCH (b {id: r.b}) CREATE (b)<-[e:R]-(a) SET e.w = r.w, e.c = 'x'",
       R"([{"a": 1, "b": 2, "w": 1.5}, {"a": 2, "b": 1, "w": true}])"},
      {"CREATE (:Person {id: 1})-[:KNOWS {since: 0, w: 'keep'}]->(:Person {id: 2}), (:Person:Admin {id: 3})",
       "UNWIND $rows AS r MATCH (a:Person {id: r.a}), (b:Person {id: r.b}) MERGE (a)-[k:KNOWS]->(b) "
       "SET k.since = r.s, k.w = coalesce(k.w, r.w)",
       R"([{"a": 1, "b": 2, "s": 1, "w": "new"}, {"a": 3, "b": 1, "s": 2, "w": "w31"}, {"a": 3, "b": 1, "s": null},
           {"a": 2, "b": 3, "s": "t"}, {"a": 2, "b": 3, "s": "u"}, {"a": 1, "b": 7, "s": 5}])"},
      {"CREATE (:P {id: 1})-[:T {x: 1}]->(:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (b)<-[k:T]-(a) SET k.x = 'lit'",
       R"([{"a": 1, "b": 2}, {"a": 2, "b": 1}])"},
      {"CREATE (:Person {id: 1}), (:Person {id: 2}), (:Person {id: 3})-[:LIVES_IN]->(:City {name: 'b'})",
       "UNWIND $rows AS r MERGE (a:Person {id: r.a}) SET a.seen = r.t MERGE (c:City {name: r.c}) "
       "MERGE (a)-[:LIVES_IN]->(c) MERGE (c)<-[:VISITED]-(a)",
       R"([{"a": 1, "c": "a", "t": 1}, {"a": 2, "c": "a"}, {"a": 1, "c": "a", "t": 2}, {"a": 3, "c": "b"},
           {"a": 2, "c": "c"}])"},
  };
  for (const DifferentialCase& c : cases) {
    std::string staged;
    {
      FastPathSwitch off(false);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok") << c.setup;
      }
      ASSERT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
      EXPECT_FALSE(bulk_seen_) << c.statement;
      staged = graph();
    }
    TearDown();
    SetUp();
    {
      FastPathSwitch on(true);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok") << c.setup;
      }
      ASSERT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
      EXPECT_TRUE(bulk_seen_) << c.statement;
      EXPECT_EQ(graph(), staged) << c.statement;
      expect_statistics_exact(c.statement);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(BoundRowWrites, MergeKeysCompareAsCypherValuesAndANullKeyWritesNothing) {
  FastPathSwitch on(true);
  const std::string merge = "UNWIND $rows AS r MERGE (n:P {k: r.k})";
  EXPECT_EQ(run_rows(merge, R"([{"k": 1}, {"k": 1.0}, {"k": "1"}])"), "ok");
  EXPECT_TRUE(bulk_seen_);
  EXPECT_EQ(sql("SELECT typeof(value), value FROM node_property ORDER BY node_id"), "integer,1|text,1");

  EXPECT_TRUE(run_rows(merge, R"([{"k": 5}, {"k": null}])")
                  .starts_with("error: SQLite execute_batch failed: NOT NULL constraint failed: "
                               "__nuxo_bulk_node_merge_key_check.value"));
  EXPECT_EQ(count("node"), 2);
  expect_statistics_exact("after the NULL key");
}

TEST_F(BoundRowWrites, RelationshipMergeKeepsOnePerPairAndTheLastRowWins) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  const std::string merge =
      "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[k:KNOWS]->(b) SET k.since = r.s";
  const std::string rows = R"([{"a": 1, "b": 2, "s": 1}, {"a": 1, "b": 2, "s": 2}, {"a": 1, "b": 2, "s": 3}])";
  for (int run_no = 0; run_no < 2; ++run_no) {
    EXPECT_EQ(run_rows(merge, rows), "ok");
    EXPECT_TRUE(bulk_seen_);
    EXPECT_EQ(sql("SELECT e.from_node, e.to_node, ep.value FROM edge e JOIN edge_property ep ON ep.edge_id = e.id"),
              "1,2,3")
        << "run " << run_no;
    expect_statistics_exact("after run " + std::to_string(run_no));
  }
}

TEST_F(BoundRowWrites, ImportRunTwiceMakesNoSecondRelationship) {
  FastPathSwitch on(true);
  const std::string import =
      "UNWIND $rows AS r MERGE (a:P {id: r.a}) MERGE (b:P {id: r.b}) MERGE (a)-[:KNOWS]->(b)";
  const std::string rows = R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}, {"a": 3, "b": 4}, {"a": 2, "b": 1}])";
  for (int run_no = 0; run_no < 2; ++run_no) {
    EXPECT_EQ(run_rows(import, rows), "ok");
    EXPECT_TRUE(bulk_seen_);
    EXPECT_EQ(count("node"), 4);
    EXPECT_EQ(sql("SELECT a.value, b.value FROM edge e JOIN node_property a ON a.node_id = e.from_node "
                  "JOIN node_property b ON b.node_id = e.to_node ORDER BY e.id"),
              "1,2|3,4|2,1")
        << "run " << run_no;
    expect_statistics_exact("after run " + std::to_string(run_no));
  }
}

TEST_F(BoundRowWrites, NewNodesTakeIdsInRowOrder) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:Seed)"), "ok");
  EXPECT_EQ(run_rows("UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": 30}, {"id": 10}, {"id": 20}])"), "ok");
  EXPECT_EQ(sql("SELECT node_id, value FROM node_property ORDER BY node_id"), "2,30|3,10|4,20");
  EXPECT_EQ(run_rows("UNWIND $rows AS r MERGE (:M {id: r.id})", R"([{"id": "c"}, {"id": "a"}, {"id": "b"}])"), "ok");
  EXPECT_EQ(sql("SELECT node_id, value FROM node_property WHERE node_id > 4 ORDER BY node_id"), "5,c|6,a|7,b");
  EXPECT_EQ(sql("SELECT owner_count FROM graph_shape_node_scope ORDER BY label_id"), "1|3|3");

  // An empty source inserts nothing and counts nothing.
  EXPECT_EQ(run_rows("UNWIND $rows AS r CREATE (:P {id: r.id})", "[]"), "ok");
  EXPECT_TRUE(bulk_seen_);
  EXPECT_EQ(count("node"), 7);
  expect_statistics_exact("after an empty source");
}

TEST_F(BoundRowWrites, SetOnUnknownLabelOrKeyWritesNothing) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1})"), "ok");
  for (const char* statement : {"UNWIND $rows AS r MATCH (n:Nope {id: r.id}) SET n.x = 1",
                                "UNWIND $rows AS r MATCH (n:P {nokey: r.id}) SET n.x = 1"}) {
    EXPECT_EQ(run_rows(statement, R"([{"id": 1}])"), "ok") << statement;
    EXPECT_TRUE(bulk_seen_) << statement;
    EXPECT_EQ(count("node_property"), 1) << statement;
  }
}

// Shapes the plans leave to the staged road, which still answers them.
TEST_F(BoundRowWrites, OtherShapesTakeTheStagedRoad) {
  FastPathSwitch on(true);
  struct Declined {
    const char* statement;
    const char* rows;
    const char* nodes;  // node count afterwards
  };
  const Declined cases[] = {
      {"UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": 1, "m": {"a": 1}}])", "1"},
      {"UNWIND $rows AS r WITH DISTINCT r.id AS id CREATE (:P {id: id})", R"([{"id": 1}, {"id": 1}])", "2"},
      {"UNWIND $rows AS r CREATE (n:A {k: r.a}) SET n.k = r.b", R"([{"a": 1, "b": 2}])", "3"},
      {"UNWIND $rows AS r CREATE (:P {id: r.id}) RETURN 1", R"([{"id": 1}])", "4"},
      {"UNWIND $rows AS r MERGE (n:P {id: r.id}) ON CREATE SET n.c = 1", R"([{"id": 9}])", "5"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n.x = null", R"([{"id": 9}])", "5"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n:Extra", R"([{"id": 9}])", "5"},
  };
  for (const Declined& c : cases) {
    EXPECT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
    EXPECT_FALSE(bulk_seen_) << c.statement;
    EXPECT_EQ(sql("SELECT count(*) FROM node"), c.nodes) << c.statement;
  }
  expect_statistics_exact("after the staged road");
}

}  // namespace
