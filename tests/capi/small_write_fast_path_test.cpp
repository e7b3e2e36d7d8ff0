// The small-write fast path and the MERGE chain against the staged pipeline:
// every statement runs on two fresh handles, once with the switch on and once
// with NUXO_SMALL_WRITE_FAST_PATH=off, and every storage, dictionary and
// statistics table must come out identical, with statistics equal to a
// recount. Declined statements are checked to reach the staged pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "capi/storage_checks.h"
#include "core/backends/default/runtime/native_detach_delete.h"
#include "core/backends/default/runtime/script_planning.h"
#include "core/backends/default/runtime/small_write_switch.h"
#include "core/engine/script_compilation.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

// Label groups are compared by their signature: the staged pipeline spends
// group ids on groups it probes, so the ids alone may differ.
constexpr const char* kCompared[] = {
    "SELECT n.id, g.signature FROM node n JOIN label_group g ON g.id = n.label_group_id",
    "SELECT * FROM node_property",
    "SELECT * FROM edge",
    "SELECT * FROM edge_property",
    "SELECT * FROM key_dict",
    "SELECT * FROM label_type",
    "SELECT signature, labels_json FROM label_group",
    "SELECT g.signature, m.type_id, m.ordinal FROM label_group_member m JOIN label_group g ON g.id = m.group_id",
    "SELECT * FROM edge_type",
    "SELECT * FROM graph_shape_node_scope",
    "SELECT * FROM graph_shape_node_property",
    "SELECT * FROM graph_shape_edge_scope",
    "SELECT * FROM graph_shape_edge_property",
};

class SwitchGuard {
 public:
  explicit SwitchGuard(bool on) {
    if (on) {
      unsetenv(nuxo::core::kSmallWriteFastPathVariable);
    } else {
      setenv(nuxo::core::kSmallWriteFastPathVariable, "off", 1);
    }
  }
  ~SwitchGuard() { unsetenv(nuxo::core::kSmallWriteFastPathVariable); }
};

class CapiSmallWriteFastPath : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(nuxo_open(nullptr, &staged_, nullptr), NUXO_OK);
  }
  void TearDown() override {
    nuxo_close(staged_);
    StorageTest::TearDown();
  }

  static std::string run_on(nuxo_db* db, const std::string& script) {
    char* err = nullptr;
    if (nuxo_run(db, script.c_str(), &err) != NUXO_OK) return "error: " + take_error(err);
    return "ok";
  }

  // Every row of `query` with every value typed, sorted.
  static std::string dump(nuxo_db* db, const std::string& query) {
    sqlite3* conn = db->db->connection().get();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return "sql error: " + std::string(sqlite3_errmsg(conn));
    }
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const int type = sqlite3_column_type(stmt, i);
        row += type == SQLITE_NULL ? "NULL" : std::to_string(type) + ":";
        if (type == SQLITE_BLOB) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          for (int b = 0; b < sqlite3_column_bytes(stmt, i); ++b) row += "0123456789ABCDEF"[bytes[b] >> 4], row += "0123456789ABCDEF"[bytes[b] & 15];
        } else if (type != SQLITE_NULL) {
          row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        }
        row += ";";
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
  }

  // The plan a write fast path gives `statement` on the first handle, if any.
  std::optional<nuxo::core::StatementPlan> fast_plan(const std::string& statement) {
    auto compiled = nuxo::core::compile_script(statement);
    if (!compiled || compiled->size() != 1) return std::nullopt;
    auto plan = nuxo::core::statement_fast_path_plan(*db_->db, (*compiled)[0]);
    if (!plan) return std::nullopt;
    return std::move(*plan);
  }
  bool fast_path_takes(const std::string& statement) { return fast_plan(statement).has_value(); }

  // `statements` after `setup` on both handles; the tables must match.
  void expect_same(const std::string& setup, const std::vector<std::string>& statements, bool fast) {
    {
      SwitchGuard off(false);
      ASSERT_EQ(run_on(db_, setup), "ok") << setup;
      ASSERT_EQ(run_on(staged_, setup), "ok") << setup;
    }
    for (const std::string& statement : statements) {
      std::string on_result;
      {
        SwitchGuard on(true);
        EXPECT_EQ(fast_path_takes(statement), fast) << statement;
        on_result = run_on(db_, statement);
      }
      SwitchGuard off(false);
      EXPECT_FALSE(fast_path_takes(statement)) << statement;
      EXPECT_EQ(on_result, run_on(staged_, statement)) << statement;
      for (const char* table : kCompared) EXPECT_EQ(dump(db_, table), dump(staged_, table)) << statement << " / " << table;
      expect_statistics_exact(statement);
    }
  }

  nuxo_db* staged_ = nullptr;
};

struct DifferentialCase {
  const char* setup;
  std::vector<std::string> statements;
  bool fast;  // whether the fast path takes the statements
};

const char* const kPeople =
    "CREATE (:P {id: 1, name: 'a'}), (:P {id: 1, name: 'b'}), (:P {id: 2, name: 'c'}), (:P:Q {id: 2}), "
    "(:P {id: 1.0}), (:P {id: '1'}), (:R {id: 1}), (x:P {id: 3})-[:K {w: 1}]->(:P {id: 4})";

TEST_F(CapiSmallWriteFastPath, TablesEqualTheStagedPipeline) {
  const DifferentialCase cases[] = {
      // Node CREATE, alone and with SET items.
      {"RETURN 1",
       {"CREATE (:Person {id: 1, name: 'a'})", "CREATE (:Person:Admin {id: 2, tags: ['x', 'y'], ok: true})",
        "CREATE ({v: 1.5})", "CREATE (n:Person {id: 3}) SET n.seen = true, n.id = 4",
        "CREATE (n:Person {id: 5, gone: 1}) SET n.gone = null", "CREATE (:Person {id: 6, nothing: null})",
        "CREATE (n:B:A {id: 7}) SET n.d = -2.5, n.e = 1 + 2"},
       true},
      // MATCH..SET by a literal key: numbers compare by value, texts exactly.
      {kPeople,
       {"MATCH (n:P {id: 1}) SET n.seen = true", "MATCH (n:P {id: 1}) SET n.seen = true",
        "MATCH (n:P {id: 2}) SET n.seen = 'twice', n.name = null", "MATCH (n:P {id: '1'}) SET n.kind = 'text'",
        "MATCH (n:P {id: 99}) SET n.x = 1", "MATCH (n:P {name: 'a long text of more than twelve'}) SET n.x = 1",
        "MATCH (n:P {id: 3}) SET n.id = 30", "MATCH (n:Ghost {id: 3}) SET n.id = 30"},
       true},
      // MERGE of a node with SET items; MATCH then MERGE; MATCH then CREATE.
      {kPeople,
       {"MERGE (n:User {id: 1}) SET n.seen = true", "MERGE (n:User {id: 1}) SET n.seen = false",
        "MERGE (n:P {id: 1}) SET n.m = 1", "MERGE (n:P {id: 9}) SET n.m = null", "MERGE (n:U {zz: 1}) SET n.aa = 1",
        "MATCH (a:P {id: 1}) MERGE (m:Q {x: 1}) SET m.y = 2", "MATCH (a:P {id: 77}) MERGE (m:Q {x: 2})",
        "MATCH (a:P {id: 1}) CREATE (m:Made {x: 1})", "MATCH (a:P {id: 77}) CREATE (m:Made {x: 2})"},
       true},
      // Relationships between literal-keyed nodes: CREATE (2 x 3 pairs,
      // reversed), MERGE run twice.
      {kPeople,
       {"MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)-[:T {w: 1}]->(b)",
        "MATCH (a:P {id: 2}) MATCH (b:P {id: 3}) CREATE (a)<-[:T]-(b)",
        "MATCH (a:P {id: 3}), (b:P {id: 4}) MERGE (a)-[:K]->(b)", "MATCH (a:P {id: 3}), (b:P {id: 4}) MERGE (b)-[:K]->(a)",
        "MATCH (a:P {id: 3}), (b:P {id: 4}) MERGE (b)-[:K]->(a)",
        "MATCH (a:P {id: 3}), (b:P {id: 99}) CREATE (a)-[:T]->(b)"},
       true},
      // A WHERE equality keys a node as its inline property does.
      {kPeople,
       {"MATCH (n:P) WHERE n.id = 1 SET n.y = 2", "MATCH (n:P) WHERE '1' = n.id SET n.kind = 'text'",
        "MATCH (n:P) WHERE n.id = 2.0 SET n.z = 1", "MATCH (a:P) WHERE a.id = 1 MERGE (m:Q {x: 1}) SET m.y = 2",
        "MATCH (a:P) WHERE a.id = 1 CREATE (m:Made {x: 1})", "MATCH (a:P) WHERE a.id = 77 CREATE (m:Made {x: 2})",
        "MATCH (a:P) WHERE a.id = 3 MATCH (b:P) WHERE b.id = 4 MERGE (a)-[:K]->(b)",
        "MATCH (a:P), (b:P) WHERE a.id = 1 AND 2 = b.id CREATE (a)-[:T]->(b)",
        "MATCH (a:P {id: 2}), (b:P) WHERE b.id = 3 MERGE (a)<-[:T]-(b)"},
       true},
      // The MERGE chain.
      {"RETURN 1",
       {"MERGE (a:L {k: 1}) MERGE (b:L {k: 2}) MERGE (a)-[:R]->(b)",
        "MERGE (a:L {k: 1}) MERGE (b:L {k: 2}) MERGE (a)-[:R]->(b)", "MERGE (a:L {k: 3}) MERGE (b:L {k: 3})",
        "MERGE (a:L {k: 1}) SET a.s = 'x' MERGE (b:M {k: 'z'}) SET b.t = 1, b.u = 2 MERGE (a)<-[:R]-(b)",
        "MERGE (n:L {k: 4})", "MERGE (a:V {zz: 'k'}) SET a.yy = 1 MERGE (b:V {xx: 1}) SET b.ww = 2"},
       true},
      // Deletes and key clears.
      {kPeople,
       {"MATCH (n:P:Q) DETACH DELETE n", "MATCH (n:P) WHERE n.id IN [1, 'x', null] DETACH DELETE n",
        "MATCH (n) WHERE n.name IN ['c'] DETACH DELETE n", "MATCH (n) SET n.id = null",
        "MATCH ()-[r]->() SET r.w = null", "MATCH (n:R) DETACH DELETE n", "MATCH (n:Ghost) DETACH DELETE n",
        "MATCH (n:P) DETACH DELETE n"},
       true},
      // Declined: the staged pipeline takes these.
      {kPeople,
       {"MERGE (n:P {id: 1}) ON CREATE SET n.c = 1", "MATCH (n:P {id: 1}) SET n.x = n.id + 1",
        "MATCH (n:P {id: 1}) SET n.x = 1 RETURN n.x", "MATCH (n:P {id: null}) SET n.x = 1",
        "MATCH (n:P) WHERE n.id = 1 AND n.name = 'a' SET n.y = 2", "MATCH (n:P {id: 1}) WHERE n.name = 'a' SET n.y = 2",
        "MATCH (n:P) WHERE n.id = null SET n.y = 2", "MATCH (n:P) WHERE n.id = 1 OR n.id = 2 SET n.y = 2",
        "MATCH (n:P) WHERE n.id <> 1 SET n.y = 2", "MATCH (n:P), (m:P) WHERE n.id = 1 SET n.y = 2",
        "MATCH ()-[r:K]->() SET r.w = null",
        "MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)-[:T]-(b)", "UNWIND [1, 2] AS i CREATE (:U {i: i})",
        "MERGE (a:L {k: 1}) MERGE (a)-[:R]->(c:L {k: 2})", "MATCH (n:P {id: 4}) DELETE n"},
       false},
  };
  for (const DifferentialCase& c : cases) {
    TearDown();
    SetUp();
    expect_same(c.setup, c.statements, c.fast);
  }
}

// Statistics and tables stay equal over many steps in one handle, across
// every shape, deletes last.
TEST_F(CapiSmallWriteFastPath, MixedSequenceEqualsStaged) {
  std::vector<std::string> steps;
  for (int i = 0; i < 6; ++i) {
    steps.push_back("MERGE (n:User {id: " + std::to_string(i % 4) + "}) SET n.seen = " + std::to_string(i));
    steps.push_back("CREATE (n:Item {id: " + std::to_string(i) + "}) SET n.price = " + std::to_string(i) + ".5");
    steps.push_back("MATCH (u:User {id: " + std::to_string(i % 4) + "}), (i:Item {id: " + std::to_string(i) +
                    "}) MERGE (u)-[:BOUGHT]->(i)");
  }
  steps.push_back("MATCH (n:Item) WHERE n.id IN [0, 1] DETACH DELETE n");
  steps.push_back("MATCH (n:User) DETACH DELETE n");
  expect_same("RETURN 1", steps, true);
}

// The rebuild form keeps the survivors' ids and properties; the thresholds
// decide between deleting and rebuilding.
TEST_F(CapiSmallWriteFastPath, LabelWideDeleteRebuildsWhenMostGoes) {
  EXPECT_FALSE(nuxo::core::detach_delete_rebuilds(1000, 1100));
  EXPECT_TRUE(nuxo::core::detach_delete_rebuilds(1024, 1300));
  EXPECT_FALSE(nuxo::core::detach_delete_rebuilds(2000, 3000));
  EXPECT_TRUE(nuxo::core::detach_delete_rebuilds(INT64_MAX, INT64_MAX));
  expect_same("UNWIND range(1, 1300) AS i CREATE (n {i: i}) WITH n, i WHERE i % 5 <> 0 SET n:D",
              {"MATCH (n:D) WITH n WHERE n.i % 50 = 1 CREATE (n)-[:E {w: n.i}]->(:Keep {from: n.i})"}, false);
  const std::string before = sql("SELECT n.id, np.value FROM node n JOIN node_property np ON np.node_id = n.id "
                                 "WHERE n.label_group_id NOT IN (SELECT group_id FROM label_group_member "
                                 "WHERE type_id = (SELECT id FROM label_type WHERE type = 'D')) ORDER BY 1");
  {
    SwitchGuard on(true);
    auto plan = fast_plan("MATCH (n:D) DETACH DELETE n");
    ASSERT_TRUE(plan.has_value());
    EXPECT_TRUE(std::any_of(plan->ops.begin(), plan->ops.end(),
                            [](const nuxo::core::Op& op) { return op.is<nuxo::core::Op::StandaloneGraphRewrite>(); }));
  }
  expect_same("RETURN 1", {"MATCH (n:D) DETACH DELETE n"}, true);
  EXPECT_EQ(sql("SELECT n.id, np.value FROM node n JOIN node_property np ON np.node_id = n.id ORDER BY 1"), before);
  EXPECT_EQ(count("edge"), 0);
}

// Refusals and the answers that stay the staged pipeline's.
TEST_F(CapiSmallWriteFastPath, RefusalsAndDeclines) {
  SwitchGuard on(true);
  ASSERT_EQ(run("MERGE (n:User {id: 1}) SET n.seen = true"), "ok");
  ASSERT_EQ(run("MERGE (n:User {id: 1}) SET n.seen = true"), "ok");
  EXPECT_EQ(json_rows("MATCH (n:User) RETURN count(n), n.seen"), "[[1,true]]");

  // A missing label or key: nothing can change, so the plan is empty (no
  // transaction) and the name is not added to its dictionary.
  for (const char* statement : {"MATCH (n:Ghost) DETACH DELETE n", "MATCH (n) SET n.nokey = null",
                                "MATCH (n:Ghost) WHERE n.k IN [1] DETACH DELETE n"}) {
    auto plan = fast_plan(statement);
    ASSERT_TRUE(plan.has_value()) << statement;
    EXPECT_TRUE(plan->ops.empty()) << statement;
    EXPECT_EQ(run(statement), "ok") << statement;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM label_type WHERE type = 'Ghost'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM key_dict WHERE name = 'nokey'"), "0");

  // A relationship type named by a CREATE stays in the dictionary when the
  // statement then fails.
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  sqlite3_exec(db_->db->connection().get(),
               "CREATE TEMP TRIGGER fail_edges BEFORE INSERT ON edge BEGIN SELECT RAISE(ABORT, 'no edges'); END",
               nullptr, nullptr, nullptr);
  EXPECT_NE(run("MATCH (a:P {id: 1}), (b:P {id: 2}) CREATE (a)-[:NEWTYPE]->(b)").find("no edges"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM edge_type WHERE type = 'NEWTYPE'"), "1");
  EXPECT_EQ(count("edge"), 0);
  expect_statistics_exact("failed create");
}

}  // namespace
