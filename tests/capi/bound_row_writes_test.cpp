// Writes from the rows of a list-of-maps or row-batch parameter: the set-wise
// plans against the staged road over the same rows, and what only the plans
// decide (NULL merge keys, id order, declined shapes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "capi/script_results.h"
#include "capi/sqlite_steps.h"
#include "capi/storage_checks.h"
#include "core/database/database.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::SqliteSteps;
using nuxo::testing::capi::take_error;

NuxoTextView brw_tv(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The table's rows as JSON (cells parsed, map keys sorted), then its JSON
// cells as they are stored (map keys in the order of the answer), one a line.
std::string brw_table_text(nuxo_table* table) {
  uint8_t* ptr = nullptr;
  size_t len = 0;
  char* err = nullptr;
  if (nuxo_table_json_rows_malloc(table, 1, &ptr, &len, &err) != NUXO_OK) return "error: " + take_error(err);
  std::string out(reinterpret_cast<const char*>(ptr), len);
  nuxo_free(ptr, len);
  nuxo_rows* cursor = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  NuxoResultCell cells[8];
  std::uint64_t n = 0;
  while (nuxo_rows_next(cursor, cells, 8, &n, &err) == 1) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (cells[i].kind == NUXO_CELL_JSON) {
        out += "\n" + std::string(reinterpret_cast<const char*>(cells[i].ptr), cells[i].len);
      }
    }
  }
  nuxo_rows_close(cursor);
  return out;
}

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
    auto* fixture = static_cast<BoundRowWrites*>(self);
    if (std::strstr(sql, "__nuxo_bulk_param_rows") != nullptr) fixture->bulk_seen_ = true;
    if (std::strstr(sql, "__nuxo_bulk_edge_merge_set_") != nullptr) fixture->merge_sql_ += sql;
    // Each node MERGE batch, told by the table it creates first.
    for (const auto& [table, batch] : {std::pair{"CREATE TEMP TABLE \"__nuxo_bulk_node_merge_unique_map\"", "unique"},
                                       std::pair{"CREATE TEMP TABLE \"__nuxo_bulk_node_merge_create\"", "grouped"},
                                       std::pair{"CREATE TEMP TABLE \"__nuxo_bulk_node_merge_missing\"", "general"}}) {
      if (std::strstr(sql, table) != nullptr) {
        fixture->node_batches_ += (fixture->node_batches_.empty() ? "" : ",") + std::string(batch);
      }
    }
    if (std::strstr(sql, "CREATE TEMP TABLE \"__nuxo_bulk_node_merge_dupcheck\"") != nullptr) {
      fixture->dupcheck_seen_ = true;
    }
    return 0;
  }

  // The relationship MERGE batch the last run took, told by its tables.
  std::string merge_plan_taken() const {
    const auto has = [&](const char* part) { return merge_sql_.find(part) != std::string::npos; };
    if (merge_sql_.empty()) return "none";
    if (has("__nuxo_bulk_edge_merge_set_new_")) return "N";
    if (has("merge_value_")) return "K";
    const bool looked_up = has("CREATE TEMP TABLE \"__nuxo_bulk_edge_merge_set_source_endpoint\"");
    const bool grouped_rows = has("CREATE TEMP TABLE \"__nuxo_bulk_edge_merge_set_rows\"");
    if (looked_up) return grouped_rows ? "L" : "L-new";
    return grouped_rows ? "D" : "D-new";
  }

  // "ok" or "error: " and the message; `rows` is the JSON of $rows.
  std::string run_rows(const std::string& statement, const std::string& rows) {
    nuxo_query_params* params = nuxo_query_params_new();
    char* err = nullptr;
    EXPECT_EQ(nuxo_query_params_set_json(params, brw_tv("rows"), brw_tv(rows), &err), NUXO_OK);
    NuxoExecOptions options{0, 0, params};
    bulk_seen_ = false;
    node_batches_.clear();
    dupcheck_seen_ = false;
    merge_sql_.clear();
    const int32_t status = nuxo_run_with_options(db_, statement.c_str(), &options, &err);
    nuxo_query_params_free(params);
    return status == NUXO_OK ? "ok" : "error: " + take_error(err);
  }

  // The JSON rows of the statement over $rows, or "error: " and the message.
  std::string rows_of(const std::string& statement, const std::string& rows) {
    nuxo_query_params* params = nuxo_query_params_new();
    char* err = nullptr;
    EXPECT_EQ(nuxo_query_params_set_json(params, brw_tv("rows"), brw_tv(rows), &err), NUXO_OK);
    NuxoExecOptions options{0, 0, params};
    bulk_seen_ = false;
    merge_sql_.clear();
    nuxo_table* table = nullptr;
    std::string out;
    if (nuxo_exec_one_with_options(db_, statement.c_str(), &options, &table, &err) != NUXO_OK) {
      out = "error: " + take_error(err);
    } else {
      out = brw_table_text(table);
      nuxo_table_close(table);
    }
    nuxo_query_params_free(params);
    return out;
  }

  // Runs the statement over `rows` after `setup` on a fresh database, first on
  // the staged road, then with the plans on: the plans (taken when `planned`)
  // answer and leave the graph as the staged road did, no table of theirs
  // stays. `after_plans` checks more after the second run.
  void expect_roads_agree(const char* setup, const char* statement, const char* rows, bool planned,
                          const std::function<void()>& after_plans) {
    std::string staged_rows, staged_graph;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      if (*setup != '\0') {
        ASSERT_EQ(run(setup), "ok") << setup;
      }
      node_batches_.clear();
      const std::string answer = rows_of(statement, rows);
      EXPECT_EQ(bulk_seen_, plans && planned) << statement;
      EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk%'"), "0") << statement;
      if (!plans) {
        staged_rows = answer;
        staged_graph = graph();
        continue;
      }
      after_plans();
      EXPECT_EQ(answer, staged_rows) << statement;
      EXPECT_EQ(graph(), staged_graph) << statement;
      expect_statistics_exact(statement);
    }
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
  std::string node_batches_;  // the node MERGE batches of the last run, in order
  bool dupcheck_seen_ = false;  // the rows' keys were checked for repeats as it ran
  std::string merge_sql_;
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
      {"CREATE (:Q {k: 1})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v, n.w = coalesce(n.w, r.w)",
       R"([{"k": 1, "v": "one", "w": 1}, {"k": 1.5, "v": null}, {"k": "1", "v": [1, 2]}, {"k": true, "w": 2}])"},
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
      // Relationship MATCH..SET: the last row reaching a relationship wins,
      // NULL removes, coalesce keeps; by key and by id, either direction.
      {"CREATE (a:P {id: 1})-[:T {w: 1, c: 'keep'}]->(b:P {id: 2}), (a)-[:T {w: 2}]->(b), (b)-[:T]->(a), "
       "(a)-[:U {w: 0}]->(b), (:Q {id: 1})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e.w = r.w, e.c = coalesce(e.c, r.c)",
       R"([{"a": 1, "b": 2, "w": "first", "c": "x"}, {"a": 2, "b": 1, "w": null, "c": "y"},
           {"a": 1, "b": 2, "w": [1, 2], "c": "z"}, {"a": 1, "b": 9, "w": 5}, {"a": "1", "b": 2, "w": 6}])"},
      {"CREATE (a:P {id: 1})-[:T {w: 1}]->(b:P {id: 2}), (b)-[:T {w: 2}]->(a)",
       "UNWIND $rows AS r MATCH (t)<-[e:T]-(s) WHERE id(s) = r.s AND id(t) = r.t SET e.w = null, e.seen = true",
       R"([{"s": 1, "t": 2}, {"s": "1", "t": 2}, {"s": 7, "t": 1}, {"s": 1.0, "t": 2}])"},
      // A += map of row values sets each key; a NULL entry removes it.
      {"CREATE (:P {id: 1, a: 'old', b: 1}), (:P {id: 2, b: 2})",
       "UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n += {a: r.a, b: r.b + r.c, c: 'k'}",
       R"([{"id": 1, "a": null, "b": 5, "c": 1}, {"id": 2, "a": [1, 2], "b": "x", "c": "y"}, {"id": 1, "a": 3}])"},
      {"CREATE (:P:Q {id: 1, a: 'x'}), (:P {id: 2, a: 1}), (:P:R {id: 3})",
       "UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n += {a: r.a, b: r.a, c: 'k'}",
       R"([{"id": 1, "a": 2}, {"id": 2, "a": "t"}, {"id": 1, "a": null}, {"id": 2, "a": 1.5}, {"id": 3, "a": [1]},
           {"id": 3, "a": true}])"},
      {"CREATE (:P {k: 1, v: 'old', w: 0})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n += {v: r.v} ON MATCH SET n += {w: r.v, v: null}",
       R"([{"k": 1, "v": "m"}, {"k": 2, "v": "c"}, {"k": 2, "v": "again"}])"},
      {"CREATE (:P {id: 1})-[:T {w: 1, c: 'keep'}]->(:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a})-[e:T]->(b:P {id: r.b}) SET e += {w: r.w, n: 7}",
       R"([{"a": 1, "b": 2, "w": "first"}, {"a": 1, "b": 2, "w": null}])"},
      // Node SET and relationship CREATE and MERGE by id.
      {"CREATE (:P {id: 1}), (:Q), ()", "UNWIND $rows AS r MATCH (n) WHERE id(n) = r.n SET n.x = r.x",
       R"([{"n": 2, "x": "two"}, {"n": 3, "x": 3}, {"n": 1, "x": null}, {"n": "2", "x": 0}, {"n": 99, "x": 1}])"},
      {"CREATE (:P {id: 1}), (:Q), ()",
       "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b CREATE (a)-[:T {w: r.w}]->(b)",
       R"([{"a": 1, "b": 2, "w": 1}, {"a": 3, "b": 3, "w": null}, {"a": 1, "b": 2, "w": 2}, {"a": 1, "b": 5}])"},
      {"CREATE (:P {id: 1})-[:T]->(:Q), ()",
       "UNWIND $rows AS r MATCH (a) MATCH (b) WHERE id(b) = r.b AND r.a = id(a) MERGE (a)-[k:T]->(b) SET k.w = r.w",
       R"([{"a": 1, "b": 2, "w": 1}, {"a": 2, "b": 3, "w": 2}, {"a": 2, "b": 3, "w": 3}, {"a": 3, "b": 1}])"},
      // Relationship MERGE without SET, and with map properties: equal
      // values share a relationship (1 and 1.0 too), a stored one is matched.
      {"CREATE (:P {id: 1})-[:T]->(:P {id: 2}), (:P:Q {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T]->(b)",
       R"([{"a": 1, "b": 2}, {"a": 2, "b": 3}, {"a": 3, "b": 1}, {"a": 2, "b": 3}])"},
      {"CREATE (a:P {id: 1})-[:T {w: 1, s: 'old'}]->(b:P {id: 2}), (a)-[:T {w: 'x'}]->(b), (:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[k:T {w: r.w}]->(b) SET k.s = r.s",
       R"([{"a": 1, "b": 2, "w": 1.0, "s": "one"}, {"a": 1, "b": 2, "w": 2, "s": "two"},
           {"a": 1, "b": 2, "w": 2, "s": "two again"}, {"a": 2, "b": 3, "w": [1, 2], "s": null},
           {"a": 2, "b": 3, "w": [1, 2], "s": 5}, {"a": 1, "b": 2, "w": "2"}, {"a": 1, "b": 7, "w": null}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)",
       R"([{"a": 1, "b": 2, "w": 1}, {"a": 1, "b": 2, "w": 1.0}, {"a": 2, "b": 1, "w": "1"}, {"a": 1, "b": 2, "w": 3}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) "
       "MERGE (b)<-[k:T {w: r.w, kind: 'x'}]-(a) SET k.w = r.v, k.n = coalesce(k.n, r.n)",
       R"([{"a": 1, "b": 2, "w": 1, "v": 10}, {"a": 1, "b": 2, "w": 1, "v": 11, "n": "n1"},
           {"a": 2, "b": 1, "w": "t", "v": null, "n": "n2"}, {"a": 2, "b": 1, "w": "t", "n": "n3"}])"},
      // Rows written in the statement, and a parameter substituted in a
      // script of two statements, take the same plans.
      {"CREATE (:P {id: 1, v: 'old'})",
       "UNWIND [{id: 1, v: 'a'}, {id: 2, v: [1, 2]}, {id: 1, v: null}, {id: 3, v: 2.5}] AS r "
       "MERGE (n:P {id: r.id}) SET n.v = r.v",
       "[]"},
      {"", "UNWIND $rows AS r CREATE (:P {id: r.id}); UNWIND $rows AS r MATCH (a:P {id: r.id}) SET a.x = r.x",
       R"([{"id": 1, "x": "a"}, {"id": 2}, {"id": 1, "x": true}])"},
      {"CREATE (:Person {id: 1}), (:Person {id: 2}), (:Person {id: 3})-[:LIVES_IN]->(:City {name: 'b'})",
       "UNWIND $rows AS r MERGE (a:Person {id: r.a}) SET a.seen = r.t MERGE (c:City {name: r.c}) "
       "MERGE (a)-[:LIVES_IN]->(c) MERGE (c)<-[:VISITED]-(a)",
       R"([{"a": 1, "c": "a", "t": 1}, {"a": 2, "c": "a"}, {"a": 1, "c": "a", "t": 2}, {"a": 3, "c": "b"},
           {"a": 2, "c": "c"}])"},
      // A node MERGE joined to a MATCHed node: only rows that MATCH merge
      // (the NULL key of row a: 9 is never looked at), one relationship per
      // new pair (MERGE) or per row (CREATE), either direction, by key or id.
      {"CREATE (:P {id: 1})-[:R]->(:Q {id: 'x'}), (:P {id: 2})-[:S]->(:Q {id: 'y'})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q}) MERGE (a)-[:R]->(m)",
       R"([{"a": 1, "q": "x"}, {"a": 2, "q": "y"}, {"a": 2, "q": "z"}, {"a": 9, "q": null}, {"a": 2, "q": "z"},
           {"a": 1.0, "q": "y"}, {"a": 2, "q": 5}])"},
      {"CREATE (:P {id: 1}), (:P {id: 1}), (:Q:S {id: 'x'})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q:S {id: r.q}) CREATE (m)-[:R]->(a)",
       R"([{"a": 1, "q": "x"}, {"a": 1, "q": "n"}, {"a": 1, "q": "n"}, {"a": 3, "q": "w"}])"},
      {"CREATE (:P {id: 1})<-[:R]-(:Q {id: 'x'}), ()",
       "UNWIND $rows AS r MATCH (a) WHERE id(a) = r.a MERGE (m:Q {id: r.q}) MERGE (m)-[:R]->(a)",
       R"([{"a": 1, "q": "x"}, {"a": 3, "q": "x"}, {"a": 3, "q": "y"}, {"a": 99, "q": "z"}, {"a": 1, "q": "y"}])"},
      {"CREATE (:P {id: 1})",
       "UNWIND $rows AS r MATCH (a:Nope {id: r.a}) MERGE (m:Q {id: r.q}) CREATE (a)-[:R]->(m)",
       R"([{"a": 1, "q": "x"}])"},
      // The node MERGE alone after the MATCH, by inline key or WHERE, with or
      // without a variable: a row matching two nodes merges once.
      {"CREATE (:P {id: 1}), (:P {id: 1}), (:P {id: 2}), (:Q {id: 'x'})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q})",
       R"([{"a": 1, "q": "x"}, {"a": 1, "q": "n"}, {"a": 2, "q": "n"}, {"a": 9, "q": null}, {"a": 2.0, "q": 5},
           {"a": "1", "q": "t"}, {"a": 2, "q": 5.0}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P) WHERE a.id = r.a MERGE (:P {id: r.b})",
       R"([{"a": 1, "b": 2}, {"a": 2, "b": 3}, {"a": 3, "b": 4}, {"a": 1, "b": 3}])"},
      {"CREATE (:P {id: 1})", "UNWIND $rows AS r MATCH (a:Nope {id: r.a}) MERGE (:Q {id: r.q})",
       R"([{"a": 1, "q": "x"}])"},
      // The node MERGE after the MATCH with ON CREATE / ON MATCH and SET
      // items, then a relationship MERGE and its SET items: a row matching
      // two nodes merges twice, the second time matching the node the first
      // made; a MATCH sees no node the MERGE makes.
      {"CREATE (:P {id: 1}), (:P {id: 1}), (:P {id: 2}), (:Q {id: 'x', y: 0})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q}) ON CREATE SET m.x = r.v ON MATCH SET m.y = r.v",
       R"([{"a": 1, "q": "x", "v": 1}, {"a": 1, "q": "n", "v": 2}, {"a": 2, "q": "n", "v": 3}, {"a": 9, "q": null},
           {"a": 2, "q": "o", "v": null}, {"a": 2, "q": "o", "v": [1, 2]}, {"a": "1", "q": "t", "v": 5},
           {"a": 2.0, "q": 1, "v": "c"}, {"a": 1, "q": 1.0, "v": "m"}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2, z: 'keep'})",
       "UNWIND $rows AS r MATCH (a:P) WHERE a.id = r.a MERGE (m:P {id: r.b}) SET m.y = r.v, m.z = coalesce(m.z, r.a)",
       R"([{"a": 1, "b": 3, "v": "x"}, {"a": 3, "b": 4, "v": "y"}, {"a": 2, "b": 1, "v": null},
           {"a": 2, "b": 2, "v": 1.5}, {"a": 1, "b": 3, "v": [1]}])"},
      {"CREATE (:P {id: 1}), (:P {id: 1})-[:R {w: 'old'}]->(:Q {id: 'x'}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q}) ON MATCH SET m.seen = r.v "
       "MERGE (a)-[k:R]->(m) SET k.w = r.v",
       R"([{"a": 1, "q": "x", "v": 1}, {"a": 1, "q": "n", "v": 2}, {"a": 2, "q": "n", "v": null},
           {"a": 9, "q": "z", "v": 4}, {"a": 2, "q": "x", "v": [1, 2]}])"},
      {"CREATE (:P {id: 1})<-[:R {c: 'keep'}]-(:Q {id: 'x'}), (:P {id: 2}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q}) SET m.v = r.v "
       "MERGE (m)-[k:R]->(a) SET k.w = r.v, k.c = coalesce(k.c, r.c)",
       R"([{"a": 1, "q": "x", "v": 1, "c": "c1"}, {"a": 2, "q": "y", "v": 2, "c": "c2"},
           {"a": 2, "q": "y", "v": 3}, {"a": 1, "q": "y", "v": null, "c": "c4"}])"},
      {"CREATE (:P {id: 1})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MERGE (m:Q {id: r.q}) ON CREATE SET m.x = r.v CREATE (a)-[:R]->(m)",
       R"([{"a": 1, "q": "x", "v": 1}, {"a": 1, "q": "x", "v": 2}])"},
      // Node MERGEs with ON CREATE / ON MATCH items in turn: a row whose
      // first MERGE found two nodes runs the second twice.
      {"CREATE (:P {id: 1}), (:P {id: 1, y: 0}), (:P {id: 3})",
       "UNWIND $rows AS r MERGE (a:P {id: r.s}) ON MATCH SET a.y = r.d "
       "MERGE (b:P {id: r.d}) ON CREATE SET b.x = r.s ON MATCH SET b.y = r.s",
       R"([{"s": 1, "d": 5}, {"s": 5, "d": 1}, {"s": 2, "d": 2}, {"s": 1, "d": 6}, {"s": 7, "d": 8},
           {"s": 3, "d": 3.0}])"},
      {"CREATE (:P {id: 1}), (:P {id: 1}), (:Q {id: 'x'})",
       "UNWIND $rows AS r MERGE (a:P {id: r.s}) ON CREATE SET a.new = true SET a.v = r.v "
       "MERGE (b:Q {id: r.d}) ON MATCH SET b.hits = r.s MERGE (a)-[:T]->(b)",
       R"([{"s": 1, "d": "y", "v": 1}, {"s": 2, "d": "x", "v": 2}, {"s": 2, "d": "y"}, {"s": 1, "d": "z", "v": 4}])"},
      // MATCHed nodes the relationship MERGE does not read: a row finding
      // none never writes, one finding two merges the same again.
      {"CREATE (:P {id: 1})-[:T {w: 0}]->(:P {id: 2}), (:P {id: 2}), (:Q {id: 1}), (:Q {id: 1}), (:Q {id: 'x'})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MATCH (b:P {id: r.b}) MATCH (e:Q {id: r.e}) "
       "MERGE (a)-[k:T]->(b) SET k.w = r.w",
       R"([{"a": 1, "b": 2, "e": 1, "w": 1}, {"a": 2, "b": 1, "e": 9, "w": 2}, {"a": 2, "b": 1, "e": null, "w": 3},
           {"a": 2, "b": 1, "e": "x", "w": 4}, {"a": 1, "b": 2, "e": 1.0, "w": null}, {"a": 2, "b": 2, "w": 5}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:Q {id: 1}), ()",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MATCH (e:Q) WHERE e.id = r.e "
       "MATCH (f) WHERE id(f) = r.f MERGE (b)<-[:T]-(a)",
       R"([{"a": 1, "b": 2, "e": 1, "f": 3}, {"a": 2, "b": 1, "e": 1, "f": 9}, {"a": 2, "b": 2, "e": 1, "f": 0},
           {"a": 1, "b": 1, "e": 2, "f": 3}])"},
      {"CREATE (:P {id: 1}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MATCH (e:Nope {id: r.a}) MERGE (a)-[:T]->(b)",
       R"([{"a": 1, "b": 2}])"},
      // A relationship MERGE with ON CREATE / ON MATCH items: a row repeating
      // a pair matches what the first row made (ON MATCH fires for it);
      // stored relationships, parallel ones too, take ON MATCH once per row;
      // an ON MATCH item reads the property it writes, in row order.
      {"CREATE (a:P {k: 1})-[:R {n: 5, w: 'old'}]->(b:P {k: 2}), (b)-[:R {n: 'x'}]->(a), (c:P {k: 3}), "
       "(b)-[:R {n: 1.5}]->(c), (b)-[:R {n: 2}]->(c), (c)-[:R]->(a), (:P {k: 4}), (:Q {k: 1})",
       "UNWIND $rows AS r MATCH (a:P {k: r.a}), (b:P {k: r.b}) MERGE (a)-[e:R]->(b) "
       "ON CREATE SET e.w = r.w, e.n = 1 ON MATCH SET e.n = e.n + 1",
       R"([{"a": 1, "b": 2, "w": "a"}, {"a": 3, "b": 4, "w": "b"}, {"a": 2, "b": 1}, {"a": 3, "b": 4, "w": "c"},
           {"a": 2, "b": 3}, {"a": null, "b": 1}, {"a": 3, "b": 1, "w": 1}, {"a": 3, "b": 4}, {"a": 4, "b": 4},
           {"a": 2, "b": 3, "w": "d"}, {"a": 1, "b": 9}, {"a": 1.0, "b": 2}, {"a": 4, "b": 4, "w": null}])"},
      {"CREATE (a:P {k: 1})-[:R {s: 'x', t: [1], c: 'keep'}]->(b:P {k: 2}), (:P {k: 2}), (:P {k: 3})",
       "UNWIND $rows AS r MATCH (a:P {k: r.a}), (b:P {k: r.b}) MERGE (a)-[e:R]->(b) "
       "ON CREATE SET e += {s: r.s, d: r.d} ON MATCH SET e.w = r.w, e.d = e.d + r.d, e.s = r.s + e.s, "
       "e.c = coalesce(e.c, r.c), e.t = e.t + r.s",
       R"([{"a": 1, "b": 2, "s": "p", "d": 1, "w": 1, "c": "c1"}, {"a": 1, "b": 3, "s": "q", "d": 0.5},
           {"a": 1, "b": 3, "s": "r", "d": 0.25, "w": [1], "c": "c2"}, {"a": 1, "b": 3, "s": null, "d": 2, "w": null},
           {"a": 3, "b": 1, "d": 1}, {"a": 3, "b": 1, "s": "u", "d": 9223372036854775806, "c": "c3"},
           {"a": 3, "b": 1, "s": "v", "w": 7}])"},
      {"CREATE (a:P {k: 1})-[:R {t: 'x', m: 1}]->(b:P {k: 2})",
       "UNWIND $rows AS r MATCH (a:P {k: r.a}), (b:P {k: r.b}) MERGE (a)-[e:R {t: r.t}]->(b) "
       "ON CREATE SET e.c = r.c ON MATCH SET e.m = e.m + 1",
       R"([{"a": 1, "b": 2, "t": "x"}, {"a": 1, "b": 2, "t": "y", "c": 1}, {"a": 1, "b": 2, "t": "y", "c": 2},
           {"a": 2, "b": 1, "t": "x"}, {"a": 1, "b": 2, "t": "x"}])"},
      {"CREATE (a:P {k: 1})-[:T {n: 10}]->(b:P {k: 2})",
       "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b MERGE (b)<-[e:T]-(a) "
       "ON CREATE SET e.n = r.n ON MATCH SET e.n = 2 * 1 + e.n, e.last = r.n SET e.seen = true",
       R"([{"a": 1, "b": 2, "n": 1}, {"a": 2, "b": 1, "n": 5}, {"a": 1, "b": 2, "n": 3}, {"a": 2, "b": 1, "n": 6},
           {"a": 2, "b": 1}, {"a": 7, "b": 1}])"},
      // The same after a MATCH and a node MERGE (rows repeated for the node's
      // ON MATCH), and after node MERGEs in turn: a row whose MERGE found
      // two nodes merges its relationship once per node found.
      {"CREATE (a:P {k: 1})-[:R {n: 7}]->(:Q {k: 'x'}), (:P {k: 1}), (:P {k: 2})",
       "UNWIND $rows AS r MATCH (a:P {k: r.a}) MERGE (m:Q {k: r.q}) MERGE (a)-[e:R]->(m) "
       "ON CREATE SET e.w = r.w, e.n = 1 ON MATCH SET e.n = e.n + 1, e.last = r.w",
       R"([{"a": 1, "q": "x", "w": 1}, {"a": 2, "q": "y", "w": 2}, {"a": 2, "q": "y", "w": 3}, {"a": 1, "q": "y"},
           {"a": 9, "q": "z"}, {"a": 1, "q": "x", "w": [4]}, {"a": 2, "q": "y", "w": "five"}])"},
      {"CREATE (a:P {k: 1})<-[:R {c: 'a'}]-(:Q {k: 'x'}), (:P {k: 1}), (:P {k: 2})",
       "UNWIND $rows AS r MATCH (a:P {k: r.a}) MERGE (m:Q {k: r.q}) ON MATCH SET m.hits = r.w "
       "MERGE (m)-[e:R]->(a) ON CREATE SET e.c = r.w ON MATCH SET e.c = e.c + r.w SET e.seen = r.w",
       R"([{"a": 1, "q": "x", "w": "b"}, {"a": 2, "q": "y", "w": "c"}, {"a": 1, "q": "y", "w": "d"},
           {"a": 2, "q": "y", "w": "e"}, {"a": 1, "q": "x", "w": null}])"},
      {"CREATE (a:P {k: 1})-[:R {n: 10}]->(b:P {k: 2}), (:P {k: 1}), (:Q {k: 1}), (:Q {k: 1})",
       "UNWIND $rows AS r MERGE (a:P {k: r.a}) MERGE (b:P {k: r.b}) MERGE (a)-[e:R]->(b) "
       "ON CREATE SET e.n = 1, e.w = r.w ON MATCH SET e.n = e.n + 1, e.w = coalesce(e.w, r.w)",
       R"([{"a": 1, "b": 2, "w": "p"}, {"a": 3, "b": 3, "w": "q"}, {"a": 3, "b": 3}, {"a": 2, "b": 1, "w": "r"},
           {"a": 4, "b": 3}, {"a": 3, "b": 3, "w": "s"}, {"a": 2, "b": 1}])"},
      {"CREATE (a:P {k: 1})-[:R {n: 10}]->(b:P {k: 2}), (:Q {k: 1}), (:Q {k: 1})",
       "UNWIND $rows AS r MERGE (a:P {k: r.a}) MERGE (x:Q {k: r.x}) MERGE (b:P {k: r.b}) "
       "MERGE (a)-[e:R]->(b) ON CREATE SET e.n = r.n ON MATCH SET e.n = e.n + r.n",
       R"([{"a": 1, "x": 1, "b": 2, "n": 1}, {"a": 2, "x": 1, "b": 3, "n": 2}, {"a": 2, "x": 2, "b": 3, "n": 0.5},
           {"a": 2, "x": 1, "b": 3, "n": 4}])"},
      // Keys a WHERE equates with row fields, and the elements of list rows:
      // 1 = 1.0, texts are no numbers, a null or missing key finds nothing.
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 3}), (:P {id: '1'}), (:Q {id: 2})",
       "UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] MATCH (b:P) WHERE c[1] = b.id MERGE (a)-[:T]->(b)",
       R"([[1, 2], [2.0, 3], [1, 2], [3], ["1", 2], [null, 1], [2, 1.5], [3, 1, "extra"]])"},
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2, k: 'b'})",
       "UNWIND $rows AS c MATCH (a:P {id: c[0]}), (b:P {id: c[1], k: 'b'}) CREATE (a)-[:T {w: c[2]}]->(b)",
       R"([[1, 2, "x"], [2, 2], [1, 2.0, [1, 2]], [9, 2, 0], [1, "2", 1]])"},
      {"CREATE (:P {id: 1}), (:P {id: 2})",
       "UNWIND $rows AS c WITH c[0] AS s, c[1] AS d MATCH (a:P {id: s}), (b:P {id: d}) CREATE (a)-[:T]->(b)",
       R"([[1, 2], [2, 2], [2], [1.0, 2.0]])"},
      {"CREATE (:P {id: 1, x: 0}), (:P {id: '1'}), (:P {id: 2, x: 0})",
       "UNWIND $rows AS r MATCH (n:P) WHERE n.id = r.id SET n.x = r.x",
       R"([{"id": 1, "x": "a"}, {"id": "1", "x": 2}, {"id": 2.0, "x": null}, {"x": 5}, {"id": 7, "x": 1}])"},
      {"CREATE (:P {id: 1})-[:T]->(:P {id: 2}), (:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P)-[e:T]->(b:P) WHERE a.id = r.a AND r.b = b.id SET e.w = r.w",
       R"([{"a": 1, "b": 2, "w": 5}, {"a": 2, "b": 1, "w": 6}, {"a": 1.0, "b": 2, "w": "x"}, {"a": 1, "b": 3}])"},
      // Keys computed from row values (+, -, *, unary -): integer and float
      // results find equal numbers, a null operand finds nothing.
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 4.0}), (:P {id: -1}), (:P {id: '1'}), (:Q {id: 2})",
       "UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] + 1 MATCH (b:P) WHERE -c[1] * 2 = b.id MERGE (a)-[:T]->(b)",
       R"([[0, -1], [1.0, -2], [3, 0.5], [null, -1], [0], [0, -1], [-2, -1.0], [0.5, -1]])"},
      {"CREATE (:P {id: 1, x: 0}), (:P {id: 3, x: 0}), (:P {id: 5})",
       "UNWIND $rows AS r MATCH (n:P {id: r.k * r.m - 1}) SET n.x = r.x",
       R"([{"k": 1, "m": 2, "x": "a"}, {"k": 2, "m": 2, "x": 1.5}, {"k": 1, "x": 9}, {"k": 0.5, "m": 4, "x": null},
           {"k": 3, "m": 2.0, "x": [1]}])"},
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

// A write that ends RETURN count(...) answers from its batch: the same
// column, count and stored graph as the staged road, on every relationship
// MERGE batch (rows with several nodes or matched relationships count each).
TEST_F(BoundRowWrites, CountAfterAWriteAnswersAsTheStagedRoadDoes) {
  struct CountCase {
    const char* setup;
    const char* statement;
    const char* rows;
    const char* merge_plan;  // the relationship MERGE batch taken, or "none"
  };
  const char* pairs = R"([{"a": 1, "b": 2}, {"a": 2, "b": 3}, {"a": 1, "b": 2}, {"a": 3, "b": 9}, {"a": 2, "b": 2}])";
  const CountCase cases[] = {
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.id}) RETURN count(p)", R"([{"id": 1}, {"id": null}, {"id": 3}])",
       "none"},
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.id}) SET p.x = 1 RETURN count(*) AS made", "[]", "none"},
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[e:T {w: r.a}]->(b) RETURN count(e)",
       pairs, "none"},
      // The type in use: matched relationships count one row each.
      {"CREATE (a:P {id: 1})-[:T]->(b:P {id: 2}), (a)-[:T]->(b), (b)-[:U]->(:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MATCH (b:P {id: r.b}) MERGE (a)-[:T]->(b) RETURN count(*)", pairs,
       "L"},
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MATCH (b:P {id: r.b}) MERGE (a)-[k:T]->(b) SET k.w = r.a "
       "RETURN count(k) AS n",
       pairs, "L-new"},
      {"CREATE (a:P)-[:T]->(b:P), (a)-[:T]->(b), (:P)",
       "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b MERGE (a)-[:T]->(b) RETURN count(a)", pairs,
       "D"},
      {"CREATE (:P), (:P), (:P)",
       "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b MERGE (a)-[:T]->(b) RETURN count(r)", pairs,
       "D-new"},
  };
  for (const CountCase& c : cases) {
    expect_roads_agree(c.setup, c.statement, c.rows, true,
                       [&] { EXPECT_EQ(merge_plan_taken(), c.merge_plan) << c.statement; });
  }
}

// A write that returns the node each row made or found answers from its
// batch: the same rows, in row order, and the same stored graph as the staged
// road, on every node MERGE batch (a key held by two nodes gives two rows).
TEST_F(BoundRowWrites, ReturnedNodesAnswerAsTheStagedRoadDoes) {
  struct ReturnCase {
    const char* setup;
    const char* statement;
    const char* rows;
    const char* node_batch;  // the node MERGE batch taken, "" for none, or "staged" when declined
  };
  const char* keys = R"([{"k": 1, "n": "a"}, {"k": 2, "n": null}, {"k": 3, "n": "c"}, {"k": 3}, {"k": 1.0, "n": "e"}])";
  const char* fresh = R"([{"k": 5, "n": "a"}, {"k": "5", "n": "b"}, {"k": [5], "n": "c"}])";
  const char* pairs = R"([{"a": 1, "b": 2}, {"a": 2, "b": 3}, {"a": 1, "b": 2}, {"a": 3, "b": 9}, {"a": 2, "b": 2}])";
  const char* held = "CREATE (:Paper {pid: 1, old: true}), (:Paper {pid: 1}), (:Paper {pid: 2.0}), (:Other {pid: 3})";
  // Seventeen keys on one node: past the number read key by key.
  std::string many;
  for (int i = 0; i < 17; ++i) many += ", k" + std::to_string(i) + ": " + std::to_string(i);
  const std::string many_elsewhere = "CREATE (:Paper {pid: 1, z: 'a'}), (:Paper {pid: 99" + many + "})";
  const std::string many_held = "CREATE (:Paper {pid: 1" + many + "}), (:Paper {pid: 2, z: 'b'})";
  // More keys than a table has columns.
  std::string widest = "UNWIND $rows AS r CREATE (p:Paper {pid: r.k";
  for (int i = 0; i < 2000; ++i) widest += ", k" + std::to_string(i) + ": " + std::to_string(i);
  widest += "}) RETURN p.pid, p.k1999";
  const ReturnCase cases[] = {
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.k}) SET p.name = r.n RETURN p", keys, ""},
      {"CREATE (:Other {missing: 1})",
       "UNWIND $rows AS r CREATE (p:Paper:Work {pid: r.k}) RETURN p.pid, p.missing AS m, p", fresh, ""},
      // A key no entity has held: the staged road names it in the dictionary.
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.k}) RETURN p.unknown", fresh, "staged"},
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.k}) RETURN p.pid", "[]", ""},
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN count(*)", keys, "general"},
      {held, "UNWIND $rows AS r MERGE (:Paper {pid: r.k}) RETURN count(*) AS rows", "[]", "unique"},
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) SET p.name = r.n RETURN p.pid, p.old, p.name, p", keys,
       "general"},
      {"", "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p, count(p) AS c", keys, "staged"},
      // The merge key as stored, written again after the match or not.
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) SET p.pid = r.n RETURN p.pid, p", keys, "general"},
      {held,
       "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) ON CREATE SET p.name = r.n ON MATCH SET p.seen = true "
       "RETURN p, p.pid",
       keys, "general"},
      {"", "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) SET p.name = r.n RETURN p.name, p", keys, "grouped"},
      {"", "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN count(p) AS n", fresh, "unique"},
      {"CREATE (:Other {pid: 5})", "UNWIND $rows AS r MERGE (p:Paper:Work {pid: r.k}) RETURN p", fresh, "unique"},
      // A created node's properties are read key by key: names that JSON
      // escapes, byte order of names, values of every row kind, absent keys.
      {"",
       "UNWIND $rows AS r CREATE (p:Paper {`b\"q`: r.q, B: r.b, a: r.a, `\u00e9`: r.e, `a\\b`: r.s}) SET p.z = r.z "
       "RETURN p, p AS again",
       R"([{"q": "x\"y\\\n", "b": [1, 2], "a": 1.5, "e": "\u00e9\u0001", "s": true, "z": -0.0},
           {"q": null, "a": 1e300, "b": ["x"]}, {}])",
       ""},
      {"", "UNWIND $rows AS r CREATE (p) RETURN p", fresh, ""},
      // Values a CREATE sums or takes as constants, returned whole and key
      // by key beside a key it did not write; a sum that overflows fails the
      // statement.
      {"CREATE (:Other {old: 1})",
       "UNWIND $rows AS r CREATE (p:Paper:Work {pid: r.k, c: 'q\"\u2028', l: [1, 'a'], f: -0.0, t: true}) "
       "SET p.sum = r.k + r.f, p.big = r.b, p.s = r.s, p.none = r.missing RETURN p.sum, p, p.pid, p.none, p.old, p.l",
       R"([{"k": 1, "b": 9007199254740993, "s": "\u007f\u0001\u2028", "f": 1e300},
           {"k": -9223372036854775807, "b": -9223372036854775808, "s": "", "f": -0.0},
           {"k": 2.5, "b": [], "s": null, "f": 1e-300}, {"k": -0.0, "b": [true, "x"], "s": "\ud83d\ude00", "f": -0.0}])",
       ""},
      {"", "UNWIND $rows AS r CREATE (p:Paper {pid: r.k + r.j}) RETURN p",
       R"([{"k": 1, "j": 2}, {"k": 9223372036854775807, "j": 1}])", ""},
      {"", widest.c_str(), fresh, ""},
      // Labels the statement sets or removes after the MERGE are in the answer.
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) ON MATCH SET p:Seen RETURN p", keys, "staged"},
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) ON CREATE SET p:New RETURN p", keys, "staged"},
      {held, "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) SET p:Seen RETURN p.pid, p", keys, "staged"},
      {"CREATE (:Paper:Old {pid: 1})", "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) REMOVE p:Old RETURN p", keys,
       "staged"},
      // Nodes of several label groups: each row reads its own group's labels.
      {"CREATE (:Paper:Old {pid: 1}), (:Work:Paper {pid: 2}), (:Paper {pid: 3})",
       "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p", keys, "general"},
      // A MERGE reads the keys recorded for its label key by key, once the
      // written nodes are seen to hold no other: keys set by an earlier
      // statement, held by some nodes only, names that JSON escapes.
      {"CREATE (:Paper:Old {pid: 1, `b\"q`: 'x', B: [1, 2], a: 1.5}), (:Work:Paper {pid: 2, `\u00e9`: true}), "
       "(:Paper {pid: 3}); MATCH (p:Paper {pid: 3}) SET p.`a\\b` = 'z'",
       "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p", keys, "general"},
      {"CREATE (:Paper:Old {pid: 1, a: 1.5}), (:Paper {pid: 3, b: 'y'})",
       "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) SET p.name = r.n RETURN p, p.name", keys, "general"},
      // Values whose JSON text is delicate, on keys stored out of name order.
      {R"(CREATE (:Paper {pid: 1, zz: 'q"\\\n\u0001\u00e9\u2028\u007f', f: 1.0, g: 1e300, h: -0.0,
           l: [1.5, -0.0], d: date('2020-01-02'), t: duration('P1DT2H3.5S'),
           ldt: localdatetime('2020-01-02T03:04:05.123')}), (:Paper {pid: 3, s: ''});
          MATCH (p:Paper {pid: 1}) SET p.aa = 'a', p.`b"q` = ['x"', '\t'],
           p.`\u00e9` = [-2.5, 1e-7], p.B = [true, false], p.`a\b` = 9007199254740993)",
       "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p", keys, "general"},
      // Label names that JSON escapes, in one label group and in several.
      {"", "UNWIND $rows AS r CREATE (p:`P\"a`:`b\\c` {pid: r.k}) RETURN p", keys, ""},
      {"CREATE (:`P\"a`:`\u00e9` {pid: 1}), (:`P\"a` {pid: 3, `x\\y`: -7})",
       "UNWIND $rows AS r MERGE (p:`P\"a` {pid: r.k}) RETURN p", keys, "general"},
      // Too many keys recorded for the label: the keys the written nodes
      // hold are read; too many of those: each node's own sorted rows.
      {many_elsewhere.c_str(), "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p", keys, "general"},
      {many_held.c_str(), "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p", keys, "general"},
      {"CREATE (:P:X {id: 1}), (:P {id: 2}), (:Y:P {id: 3, y: 'v'})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[e:T]->(b) RETURN a, b, a AS again",
       pairs, ""},
      // Relationships between MATCHed endpoints: a row pairs every node of
      // its keys, a MERGE row returns every relationship it matched.
      {"CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 2}), (:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) CREATE (a)-[e:T {w: r.a}]->(b) "
       "RETURN a.id, b.id, e, e.w, a.w",
       pairs, ""},
      {"CREATE (a:P {id: 1})-[:T {w: 0}]->(b:P {id: 2}), (a)-[:T]->(b), (b)-[:U]->(:P {id: 3})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}) MATCH (b:P {id: r.b}) MERGE (a)-[c:T]->(b) RETURN a, b.id, c.w, c",
       pairs, ""},
      {"CREATE (:P), (:P), (:P)",
       "UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b MERGE (b)<-[k:T]-(a) SET k.w = r.b "
       "RETURN k, a",
       pairs, ""},
      {"CREATE (:P {id: 1}), (:P {id: 2})",
       "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[c:T {w: r.a}]->(b) RETURN c", pairs,
       "staged"},
  };
  for (const ReturnCase& c : cases) {
    const bool planned = std::strcmp(c.node_batch, "staged") != 0;
    expect_roads_agree(c.setup, c.statement, c.rows, planned, [&] {
      if (planned) {
        EXPECT_EQ(node_batches_, c.node_batch) << c.statement;
      }
    });
  }
}

// The nodes a CREATE returns are built from the keys it wrote and its one
// label group: in SQLite instructions they cost about what their properties
// alone cost, not a search of each node's labels and keys.
TEST_F(BoundRowWrites, ReturnedCreatedNodesCostAboutWhatTheirPropertiesCost) {
  std::string rows = "[";
  for (int i = 0; i < 300; ++i) {
    rows += (i == 0 ? "{\"k\": " : ", {\"k\": ") + std::to_string(i) + ", \"n\": \"p" + std::to_string(i) + "\"}";
  }
  rows += "]";
  const auto steps = [&](const char* statement) {
    TearDown();
    SetUp();
    std::int64_t count = 0;
    {
      SqliteSteps steps(db_->db->connection().get());
      const std::string answer = rows_of(statement, rows);
      count = steps.count();
      EXPECT_TRUE(bulk_seen_) << statement;
      EXPECT_EQ(answer.rfind("[[", 0), 0u) << statement << " -> " << answer.substr(0, 200);
    }
    return count;
  };
  const std::int64_t properties =
      steps("UNWIND $rows AS r CREATE (p:Paper:Work {pid: r.k}) SET p.name = r.n RETURN p.pid, p.name");
  const std::int64_t nodes = steps("UNWIND $rows AS r CREATE (p:Paper:Work {pid: r.k}) SET p.name = r.n RETURN p");
  EXPECT_LT(nodes, properties * 9 / 8) << properties;
}

// What a set-wise write leaves for its RETURN is kept in row order: the
// answer reads it with no sort, and no index is built that nothing reads.
// Bound: SQLite instructions the RETURN adds per row.
TEST_F(BoundRowWrites, ReturnedIdsCostLittleBeyondTheWrite) {
  constexpr int kRows = 300;
  std::string rows = "[", repeated = "[";
  for (int i = 0; i < kRows; ++i) {
    rows += (i == 0 ? "{\"k\": " : ", {\"k\": ") + std::to_string(i) + "}";
    repeated += (i == 0 ? "{\"k\": " : ", {\"k\": ") + std::to_string(i / 2) + "}";
  }
  rows += "]";
  repeated += "]";
  const char* create = "UNWIND $rows AS r CREATE (p:Paper {pid: r.k})";
  const char* merge = "UNWIND $rows AS r MERGE (p:Paper {pid: r.k})";
  struct Case {
    const char* load;  // run first, not counted
    const char* write;
    const std::string* rows;
    std::int64_t per_row;
  };
  const Case cases[] = {
      {nullptr, create, &rows, 45},
      {"UNWIND $rows AS r CREATE (:Paper {pid: r.k})", merge, &rows, 45},  // every key stored
      {nullptr, merge, &rows, 45},                                          // every key new
      {nullptr, merge, &repeated, 80},                                      // new keys, each twice
  };
  for (const Case& c : cases) {
    const auto steps = [&](const std::string& ret) {
      TearDown();
      SetUp();
      if (c.load != nullptr) {
        EXPECT_EQ(run_rows(c.load, *c.rows), "ok");
      }
      SqliteSteps steps(db_->db->connection().get());
      if (ret.empty()) {
        EXPECT_EQ(run_rows(c.write, *c.rows), "ok");
      } else {
        const std::string answer = rows_of(std::string(c.write) + " " + ret, *c.rows);
        EXPECT_EQ(answer.rfind("[[", 0), 0u) << c.write << " -> " << answer.substr(0, 200);
      }
      EXPECT_TRUE(bulk_seen_) << c.write;
      return steps.count();
    };
    const std::int64_t plain = steps("");
    const std::int64_t returned = steps("RETURN p.pid");
    EXPECT_LT(returned - plain, c.per_row * kRows) << c.write << (c.load ? " over stored keys" : "") << ": " << plain;
  }
}

// The keys the statistics record for a MERGE's label are only a guess at
// the keys its nodes hold: a key set after an earlier run of the statement,
// or one the statistics lack, is returned too, whether the nodes holding
// keys outside the guess are few among those written or not, and whether
// they are written nodes or others.
TEST_F(BoundRowWrites, ReturnedNodesHoldEveryKeyWhateverTheStatisticsSay) {
  const char* merge = "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p";
  struct GuessCase {
    const char* setup;
    int rows;
  };
  const GuessCase cases[] = {
      {"", 2},
      {"", 40},
      {"CREATE (:Other {a: 1}), (:Other {pid: 3, z: 2})", 40},
      {"CREATE (:Other {a: 1}), (:Other {pid: 3, z: 2}), (:Other {c: 3})", 40},
      // Other nodes hold other keys: only their rows between the first and
      // last node of the written nodes' label groups are read. The node
      // whose key the statistics lose is alone in its group; the other node
      // lies between the groups.
      {"CREATE (:Paper:Old {pid: 2}); CREATE (:Other {a: 1}); UNWIND range(3, 40) AS k CREATE (:Paper {pid: k})",
       40},
  };
  for (const GuessCase& c : cases) {
    std::string rows = "[";
    for (int k = 1; k <= c.rows; ++k) rows += (k == 1 ? "{\"k\": " : ", {\"k\": ") + std::to_string(k) + "}";
    rows += "]";
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok") << c.setup;
      }
      std::string answers = rows_of(merge, rows);
      ASSERT_EQ(run("MATCH (p:Paper {pid: 2}) SET p.later = 'x', p.b = 1"), "ok");
      answers += "\n" + rows_of(merge, rows);
      EXPECT_EQ(bulk_seen_, plans) << c.setup << " " << c.rows;
      sql("DELETE FROM graph_shape_node_property WHERE key_id = (SELECT id FROM key_dict WHERE name = 'later')");
      answers += "\n" + rows_of(merge, rows);
      if (!plans) {
        staged = answers;
        EXPECT_NE(answers.rfind("\"later\""), answers.find("\"later\"")) << answers;
      } else {
        EXPECT_EQ(answers, staged) << c.setup << " " << c.rows;
      }
    }
  }
}

// A NULL merge key fails the statement that returns its nodes on both roads,
// and nothing of it stays.
TEST_F(BoundRowWrites, ReturnedNodesOfAFailedWriteLeaveNothing) {
  const char* statements[] = {
      "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN p",
      "UNWIND $rows AS r MERGE (p:Paper {pid: r.k}) RETURN count(*)",
  };
  for (const char* statement : statements) {
    for (const bool plans : {false, true}) {
      FastPathSwitch fast(plans);
      const std::string answer = rows_of(statement, R"([{"k": 1}, {"k": null}])");
      EXPECT_EQ(answer.rfind("error: ", 0), 0u) << statement << " -> " << answer;
      EXPECT_EQ(sql("SELECT count(*) FROM node"), "0") << statement;
    }
  }
}

// Rows bound as a table by the host feed the same plans; a column the table
// lacks reads NULL, a bound boolean and a JSON list are stored as values.
TEST_F(BoundRowWrites, BoundTablesTakeThePlansToo) {
  const auto cell = [](int32_t kind, int64_t i, const char* text) {
    return NuxoResultCell{kind, i, 0.0, reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0};
  };
  const std::string columns[] = {"id", "name", "ok", "tags"};
  const NuxoTextView names[] = {brw_tv(columns[0]), brw_tv(columns[1]), brw_tv(columns[2]), brw_tv(columns[3])};
  const NuxoResultCell cells[] = {
      cell(NUXO_CELL_INT, 1, nullptr),  cell(NUXO_CELL_TEXT, 0, "Ann"), cell(NUXO_CELL_BOOL, 1, nullptr),
      cell(NUXO_CELL_JSON, 0, "[1, 2]"),                                                                   //
      cell(NUXO_CELL_INT, 2, nullptr),  cell(NUXO_CELL_NULL, 0, nullptr), cell(NUXO_CELL_BOOL, 0, nullptr),
      cell(NUXO_CELL_JSON, 0, "[\"x\"]"),                                                                 //
      cell(NUXO_CELL_INT, 1, nullptr),  cell(NUXO_CELL_TEXT, 0, "Anne"), cell(NUXO_CELL_NULL, 0, nullptr),
      cell(NUXO_CELL_NULL, 0, nullptr),
  };
  const char* statements[] = {
      "UNWIND BIND('people') AS p MERGE (n:P {id: p.id}) SET n.name = p.name, n.ok = p.ok, n.tags = p.tags, "
      "n.none = p.missing",
      "UNWIND BIND('people') AS p MATCH (a:P {id: p.id}), (b:P {id: p.id}) MERGE (a)-[k:T]->(b) SET k.name = p.name",
  };
  std::string staged;
  for (const bool plans : {false, true}) {
    TearDown();
    SetUp();
    FastPathSwitch fast(plans);
    char* err = nullptr;
    ASSERT_EQ(nuxo_bind_cells(db_, "people", names, 4, cells, 3, &err), NUXO_OK) << take_error(err);
    for (const char* statement : statements) {
      ASSERT_EQ(run_rows(statement, "[]"), "ok") << statement;
      EXPECT_EQ(bulk_seen_, plans) << statement;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk%'"), "0");
    if (!plans) {
      staged = graph();
    } else {
      EXPECT_EQ(graph(), staged);
      expect_statistics_exact("after the bound rows");
    }
  }
}

// A bound value no property can hold fails the statement, naming its key;
// nothing of the statement stays.
TEST_F(BoundRowWrites, UnstorableBoundValuesFailTheStatement) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1})"), "ok");
  const std::string columns[] = {"id", "doc"};
  const NuxoTextView names[] = {brw_tv(columns[0]), brw_tv(columns[1])};
  const char* doc = R"({"a": 1})";
  const NuxoResultCell cells[] = {
      NuxoResultCell{NUXO_CELL_INT, 2, 0.0, nullptr, 0},
      NuxoResultCell{NUXO_CELL_JSON, 0, 0.0, reinterpret_cast<const uint8_t*>(doc), std::strlen(doc)},
  };
  char* err = nullptr;
  ASSERT_EQ(nuxo_bind_cells(db_, "docs", names, 2, cells, 1, &err), NUXO_OK) << take_error(err);
  for (const char* statement : {
           "UNWIND BIND('docs') AS p CREATE (:P {id: p.id, doc: p.doc})",
           "UNWIND BIND('docs') AS p MERGE (n:P {id: p.id}) SET n.doc = p.doc",
           "UNWIND BIND('docs') AS p MERGE (n:P {id: p.id}) ON CREATE SET n.doc = p.doc",
           "UNWIND BIND('docs') AS p CREATE (n:P {id: p.id, doc: p.doc}) RETURN count(n)",
       }) {
    const std::string failed = run_rows(statement, "[]");
    EXPECT_TRUE(bulk_seen_) << statement;
    EXPECT_NE(failed.find("bound value of key 'doc' is not storable: InvalidPropertyType: a map cannot be stored "
                          "as a property"),
              std::string::npos)
        << statement << ": " << failed;
    EXPECT_EQ(count("node"), 1) << statement;
    EXPECT_EQ(count("node_property"), 1) << statement;
  }
  expect_statistics_exact("after the refusals");
}

TEST_F(BoundRowWrites, MergeKeysCompareAsCypherValuesAndANullKeyWritesNothing) {
  FastPathSwitch on(true);
  const std::string merge = "UNWIND $rows AS r MERGE (n:P {k: r.k})";
  EXPECT_EQ(run_rows(merge, R"([{"k": 1}, {"k": 1.0}, {"k": "1"}])"), "ok");
  EXPECT_TRUE(bulk_seen_);
  EXPECT_EQ(sql("SELECT typeof(value), value FROM node_property ORDER BY node_id"), "integer,1|text,1");

  EXPECT_EQ(run_rows(merge, R"([{"k": 5}, {"k": null}])"),
            "error: Cannot merge node using null property value for 'k'");
  EXPECT_EQ(count("node"), 2);
  expect_statistics_exact("after the NULL key");
}

// The node MERGE looks nothing up only when no row's key is found among the
// nodes with its labels as it runs: then distinct keys make one node per row,
// repeated keys one node per key. Keys compare as Cypher values; when the plan
// cannot tell whether they repeat, the rows are checked as the statement runs.
TEST_F(BoundRowWrites, NodeMergeTakesTheAllNewBatchOnlyForDistinctNewKeys) {
  FastPathSwitch on(true);
  struct Case {
    const char* setup;
    const char* rows;
    const char* batch;
    bool dupcheck;
    int merged;  // :P nodes after the run
  };
  const Case cases[] = {
      {"", R"([{"k": 2}, {"k": 1}, {"k": "1"}, {"k": 1.5}, {"k": true}])", "unique", false, 5},
      {"CREATE (:Q {k: 1})", R"([{"k": 1}])", "unique", false, 1},
      {"", R"([{"k": 1}, {"k": 1.0}])", "grouped", false, 1},
      {"", R"([{"k": 0.0}, {"k": -0.0}])", "grouped", false, 1},
      {"", R"([{"k": false}, {"k": false}])", "grouped", false, 1},
      {"", R"([{"k": [1, 2]}, {"k": [1, 2]}])", "grouped", true, 1},
      {"", R"([{"k": [1, 2]}, {"k": [1, 2.5]}])", "unique", true, 2},
      {"", R"([{"k": 9007199254740993}, {"k": 9007199254740992.0}])", "unique", false, 2},
      {"", R"([{"k": 9007199254740994.0}, {"k": 9007199254740994}])", "grouped", true, 1},
      // Nodes with the labels exist: the rows' keys are probed first.
      {"CREATE (:P {k: 9})", R"([{"k": 1}, {"k": 2}])", "unique", false, 3},
      {"CREATE (:P {k: '9'})", R"([{"k": 9}, {"k": 9.0}])", "grouped", false, 2},
      {"CREATE (:P {k: 9})", R"([{"k": 1}, {"k": 9.0}])", "general", false, 2},
      {"CREATE (:P:Q {k: 9})", R"([{"k": 9}])", "general", false, 1},
      {"CREATE (:P {k: 'abcdefghijkl-1'})", R"([{"k": "abcdefghijkl-2"}])", "unique", false, 2},
      {"CREATE (:P {k: 'abcdefghijkl-1'})", R"([{"k": "abcdefghijkl-2"}, {"k": "abcdefghijkl-1"}])", "general", false,
       2},
      {"CREATE INDEX FOR (n:P) ON (n.k); CREATE (:P {k: 'x'})", R"([{"k": "y"}, {"k": "y"}])", "grouped", false, 2},
      {"CREATE INDEX FOR (n:P) ON (n.k); CREATE (:P {k: 'x'})", R"([{"k": "y"}, {"k": "x"}])", "general", false, 2},
      {"CREATE (:P {k: [1, 2]})", R"([{"k": [2, 1]}])", "unique", true, 2},
      {"CREATE (:P {k: [1, 2]})", R"([{"k": [1, 2]}])", "general", false, 1},
      // Equal lists stored apart are one key.
      {"", R"([{"k": [1, 2]}, {"k": [1.0, 2.0]}, {"k": [[1], 2]}, {"k": [[1.0], 2.0]}])", "grouped", true, 2},
      {"CREATE (:P {k: [1.0, 2.0]})", R"([{"k": [1, 2]}, {"k": [3]}, {"k": [1.0, 2]}, {"k": [3.0]}])", "general",
       false, 2},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (*c.setup != '\0') {
      ASSERT_EQ(run(c.setup), "ok");
    }
    ASSERT_EQ(run_rows("UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.row = r.k", c.rows), "ok") << c.rows;
    EXPECT_TRUE(bulk_seen_) << c.rows;
    EXPECT_EQ(node_batches_, c.batch) << c.setup << " " << c.rows;
    EXPECT_EQ(dupcheck_seen_, c.dupcheck) << c.setup << " " << c.rows;
    EXPECT_EQ(sql("SELECT count(*) FROM node n JOIN label_group_member m ON m.group_id = n.label_group_id "
                  "JOIN label_type t ON t.id = m.type_id WHERE t.type = 'P'"),
              std::to_string(c.merged))
        << c.rows;
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk_node_merge%'"), "0");
    expect_statistics_exact(c.rows);
  }
}

// A plan kept for a statement's text decides again on every run: the second
// run of the same rows finds the nodes the first one made.
TEST_F(BoundRowWrites, NodeMergeRerunFindsWhatTheFirstRunMade) {
  FastPathSwitch on(true);
  const std::string merge = "UNWIND [{k: 1}, {k: 'a'}, {k: 1.0}] AS r MERGE (n:P {k: r.k}) SET n.seen = r.k";
  for (const char* expected : {"grouped", "general", "general"}) {
    node_batches_.clear();
    ASSERT_EQ(run(merge), "ok");
    EXPECT_EQ(node_batches_, expected);
    EXPECT_EQ(sql("SELECT group_concat(quote(value)) FROM (SELECT value FROM node_property ORDER BY node_id, key_id)"),
              "1,1.0,'a','a'");
  }
  expect_statistics_exact("after three runs");
}

// Every node MERGE batch against the staged road over the same rows: the same
// node ids, properties and statistics. Repeated keys keep the first row's key
// and the last row's SET value (a NULL one removes it), a keep-existing SET
// the first non-NULL value.
TEST_F(BoundRowWrites, NodeMergeBatchesLeaveWhatTheStagedRoadLeaves) {
  const std::string set_all =
      "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v, n.w = coalesce(n.w, r.w), n.c = 'c', n.s = r.k + r.v";
  const std::string mixed =
      R"([{"k": "a", "v": "1", "w": null}, {"k": "b", "v": "2", "w": "wb"}, {"k": "a", "v": "3", "w": "wa"},
          {"k": 1, "v": null}, {"k": 1.0, "v": 5, "w": "w1"}, {"k": "1", "v": 6}, {"k": "a", "v": null, "w": "late"},
          {"k": -0.0, "v": 0.5}, {"k": 0, "v": [1, 2]}, {"k": [1, 2], "v": [3]}, {"k": [1, 2], "w": "l"}])";
  // Many rows: the rows are bound in several chunks; keys repeat, half of
  // them written as floats.
  std::string many_repeated = "[", many_distinct = "[";
  for (int i = 0; i < 1500; ++i) {
    const std::string sep = i > 0 ? ", " : "";
    const int k = i % 400;
    many_repeated += sep + "{\"k\": " + std::to_string(k) + (i % 2 == 0 ? ".0" : "") + ", \"v\": " +
                     std::to_string(i) + (i % 5 == 0 ? ", \"w\": \"w" + std::to_string(i) + "\"" : "") + "}";
    many_distinct += sep + "{\"k\": \"key" + std::to_string(1499 - i) + "\", \"v\": " + std::to_string(i) + "}";
  }
  many_repeated += "]";
  many_distinct += "]";
  // Fewer rows for the ON CREATE / ON MATCH cases, whose staged runs are slow.
  std::string some_repeated = "[", some_distinct = "[";
  for (int i = 0; i < 120; ++i) {
    const std::string sep = i > 0 ? ", " : "";
    some_repeated += sep + "{\"k\": " + std::to_string(i % 40) + (i % 2 == 0 ? ".0" : "") + ", \"v\": " +
                     std::to_string(i) + "}";
    some_distinct += sep + "{\"k\": \"key" + std::to_string(119 - i) + "\", \"v\": " + std::to_string(i) + "}";
  }
  some_repeated += "]";
  some_distinct += "]";
  struct Case {
    const char* setup;
    std::string statement;
    std::string rows;
    const char* batches;  // "" when no plan takes the statement
  };
  const Case cases[] = {
      {"", set_all, mixed, "grouped"},
      {"CREATE (:P {k: 'zz', v: 0}), (:P {k: 7})", set_all, mixed, "grouped"},
      {"CREATE (:P {k: 'a', v: 0, w: 'keep'}), (:P:Q {k: 1.0, s: 's'}), (:Q {k: 'b'}), (:P {k: 'a'})", set_all, mixed,
       "general"},
      {"CREATE (:P {k: 1})", set_all, R"([{"k": 2, "v": 1}, {"k": "1", "w": "x"}, {"k": 1.5, "v": 2.5}, {"k": true}])",
       "unique"},
      {"", "UNWIND $rows AS r MERGE (n:P:Q {k: r.k})", R"([{"k": 3}, {"k": "3"}, {"k": 3.0}, {"k": 1}])", "grouped"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v, n.first = coalesce(n.first, r.w)", many_repeated,
       "grouped"},
      {"CREATE (:P {k: 5, v: 'old'}), (:P {k: 399.0})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v, n.first = coalesce(n.first, r.w)", many_repeated,
       "general"},
      {"CREATE (:P {k: 5})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = r.v", many_distinct, "unique"},
      {"", "UNWIND $rows AS r WITH r.k AS key, r.v AS val MERGE (n:P {k: key}) SET n.v = val",
       R"([{"k": "x", "v": 1}, {"k": "y", "v": 2}, {"k": "x", "v": 3}])", "grouped"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.z = null, n.c = coalesce(n.c, 'lit'), n.t = r.k + r.k",
       R"([{"k": "a"}, {"k": "b"}])", "unique"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.z = null, n.c = coalesce(n.c, 'lit'), n.t = r.k + r.k",
       R"([{"k": "a"}, {"k": "b"}, {"k": "a"}])", "grouped"},
      // A SET of the merge key, or two SETs of one key, take the general batch.
      {"CREATE (:P {k: 1, v: 'old'})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.k = r.to, n.v = r.k",
       R"([{"k": 1, "to": 10}, {"k": 1, "to": 11}, {"k": 2, "to": null}, {"k": 3, "to": "t"}, {"k": 3, "to": 3}])",
       "general"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.x = r.a, n.x = coalesce(n.x, r.b), n.y = r.b SET n.y = 'y'",
       R"([{"k": 20, "a": null, "b": 1}, {"k": 20, "a": 2}, {"k": 21, "b": 5}, {"k": 22, "a": "a", "b": "b"}])",
       "general"},
      // ON CREATE / ON MATCH SET: the row that makes a node takes the first,
      // every later row of its key and every row of a stored key the second;
      // a SET after them wins, a NULL removes.
      {"CREATE (:P {k: 1})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n.c = r.v ON MATCH SET n.m = r.v",
       R"([{"k": 1, "v": "m"}, {"k": 2, "v": "c"}, {"k": 2, "v": "again"}, {"k": 1.0, "v": "m2"}])", "general"},
      {"CREATE (:P {k: 'a', x: 'old', y: 'old'}), (:P {k: 'a', y: 'twin'}), (:Q {k: 'b'})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n.x = r.v, n.y = 'made' ON MATCH SET n.x = r.w, n.z = r.v "
       "SET n.last = r.v",
       R"([{"k": "b", "v": 1, "w": 2}, {"k": "a", "v": 3, "w": null}, {"k": "b", "v": null, "w": 5},
           {"k": "c", "v": 6}, {"k": "a", "v": 7, "w": [1, 2]}, {"k": 1, "v": 8, "w": 9}, {"k": 1.0, "w": 10}])",
       "general"},
      {"", "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n.v = r.v", some_repeated, "general"},
      // Two ON CREATE items of one key: the last one stays, a NULL removes.
      {"CREATE (:P {k: 1, x: 'old'})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n.x = r.v, n.y = r.w, n.x = r.w, n.y = r.v",
       R"([{"k": 1, "v": 1, "w": 2}, {"k": 2, "v": 3, "w": null}, {"k": 3, "v": null, "w": "w"}, {"k": 2, "v": 4}])",
       "general"},
      {"CREATE (:P {k: 5, v: 'old'}), (:P {k: 39.0})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON MATCH SET n.v = r.v",
       some_repeated, "general"},
      // A stored key repeats, no new one does: every row of the stored key matches.
      {"CREATE (:P {k: 5, v: 'old'})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON MATCH SET n.v = r.v",
       R"([{"k": 5, "v": 1}, {"k": 6, "v": 2}, {"k": 5.0, "v": 3}, {"k": 7, "v": 4}])", "general"},
      {"", "UNWIND $rows AS r WITH r.k AS key, r.v AS val MERGE (n:P {k: key}) ON CREATE SET n.v = val",
       some_distinct, "general"},
      // Distinct integer or text keys, some of them stored: the keys not found
      // make one node each in row order, without grouping the rows.
      {"CREATE (:P {k: 4}), (:P {k: 2.0}), (:P:Q {k: 9}), (:Q {k: 5})", "UNWIND $rows AS r MERGE (n:P {k: r.k})",
       R"([{"k": 5}, {"k": 4}, {"k": 1}, {"k": 9}, {"k": 2}, {"k": 3}])", "general"},
      {"CREATE (:P {k: 'b', v: 'old'}), (:P {k: 'b'})",
       "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON CREATE SET n.c = r.v ON MATCH SET n.m = r.v SET n.last = r.v",
       R"([{"k": "c", "v": 1}, {"k": "b", "v": 2}, {"k": "a", "v": null}, {"k": "B", "v": 4}])", "general"},
      {"CREATE (:P {k: 7, v: 'old'})", "UNWIND $rows AS r MERGE (n:P {k: r.k}) ON MATCH SET n.v = r.v",
       R"([{"k": -1, "v": 1}, {"k": 7, "v": 2}, {"k": 8, "v": 3}])", "general"},
  };
  for (const Case& c : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok") << c.setup;
      }
      ASSERT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
      EXPECT_EQ(bulk_seen_, plans && *c.batches != '\0') << c.statement;
      if (!plans) {
        staged = graph();
        continue;
      }
      EXPECT_EQ(node_batches_, c.batches) << c.setup << " " << c.statement;
      EXPECT_EQ(graph(), staged) << c.setup << " " << c.statement;
      expect_statistics_exact(c.statement);
    }
  }
}

// A NULL key fails the statement whatever batch the other rows would take,
// and nothing of it stays but the names it ensured.
TEST_F(BoundRowWrites, NodeMergeNullKeyFailsEveryBatch) {
  FastPathSwitch on(true);
  struct Case {
    const char* setup;
    const char* rows;
  };
  const Case cases[] = {
      {"", R"([{"k": 5}, {"k": null}])"},
      {"", R"([{"k": 5}, {"k": 5}, {"v": 1}])"},
      {"", R"([{"k": null}, {"k": [1]}, {"k": [1]}])"},
      {"CREATE (:P {k: 5})", R"([{"k": 5}, {"k": null}])"},
      {"CREATE (:P {k: 5})", R"([{"k": 6}, {"k": null}])"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (*c.setup != '\0') {
      ASSERT_EQ(run(c.setup), "ok");
    }
    const auto stored = [&] {
      const std::string all = graph();
      return all.substr(0, all.find("SELECT id, name FROM key_dict"));
    };
    const std::string before = stored();
    EXPECT_EQ(run_rows("UNWIND $rows AS r MERGE (n:P {k: r.k}) SET n.v = 1", c.rows),
              "error: Cannot merge node using null property value for 'k'")
        << c.setup << " " << c.rows;
    EXPECT_TRUE(bulk_seen_) << c.rows;
    EXPECT_EQ(stored(), before) << c.setup << " " << c.rows;
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk_node_merge%'"), "0");
  }
}

// The node MERGE after a MATCH, and node MERGEs without a relationship, fail
// on a NULL key of a row that reaches them, and nothing of the statement
// stays; a row that MATCHes nothing never reaches its MERGE.
TEST_F(BoundRowWrites, NullKeysOfNodeMergesWithoutARelationshipFailTheStatement) {
  FastPathSwitch on(true);
  struct Case {
    const char* statement;
    const char* rows;
    const char* outcome;
  };
  const Case cases[] = {
      {"UNWIND $rows AS r MATCH (a:P {k: r.a}) MERGE (:Q {k: r.q})", R"([{"a": 1, "q": "x"}, {"a": 1, "q": null}])",
       "error: Cannot merge node using null property value for 'k'"},
      {"UNWIND $rows AS r MATCH (a:P {k: r.a}) MERGE (:Q {k: r.q})", R"([{"a": 1, "q": "x"}, {"a": 2, "q": null}])",
       "ok"},
      {"UNWIND $rows AS r MERGE (a:P {k: r.a}) MERGE (b:Q {k: r.q})", R"([{"a": 1, "q": "x"}, {"a": 3, "q": null}])",
       "error: Cannot merge node using null property value for 'k'"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(run("CREATE (:P {k: 1})"), "ok");
    EXPECT_EQ(run_rows(c.statement, c.rows), c.outcome) << c.statement << " " << c.rows;
    EXPECT_TRUE(bulk_seen_) << c.statement;
    EXPECT_EQ(count("node"), std::string(c.outcome) == "ok" ? 2 : 1) << c.statement << " " << c.rows;
    expect_statistics_exact(c.statement);
  }
}

// Keys of a bound table are checked for repeats as the statement runs; the
// check leaves nothing behind and the result is the staged road's.
TEST_F(BoundRowWrites, BoundTableKeysAreCheckedForRepeatsAsTheStatementRuns) {
  const std::string columns[] = {"k", "v"};
  const NuxoTextView names[] = {brw_tv(columns[0]), brw_tv(columns[1])};
  const auto cell = [](int32_t kind, int64_t i, double f, const char* text) {
    return NuxoResultCell{kind, i, f, reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0};
  };
  struct Case {
    std::vector<NuxoResultCell> cells;  // k, v per row
    const char* batch;
  };
  const Case cases[] = {
      {{cell(NUXO_CELL_INT, 2, 0, nullptr), cell(NUXO_CELL_TEXT, 0, 0, "two"),  //
        cell(NUXO_CELL_TEXT, 0, 0, "2"), cell(NUXO_CELL_TEXT, 0, 0, "text"),  //
        cell(NUXO_CELL_FLOAT, 0, 2.5, nullptr), cell(NUXO_CELL_NULL, 0, 0, nullptr)},
       "unique"},
      {{cell(NUXO_CELL_INT, 2, 0, nullptr), cell(NUXO_CELL_TEXT, 0, 0, "two"),  //
        cell(NUXO_CELL_TEXT, 0, 0, "x"), cell(NUXO_CELL_TEXT, 0, 0, "text"),  //
        cell(NUXO_CELL_FLOAT, 0, 2.0, nullptr), cell(NUXO_CELL_TEXT, 0, 0, "two again")},
       "grouped"},
  };
  const std::string statement = "UNWIND BIND('rows') AS r MERGE (n:P {k: r.k}) SET n.v = r.v";
  for (const Case& c : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      char* err = nullptr;
      ASSERT_EQ(nuxo_bind_cells(db_, "rows", names, 2, c.cells.data(), c.cells.size() / 2, &err), NUXO_OK)
          << take_error(err);
      ASSERT_EQ(run_rows(statement, "[]"), "ok");
      EXPECT_EQ(bulk_seen_, plans);
      if (!plans) {
        staged = graph();
        continue;
      }
      EXPECT_EQ(node_batches_, c.batch);
      EXPECT_TRUE(dupcheck_seen_);
      EXPECT_EQ(graph(), staged) << c.batch;
      EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk%'"), "0");
      expect_statistics_exact(c.batch);
    }
  }
}

// Inside a host transaction the run-time checks (the duplicate check's own
// savepoint included) nest in it: a failed statement leaves the earlier one,
// and the host's savepoint still rolls back to where it was opened.
TEST_F(BoundRowWrites, NodeMergeChecksNestInAHostTransaction) {
  FastPathSwitch on(true);
  const std::string columns[] = {"k"};
  const NuxoTextView names[] = {brw_tv(columns[0])};
  const auto int_cell = [](int64_t i) { return NuxoResultCell{NUXO_CELL_INT, i, 0.0, nullptr, 0}; };
  const NuxoResultCell repeated[] = {int_cell(1), int_cell(2), int_cell(1)};
  const NuxoResultCell with_null[] = {int_cell(3), int_cell(3), NuxoResultCell{NUXO_CELL_NULL, 0, 0.0, nullptr, 0}};
  const NuxoResultCell distinct[] = {int_cell(4), int_cell(5)};
  const std::string merge = "UNWIND BIND('keys') AS r MERGE (n:P {k: r.k})";
  char* err = nullptr;
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "keys", names, 1, repeated, 3, &err), NUXO_OK) << take_error(err);
  node_batches_.clear();
  ASSERT_EQ(nuxo_tx_run(tx, merge.c_str(), &err), NUXO_OK) << take_error(err);
  EXPECT_TRUE(dupcheck_seen_);
  EXPECT_EQ(node_batches_, "grouped");
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "keys", names, 1, with_null, 3, &err), NUXO_OK) << take_error(err);
  EXPECT_NE(nuxo_tx_run(tx, merge.c_str(), &err), NUXO_OK);
  EXPECT_EQ(take_error(err), "Cannot merge node using null property value for 'k'");
  ASSERT_EQ(nuxo_tx_bind_cells(tx, "more", names, 1, distinct, 2, &err), NUXO_OK) << take_error(err);
  nuxo_sp* sp = nullptr;
  ASSERT_EQ(nuxo_tx_savepoint_named(tx, "host", &sp, &err), NUXO_OK) << take_error(err);
  node_batches_.clear();
  ASSERT_EQ(nuxo_tx_run(tx, "UNWIND BIND('more') AS r MERGE (n:P {k: r.k})", &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(node_batches_, "unique");
  ASSERT_EQ(nuxo_tx_rollback_to(tx, "host", &err), NUXO_OK) << take_error(err);
  nuxo_sp_close(sp);
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(sql("SELECT group_concat(value) FROM (SELECT value FROM node_property ORDER BY node_id)"), "1,2");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '__nuxo_bulk%'"), "0");
  expect_statistics_exact("after the host transaction");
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

// Relationship keys that are equal lists stored apart are one key, among the
// rows and against the relationships already there.
TEST_F(BoundRowWrites, RelationshipMergeKeysThatAreEqualListsAreOne) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  const std::string merge = "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[k:T {w: r.w}]->(b)";
  EXPECT_EQ(run_rows(merge, R"([{"a": 1, "b": 2, "w": [1, 2]}, {"a": 1, "b": 2, "w": [1.0, 2.0]}])"), "ok");
  EXPECT_TRUE(bulk_seen_);
  EXPECT_EQ(run_rows(merge, R"([{"a": 1, "b": 2, "w": [1.0, 2]}, {"a": 1, "b": 2, "w": [2, 1]}])"), "ok");
  EXPECT_EQ(sql("SELECT count(*) FROM edge"), "2");
  expect_statistics_exact("list keys");
}

// The batch a relationship MERGE runs is chosen by its endpoints, its map
// and whether the type has relationships yet; a rerun matches what the first
// run made (only a SET that changes the map value leaves nothing to match).
TEST_F(BoundRowWrites, RelationshipMergePlanFollowsWhatTheRunCanMatch) {
  FastPathSwitch on(true);
  struct PlanCase {
    const char* statement;
    const char* first;   // plan of the first run, on a type without relationships
    const char* second;  // plan of the rerun
    const char* edges;   // from, to and properties after both runs
  };
  const char* by_key = "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) ";
  const char* rows = R"([{"a": 1, "b": 2, "w": "x", "v": 1}, {"a": 1, "b": 2, "w": "x", "v": 2},
                          {"a": 2, "b": 1, "w": "y", "v": 3}])";
  const PlanCase cases[] = {
      {"UNWIND $rows AS r MATCH (a), (b) WHERE id(a) = r.a AND id(b) = r.b MERGE (a)-[k:T]->(b) SET k.v = r.v",
       "D-new", "D", "1,2,v=2|2,1,v=3"},
      {"MERGE (a)-[:T]->(b)", "L-new", "L", "1,2,null|2,1,null"},
      {"MERGE (a)-[k:T]->(b) SET k.v = r.v", "L-new", "L", "1,2,v=2|2,1,v=3"},
      {"MERGE (a)-[k:T]->(b) SET k.v = coalesce(k.v, r.v)", "L", "L", "1,2,v=1|2,1,v=3"},
      {"MERGE (a)-[k:T {w: r.w}]->(b) SET k.v = r.v", "N", "K", "1,2,v=2,w=x|2,1,v=3,w=y"},
      {"MERGE (a)-[k:T {w: r.w}]->(b) SET k.w = r.w + r.w", "K", "K", "1,2,w=xx|2,1,w=yy|1,2,w=xx|2,1,w=yy"},
  };
  for (const PlanCase& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
    std::string statement = c.statement;
    if (!statement.starts_with("UNWIND")) statement = by_key + statement;
    for (const char* expected : {c.first, c.second}) {
      ASSERT_EQ(run_rows(statement, rows), "ok") << statement;
      EXPECT_EQ(merge_plan_taken(), expected) << statement;
      expect_statistics_exact(statement);
    }
    EXPECT_EQ(sql("SELECT e.from_node, e.to_node, (SELECT group_concat(x, ',') FROM (SELECT k.name || '=' || p.value "
                  "AS x FROM edge_property p JOIN key_dict k ON k.id = p.key_id WHERE p.edge_id = e.id "
                  "ORDER BY k.name)) FROM edge e ORDER BY e.id"),
              c.edges)
        << statement;
  }
}

// With a text index on the one map key, a type that has relationships still
// takes the all-new batch while no stored key equals a row's key.
TEST_F(BoundRowWrites, RelationshipMergeProbesTheTextIndexOfItsKey) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  ASSERT_EQ(run("CREATE INDEX FOR ()-[r:T]-() ON r.w"), "ok");
  const std::string merge =
      "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)";
  struct Step {
    const char* rows;
    const char* plan;
    int edges;
  };
  const Step steps[] = {
      {R"([{"a": 1, "b": 2, "w": "x"}])", "N", 1},
      {R"([{"a": 1, "b": 2, "w": "y"}, {"a": 2, "b": 1, "w": "z"}])", "N", 3},
      // 'x' is stored (on any pair the probe fails): matched, 'v' is new.
      {R"([{"a": 1, "b": 2, "w": "v"}, {"a": 1, "b": 2, "w": "x"}])", "K", 4},
      {R"([{"a": 1, "b": 2, "w": 5}])", "K", 5},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(run_rows(merge, step.rows), "ok") << step.rows;
    EXPECT_EQ(merge_plan_taken(), step.plan) << step.rows;
    EXPECT_EQ(count("edge"), step.edges) << step.rows;
  }
  expect_statistics_exact("after the probes");
}

// Map values the rows show to be all different (by Cypher equality, so 1
// and 1.0 are one value) are created one per row without grouping the rows.
TEST_F(BoundRowWrites, RelationshipMergeCreatesPerRowOnlyForDistinctValues) {
  FastPathSwitch on(true);
  const std::string merge =
      "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)";
  struct Case {
    const char* rows;
    bool per_row;
    int edges;
  };
  const Case cases[] = {
      {R"([{"a": 1, "b": 2, "w": 1.5}, {"a": 1, "b": 2, "w": true}, {"a": 1, "b": 2, "w": 2}, {"a": 1, "b": 2, "w": "2"}])",
       true, 4},
      {R"([{"a": 1, "b": 2, "w": 1}, {"a": 1, "b": 2, "w": 1.0}])", false, 1},
      {R"([{"a": 1, "b": 2, "w": -0.0}, {"a": 1, "b": 2, "w": 0}])", false, 1},
      {R"([{"a": 1, "b": 2, "w": false}, {"a": 1, "b": 2, "w": false}])", false, 1},
      {R"([{"a": 1, "b": 2, "w": [1]}, {"a": 1, "b": 2, "w": [2]}])", false, 2},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
    ASSERT_EQ(run_rows(merge, c.rows), "ok") << c.rows;
    EXPECT_EQ(merge_plan_taken(), "N") << c.rows;
    EXPECT_EQ(merge_sql_.find("CREATE TEMP TABLE \"__nuxo_bulk_edge_merge_set_new_rows\"") == std::string::npos,
              c.per_row)
        << c.rows;
    EXPECT_EQ(count("edge"), c.edges) << c.rows;
    expect_statistics_exact(c.rows);
  }
}

TEST_F(BoundRowWrites, RelationshipMergeFailsOnANullKeyOfARowThatReachesAPair) {
  FastPathSwitch on(true);
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  const std::string merge =
      "UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: r.w}]->(b)";
  for (int pass = 0; pass < 2; ++pass) {  // all new, then with the type in use
    const std::string failed = run_rows(merge, R"([{"a": 1, "b": 2, "w": "ok"}, {"a": 2, "b": 1, "w": null}])");
    EXPECT_EQ(failed, "error: Cannot merge relationship using null property value for 'w'");
    EXPECT_EQ(count("edge"), pass);
    // A row that reaches no pair never merges: its NULL is not looked at.
    EXPECT_EQ(run_rows(merge, R"([{"a": 1, "b": 2, "w": "ok"}, {"a": 1, "b": 9, "w": null}])"), "ok");
    EXPECT_EQ(count("edge"), 1);
    expect_statistics_exact("after pass " + std::to_string(pass));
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

// The node MERGEs of an import pick their batches as the statement runs, each
// leaving every row's node for the relationships; the graph by values is the
// staged road's (node ids may differ: the import makes each item's nodes
// together).
TEST_F(BoundRowWrites, ImportNodesTakeTheBatchTheirKeysCallFor) {
  const std::string import =
      "UNWIND $rows AS r MERGE (a:P {id: r.a}) SET a.s = r.s MERGE (b:P {id: r.b}) MERGE (a)-[:KNOWS]->(b)";
  struct Case {
    const char* setup;
    const char* rows;
    const char* batches;
  };
  const Case cases[] = {
      {"", R"([{"a": 1, "b": 2, "s": "x"}, {"a": 3, "b": 4}])", "unique,unique"},
      {"", R"([{"a": 1, "b": 2, "s": "x"}, {"a": 1, "b": 2, "s": "y"}, {"a": 3.0, "b": "2"}, {"a": 3, "b": 2.0}])",
       "grouped,grouped"},
      {"", R"([{"a": 1, "b": 2}, {"a": 2, "b": 1, "s": "z"}])", "unique,general"},
      {"CREATE (:P {id: 3})", R"([{"a": 1, "b": 2}, {"a": 1, "b": 3}])", "grouped,general"},
  };
  const std::string by_values =
      "SELECT (SELECT group_concat(quote(value), ' ') FROM "
      "(SELECT value FROM node_property ORDER BY node_id, key_id)), "
      "(SELECT group_concat(x, ' ') FROM (SELECT quote(a.value) || '->' || quote(b.value) AS x FROM edge e "
      "JOIN node_property a ON a.node_id = e.from_node AND a.key_id = 1 "
      "JOIN node_property b ON b.node_id = e.to_node AND b.key_id = 1 ORDER BY 1))";
  for (const Case& c : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok");
      }
      ASSERT_EQ(run_rows(import, c.rows), "ok") << c.rows;
      const std::string graph_values = sql(by_values) + " nodes " + std::to_string(count("node"));
      if (!plans) {
        staged = graph_values;
        continue;
      }
      EXPECT_EQ(node_batches_, c.batches) << c.rows;
      EXPECT_EQ(graph_values, staged) << c.rows;
      expect_statistics_exact(c.rows);
    }
  }
}

// Node MERGEs of an import without a relationship run as the import: the
// graph by values is the staged road's, whose clauses also run one after the
// other over every row (a SET of a key another MERGE keys on or sets too).
TEST_F(BoundRowWrites, ImportOfNodesAloneLeavesTheStagedRoadsValues) {
  struct Case {
    const char* setup;
    const char* statement;
    const char* rows;
  };
  const Case cases[] = {
      {"", "UNWIND $rows AS r MERGE (a:P {id: r.a}) MERGE (b:P {id: r.b})",
       R"([{"a": 1, "b": 2}, {"a": 2, "b": 1}, {"a": 3, "b": 3}, {"a": 2.0, "b": "2"}, {"a": 4, "b": 1}])"},
      {"CREATE (:P {id: 2, s: 'kept'}), (:Q {id: 1})",
       "UNWIND $rows AS r MERGE (a:P {id: r.a}) SET a.s = r.s MERGE (b:Q {id: r.b}) SET b.t = r.s",
       R"([{"a": 1, "b": 2, "s": "x"}, {"a": 2, "b": 1, "s": null}, {"a": 1, "b": 2, "s": "y"}])"},
      {"", "UNWIND $rows AS r MERGE (a:P {id: r.a}) SET a.v = r.x MERGE (b:P {id: r.b}) SET b.v = r.y",
       R"([{"a": 1, "b": 2, "x": "x1", "y": "y1"}, {"a": 2, "b": 1, "x": "x2", "y": "y2"}])"},
      {"", "UNWIND $rows AS r MERGE (a:P {id: r.a}) SET a.v = r.x MERGE (b:P {id: r.b}) SET b.v = r.y "
           "MERGE (a)-[:T]->(b)",
       R"([{"a": 1, "b": 2, "x": "x1", "y": "y1"}, {"a": 2, "b": 1, "x": "x2", "y": "y2"}])"},
      {"", "UNWIND $rows AS r MERGE (a:P {id: r.a}) SET a.k = r.x MERGE (b:P {k: r.b})",
       R"([{"a": 1, "b": 5, "x": 5}, {"a": 2, "b": 6, "x": 7}])"},
  };
  const std::string by_values =
      "SELECT group_concat(x, ' ') FROM (SELECT g.labels_json || (SELECT group_concat(k.name || '=' || "
      "quote(p.value), ',') FROM node_property p JOIN key_dict k ON k.id = p.key_id WHERE p.node_id = n.id) AS x "
      "FROM node n JOIN label_group g ON g.id = n.label_group_id ORDER BY x)";
  for (const Case& c : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      if (*c.setup != '\0') {
        ASSERT_EQ(run(c.setup), "ok");
      }
      ASSERT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
      const std::string graph_values = sql(by_values) + " edges " + std::to_string(count("edge"));
      if (!plans) {
        staged = graph_values;
        continue;
      }
      EXPECT_TRUE(bulk_seen_) << c.statement;
      EXPECT_EQ(graph_values, staged) << c.statement;
      expect_statistics_exact(c.statement);
    }
  }
}

// New property keys are written to the dictionary 500 at a time.
TEST_F(BoundRowWrites, ManyNewKeysAreEnsuredInChunks) {
  FastPathSwitch on(true);
  std::string statement = "UNWIND $rows AS r CREATE (:P {";
  for (int i = 0; i < 1200; ++i) statement += (i > 0 ? ", k" : "k") + std::to_string(i) + ": r.v";
  statement += "})";
  std::vector<std::size_t> chunks;
  sqlite3_trace_v2(
      db_->db->connection().get(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void*, void* text) {
        const std::string sql = static_cast<const char*>(text);
        if (sql.starts_with("INSERT OR IGNORE INTO key_dict(name) VALUES ")) {
          std::size_t rows = 0;
          for (std::size_t at = sql.find("(?)"); at != std::string::npos; at = sql.find("(?)", at + 1)) ++rows;
          static_cast<std::vector<std::size_t>*>(out)->push_back(rows);
        }
        return 0;
      },
      &chunks);
  EXPECT_EQ(run_rows(statement, R"([{"v": 1}, {"v": 2}])"), "ok");
  sqlite3_trace_v2(db_->db->connection().get(), 0, nullptr, nullptr);
  EXPECT_EQ(chunks, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(count("node_property"), 2400);
  expect_statistics_exact("after 1,200 keys");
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

// A statement over row parameters that no write plan takes reads its rows
// from a bound table: the same answers as substituted rows, no row in the
// SQL text, and the table gone after the run.
TEST_F(BoundRowWrites, RowParametersOfReadsAreBoundNotWritten) {
  ASSERT_EQ(run("CREATE (:Person {id: 1})-[:KNOWS {since: 2020}]->(:Person {id: 2, name: 'B'})"), "ok");
  std::string traced;
  sqlite3_trace_v2(
      db_->db->connection().get(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void*, void* text) {
        *static_cast<std::string*>(out) += static_cast<const char*>(text);
        return 0;
      },
      &traced);
  struct ReadCase {
    const char* statement;
    const char* rows;
    const char* expected;
    bool bound;  // false: the rows are substituted (r is read whole)
  };
  const ReadCase cases[] = {
      {"UNWIND $rows AS row MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE a.id = row.src AND b.id = row.dst "
       "RETURN r.since, b.name",
       R"([{"src": 1, "dst": 2, "tag": "zq-marker"}, {"src": 2, "dst": 1}])", R"([[2020,"B"]])", true},
      {"UNWIND $rows AS r RETURN r.id, r['name'], r.tags, r.ok, r.missing",
       R"([{"id": 1, "name": "zq-marker", "tags": [1, 2], "ok": true}, {"id": 2.5, "name": null},
           {"id": 1.0, "tags": ["a", null], "ok": false}])",
       R"([[1,"zq-marker",[1,2],true,null],[2.5,null,null,null,null],[1.0,null,["a",null],false,null]])", true},
      {"UNWIND $rows AS r WITH r.id AS id WHERE id > 1 RETURN id, $other", R"([{"id": 1}, {"id": 2}])", "[[2,7]]",
       true},
      {"UNWIND $rows AS r RETURN count(*)", R"([{"id": "zq-marker"}, {}])", "[[2]]", true},
      {"UNWIND $rows AS r RETURN r", R"([{"id": "zq-marker"}])", R"([[{"id":"zq-marker"}]])", false},
  };
  for (const ReadCase& c : cases) {
    nuxo_query_params* params = nuxo_query_params_new();
    char* err = nullptr;
    ASSERT_EQ(nuxo_query_params_set_json(params, brw_tv("rows"), brw_tv(c.rows), &err), NUXO_OK);
    ASSERT_EQ(nuxo_query_params_set_json(params, brw_tv("other"), brw_tv("7"), &err), NUXO_OK);
    traced.clear();
    NuxoExecOptions options{0, 0, params};
    EXPECT_EQ(nuxo::testing::capi::json_rows_on(db_, c.statement, &options), c.expected) << c.statement;
    nuxo_query_params_free(params);
    EXPECT_EQ(traced.find("zq-marker") == std::string::npos, c.bound) << c.statement;
    EXPECT_EQ(traced.find("__nuxo_param_rows") != std::string::npos, c.bound) << c.statement;
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '%param_rows%'"), "0") << c.statement;
  }
  sqlite3_trace_v2(db_->db->connection().get(), 0, nullptr, nullptr);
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
      {"UNWIND $rows AS r MERGE (n:P {id: r.id}) ON CREATE SET n.c = n.id", R"([{"id": 9}])", "5"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n.x = null", R"([{"id": 9}])", "5"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n:Extra", R"([{"id": 9}])", "5"},
      {"UNWIND $rows AS r MERGE (n:P {id: r.id}) ON MATCH SET n.id = r.to", R"([{"id": 9, "to": 10}])", "5"},
      {"UNWIND $rows AS r MERGE (n:P {id: r.id}) ON CREATE SET n.c = 1 SET n.d = coalesce(n.d, r.id)",
       R"([{"id": 11}])", "6"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n += {c: n.id}", R"([{"id": 9}])", "6"},
      {"UNWIND $rows AS r MATCH (n:P {id: r.id}) SET n = {c: r.id}", R"([{"id": 9}])", "6"},
      // Counts a batch cannot answer: a row field that may be NULL, DISTINCT,
      // a relationship MERGE with map properties.
      {"UNWIND $rows AS r WITH r.id AS id CREATE (:P {id: id}) RETURN count(id)", R"([{"id": null}])", "7"},
      {"UNWIND $rows AS r CREATE (n:P {id: r.id}) RETURN count(DISTINCT n)", R"([{"id": 12}])", "8"},
      {"UNWIND $rows AS r MATCH (a:P {id: r.a}), (b:P {id: r.b}) MERGE (a)-[:T {w: 1}]->(b) RETURN count(*)",
       R"([{"a": 11, "b": 12}])", "8"},
      // Keys a lookup would not compare as Cypher does (lists, booleans,
      // numbers beyond 2^53), and list rows read other than by position.
      {"UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] MATCH (b:P) WHERE b.id = c[1] CREATE (a)-[:T]->(b)",
       R"([[11, [1.0]], [12, 11]])", "8"},
      {"UNWIND $rows AS r MATCH (a:P) WHERE a.id = r.a MATCH (b:P) WHERE b.id = r.b CREATE (a)-[:T]->(b)",
       R"([{"a": 11, "b": true}, {"a": 9007199254740993, "b": 11}])", "8"},
      {"UNWIND $rows AS c CREATE (:P {id: c[-1]})", R"([[1, 13]])", "9"},
      {"UNWIND $rows AS c MATCH (n:P {id: c[0]}) SET n.y = c[size(c) - 1]", R"([[13, 1]])", "9"},
      // Computed keys of a row that is no number, or that may reach 2^53 on
      // the way (where it could overflow or compare as a double).
      {"UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] + 1 MATCH (b:P) WHERE b.id = c[1] CREATE (a)-[:T]->(b)",
       R"([[10, 11], ["1", 11]])", "9"},
      {"UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] * 2 - c[0] MATCH (b:P) WHERE b.id = c[1] CREATE (a)-[:T]->(b)",
       R"([[11, 11], [4503599627370496, 11]])", "9"},
      {"UNWIND $rows AS c MATCH (n:P {id: c[0] / 1}) SET n.y = 1", R"([[13]])", "9"},
  };
  for (const Declined& c : cases) {
    EXPECT_EQ(run_rows(c.statement, c.rows), "ok") << c.statement;
    EXPECT_FALSE(bulk_seen_) << c.statement;
    EXPECT_EQ(sql("SELECT count(*) FROM node"), c.nodes) << c.statement;
  }
  expect_statistics_exact("after the staged road");
}

// A computed key may read the statement's number parameters; one of another
// kind leaves the statement to the staged road.
TEST_F(BoundRowWrites, ComputedKeysReadParameters) {
  const char* statement = "UNWIND $rows AS c MATCH (a:P) WHERE a.id = $base + c[0] MATCH (b:P {id: c[1] - $base})"
                          " CREATE (a)-[:T]->(b)";
  for (const auto& [base, planned] : {std::pair{"10", true}, std::pair{"2.5", true}, std::pair{"null", false}}) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      ASSERT_EQ(run("CREATE (:P {id: 11}), (:P {id: 12}), (:P {id: 1}), (:P {id: 3}), (:P {id: 12.5}), (:P {id: 0.5})"),
                "ok");
      nuxo_query_params* params = nuxo_query_params_new();
      EXPECT_EQ(nuxo_query_params_set_json(params, brw_tv("rows"), brw_tv("[[1, 11], [2, 13], [null, 12], [10, 3]]"),
                                           nullptr),
                NUXO_OK);
      EXPECT_EQ(nuxo_query_params_set_json(params, brw_tv("base"), brw_tv(base), nullptr), NUXO_OK);
      NuxoExecOptions options{0, 0, params};
      bulk_seen_ = false;
      char* err = nullptr;
      EXPECT_EQ(nuxo_run_with_options(db_, statement, &options, &err), NUXO_OK) << take_error(err);
      nuxo_query_params_free(params);
      EXPECT_EQ(bulk_seen_, plans && planned) << base;
      if (!plans) staged = graph();
      EXPECT_EQ(graph(), staged) << base;
    }
  }
}

// A computed key that fails (integer overflow, an operand of no number)
// fails the statement on both roads alike, leaving nothing of it.
TEST_F(BoundRowWrites, ComputedKeysThatFailLeaveNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND $rows AS c MATCH (a:P) WHERE a.id = c[0] * 4 MATCH (b:P) WHERE b.id = c[1] CREATE (a)-[:T]->(b)",
       "[[1, 2], [4611686018427387904, 2]]"},
      {"UNWIND $rows AS c MATCH (n:P {id: c[0] - 1}) SET n.x = 1", "[[2], [true]]"},
  };
  for (const auto& [statement, rows] : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: 4})"), "ok");
      const char* stored =
          "SELECT (SELECT group_concat(node_id || ':' || key_id || ':' || quote(value)) FROM node_property),"
          " (SELECT count(*) FROM edge)";
      const std::string before = sql(stored);
      const std::string answer = run_rows(statement, rows);
      EXPECT_EQ(answer.rfind("error: ", 0), 0u) << statement;
      EXPECT_EQ(sql(stored), before) << statement;
      if (!plans) staged = answer;
      EXPECT_EQ(answer, staged) << statement;
    }
  }
}

// An ON MATCH addition that fails on its second row (overflow) or on a stored
// value it cannot add fails the statement as on the staged road.
TEST_F(BoundRowWrites, RelationshipMergeOnMatchThatFailsLeavesNothing) {
  const char* statement =
      "UNWIND $rows AS r MATCH (a:P {k: r.a}), (b:P {k: r.b}) MERGE (a)-[e:R]->(b) "
      "ON CREATE SET e.n = r.n ON MATCH SET e.n = e.n + r.n";
  const char* cases[] = {
      R"([{"a": 1, "b": 3, "n": 4611686018427387904}, {"a": 1, "b": 3, "n": 4611686018427387903},
          {"a": 1, "b": 3, "n": 1}])",
      R"([{"a": 1, "b": 3, "n": 1}, {"a": 1, "b": 2, "n": 1}])",
  };
  for (const char* rows : cases) {
    std::string staged;
    for (const bool plans : {false, true}) {
      TearDown();
      SetUp();
      FastPathSwitch fast(plans);
      ASSERT_EQ(run("CREATE (:P {k: 1})-[:R {n: true}]->(:P {k: 2}), (:P {k: 3})"), "ok");
      const char* stored = "SELECT (SELECT group_concat(edge_id || ':' || quote(value)) FROM edge_property),"
                           " (SELECT count(*) FROM edge)";
      const std::string before = sql(stored);
      const std::string answer = run_rows(statement, rows);
      EXPECT_EQ(answer.rfind("error: ", 0), 0u) << rows;
      EXPECT_EQ(bulk_seen_, plans) << rows;
      EXPECT_EQ(sql(stored), before) << rows;
      if (!plans) staged = answer;
      EXPECT_EQ(answer, staged) << rows;
    }
  }
}

// A list row read as a map answers as on the staged road (c.x of a list
// fails): no plan reads c.x or c['0'] of a list as a missing entry.
TEST_F(BoundRowWrites, ListRowsReadAsMapsAnswerAsOnTheStagedRoad) {
  const char* statements[] = {
      "UNWIND $rows AS c CREATE (:P {id: c.x})",
      "UNWIND $rows AS c CREATE (:P {id: c['0']})",
      "UNWIND $rows AS c MATCH (a:P) WHERE a.id = c.x MATCH (b:P) WHERE b.id = c[0] CREATE (a)-[:T]->(b)",
  };
  for (const char* statement : statements) {
    std::string staged;
    std::string staged_graph;
    {
      FastPathSwitch off(false);
      ASSERT_EQ(run("CREATE (:P {id: 1})"), "ok");
      staged = run_rows(statement, "[[1, 1]]");
      staged_graph = graph();
    }
    TearDown();
    SetUp();
    FastPathSwitch on(true);
    ASSERT_EQ(run("CREATE (:P {id: 1})"), "ok");
    EXPECT_EQ(run_rows(statement, "[[1, 1]]"), staged) << statement;
    EXPECT_FALSE(bulk_seen_) << statement;
    EXPECT_EQ(graph(), staged_graph) << statement;
    TearDown();
    SetUp();
  }
  EXPECT_EQ(run_rows("UNWIND $rows AS c CREATE (:P {id: c.x})", "[[1, 1]]").rfind("error: ", 0), 0u);
}

// Writes over rows whose nodes are keyed by row fields look every key up
// through the property indexes: on a graph ten times larger the same rows
// cost about the same SQLite instructions, on the set-wise plans and on the
// staged road alike. Rows find stored keys and keys no node holds.
TEST_F(BoundRowWrites, KeyedRowWritesCostAboutTheSameOnATenTimesLargerGraph) {
  std::string rows = "[";
  for (int k = 0; k < 20; ++k) {
    const int d = k % 4 == 0 ? 100000 + k : 2 * k + 1;
    rows += (k == 0 ? "{\"s\": " : ", {\"s\": ") + std::to_string(k + 1) + ", \"d\": " + std::to_string(d) + "}";
  }
  rows += "]";
  const char* statements[] = {
      "UNWIND $rows AS r MERGE (b:Paper {pid: r.d})",
      "UNWIND $rows AS r MATCH (a:Paper {pid: r.s}) MERGE (b:Paper {pid: r.d}) "
      "ON CREATE SET b.x = r.s ON MATCH SET b.y = r.s",
      "UNWIND $rows AS r MATCH (a:Paper {pid: r.s}) MERGE (b:Paper {pid: r.d}) SET b.y = r.s",
      "UNWIND $rows AS r MERGE (a:Paper {pid: r.s}) ON MATCH SET a.y = r.d "
      "MERGE (b:Paper {pid: r.d}) ON MATCH SET b.y = r.s",
      "UNWIND $rows AS r MATCH (a:Paper {pid: r.s}) MERGE (b:Paper {pid: r.d}) "
      "MERGE (a)-[c:CITES]->(b) SET c.w = r.s",
      "UNWIND $rows AS r MATCH (a:Paper {pid: r.s}) MATCH (b:Paper {pid: r.d}) MATCH (e:Paper {pid: r.s}) "
      "MERGE (a)-[:CITES]->(b)",
  };
  const auto steps = [&](const char* statement, int nodes) {
    TearDown();
    SetUp();
    EXPECT_EQ(run("CREATE INDEX FOR (p:Paper) ON (p.pid)"), "ok");
    EXPECT_EQ(run("UNWIND range(1, " + std::to_string(nodes) + ") AS i CREATE (:Paper {pid: i})"), "ok");
    SqliteSteps counted(db_->db->connection().get());
    EXPECT_EQ(run_rows(statement, rows), "ok") << statement;
    return counted.count();
  };
  for (const char* statement : statements) {
    const std::int64_t small = steps(statement, 300);
    const std::int64_t large = steps(statement, 3000);
    EXPECT_LT(large, small * 3 / 2) << statement << ": " << small << " then " << large;
  }
}

}  // namespace
