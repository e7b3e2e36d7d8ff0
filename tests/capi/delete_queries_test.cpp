// DELETE and DETACH DELETE through the staged pipeline: the guard of a plain
// DELETE, relationships before nodes, properties before their owners, each
// entity deleted once however many rows name it, the deleted types kept for
// the block, and the statistics equal to a recount after every statement.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiDelete : public StorageTest {
 protected:
  // An empty in-memory database in place of the current one.
  void fresh() {
    nuxo_close(db_);
    ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK);
  }

  // "nodes/relationships/node properties/relationship properties".
  std::string shape() {
    return std::to_string(count("node")) + "/" + std::to_string(count("edge")) + "/" +
           std::to_string(count("node_property")) + "/" + std::to_string(count("edge_property"));
  }
};

constexpr const char* kPair = "CREATE (a:P {name: 'a'})-[r:R {w: 1}]->(b:P {name: 'b'}) ";

// Each statement builds its own graph and deletes from it in the same block;
// the shape left behind and the names of the surviving nodes tell what went.
TEST_F(CapiDelete, TargetsOfOneBlock) {
  struct Case {
    std::string statement;
    std::string shape;
    std::string names;
  };
  const Case cases[] = {
      {std::string(kPair) + "DETACH DELETE a", "1/0/1/0", "b"},
      {std::string(kPair) + "DELETE r, a", "1/0/1/0", "b"},
      {std::string(kPair) + "DELETE a, r", "1/0/1/0", "b"},
      {std::string(kPair) + "DELETE r", "2/0/2/0", "a,b"},
      {std::string(kPair) + "DETACH DELETE a, b", "0/0/0/0", ""},
      {std::string(kPair) + "DETACH DELETE r, a, a", "1/0/1/0", "b"},
      {"CREATE (n:P {name: 'x'}) DELETE n", "0/0/0/0", ""},
      {"CREATE (n:P {name: 'x'})-[:L]->(n) DETACH DELETE n", "0/0/0/0", ""},
      // Every row names the same node; it goes once.
      {"CREATE (n:P {name: 'x'}) WITH n UNWIND [1, 2, 3] AS i DELETE n", "0/0/0/0", ""},
      // The node comes out of a carried map.
      {"CREATE (n:P {name: 'x'}) WITH n, {k: n} AS m DETACH DELETE m.k", "0/0/0/0", ""},
      // A number is no node, relationship or path: nothing goes.
      {"UNWIND [1, 2] AS i DELETE i", "0/0/0/0", ""},
  };
  for (const Case& c : cases) {
    fresh();
    EXPECT_EQ(run(c.statement), "ok") << c.statement;
    EXPECT_EQ(shape(), c.shape) << c.statement;
    EXPECT_EQ(sql("SELECT group_concat(v, ',') FROM (SELECT np.value AS v FROM node_property np ORDER BY v)"),
              c.names.empty() ? "null" : c.names)
        << c.statement;
    expect_statistics_exact(c.statement);
  }
}

// A plain DELETE of a node that keeps a relationship fails on the guard
// table before anything is deleted, and the whole statement rolls back.
TEST_F(CapiDelete, PlainDeleteOfAConnectedNodeFailsAndWritesNothing) {
  ASSERT_EQ(run("CREATE (:Keep {v: 1})"), "ok");
  const std::string out = run(std::string(kPair) + "DELETE a");
  EXPECT_NE(out.find("UNIQUE constraint failed: __del_node_guard_"), std::string::npos) << out;
  EXPECT_EQ(shape(), "1/0/1/0");
  expect_statistics_exact("after the failed DELETE");
}

// The type of every relationship the block deletes stays readable for the
// block: one row per deleted relationship with its type id.
TEST_F(CapiDelete, DeletedRelationshipTypesAreKeptForTheBlock) {
  ASSERT_EQ(run("CREATE (a:A)-[:KNOWS]->(b:B), (a)-[:KNOWS]->(b), (b)-[:LIKES]->(a) DETACH DELETE a"), "ok");
  const std::string table =
      sql("SELECT name FROM sqlite_temp_master WHERE name LIKE '\\_\\_deleted\\_edge\\_types\\_%' ESCAPE '\\'");
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(sql("SELECT t.type, count(*) FROM temp.\"" + table + "\" d JOIN edge_type t ON t.id = d.type_id "
                "GROUP BY t.type ORDER BY t.type"),
            "KNOWS,2|LIKES,1");
  EXPECT_EQ(shape(), "1/0/0/0");
  expect_statistics_exact("after DETACH DELETE");
  // The block's own projection reads the type of what it deleted.
  ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
  EXPECT_EQ(json_rows("CREATE (a:A)-[:KNOWS]->(b:B), (b)-[:LIKES]->(a) WITH a MATCH (a)-[r]-() DELETE r "
                      "RETURN type(r) AS t ORDER BY t"),
            R"([["KNOWS"],["LIKES"]])");
  EXPECT_EQ(count("edge"), 0);
}

TEST_F(CapiDelete, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"UNWIND [1] AS x DELETE x + 1",
       "error: Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
      {"CREATE (n) DELETE n.x + 1",
       "error: Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
      {"CREATE (n) DELETE labels(n)",
       "error: Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
  };
  for (const auto& [statement, expected] : cases) EXPECT_EQ(run(statement), expected) << statement;
  EXPECT_EQ(shape(), "0/0/0/0");
}

// A write after a DELETE of the same block on the deleted entity: one that
// would store a row fails the statement on the storage constraints and
// writes nothing; one that only removes finds nothing to remove. No
// property row outlives its owner.
TEST_F(CapiDelete, WritesAfterADeleteOfTheSameEntity) {
  struct Case {
    const char* statement;
    const char* error;  // a part of the message; empty: succeeds
    const char* shape;
  };
  const Case cases[] = {
      {"MATCH (n:P {name: 'b'}) DETACH DELETE n SET n.x = 1", "FOREIGN KEY constraint failed", "2/1/2/1"},
      {"MATCH (n:P {name: 'b'}) DETACH DELETE n SET n += {x: 1}", "FOREIGN KEY constraint failed", "2/1/2/1"},
      {"MATCH ()-[r:R]->() DELETE r SET r.w = 2", "FOREIGN KEY constraint failed", "2/1/2/1"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n CREATE (n)-[:Q]->(:Z)", "endpoint is NULL or not a node", "2/1/2/1"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n REMOVE n.name", "", "1/0/1/0"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n SET n = {}", "", "1/0/1/0"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n SET n:L", "", "1/0/1/0"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n REMOVE n:P", "", "1/0/1/0"},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(run(kPair), "ok");
    const std::string got = run(c.statement);
    if (*c.error == '\0') {
      EXPECT_EQ(got, "ok") << c.statement;
    } else {
      EXPECT_NE(got.find(c.error), std::string::npos) << c.statement << ": " << got;
    }
    EXPECT_EQ(shape(), c.shape) << c.statement;
    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM node_property WHERE node_id NOT IN (SELECT id FROM node)) + "
                  "(SELECT count(*) FROM edge_property WHERE edge_id NOT IN (SELECT id FROM edge))"),
              "0")
        << c.statement;
    expect_statistics_exact(c.statement);
  }
}

TEST_F(CapiDelete, MatchedTargets) {
  struct Case {
    const char* graph;
    const char* statement;
    std::string outcome;
    std::string shape;
  };
  const Case cases[] = {
      {"CREATE (a:P {name:'a'})-[:R {w: 1}]->(b:P {name:'b'})", "MATCH (n:P {name:'a'}) DETACH DELETE n", "ok",
       "1/0/1/0"},
      {"CREATE (a:P {name:'a'})-[:R {w: 1}]->(b:P {name:'b'})", "MATCH (a:P {name:'a'})-[r]->(b) DELETE r, a", "ok",
       "1/0/1/0"},
      {"CREATE (a:P {name:'a'})-[:R {w: 1}]->(b:P {name:'b'})", "MATCH (n)-[r]-() DELETE n, r", "ok", "0/0/0/0"},
      {"CREATE (a:P)-[:R]->(b:P)", "MATCH (n) DETACH DELETE n", "ok", "0/0/0/0"},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(run(c.graph), "ok");
    EXPECT_EQ(run(c.statement), c.outcome) << c.statement;
    EXPECT_EQ(shape(), c.shape) << c.statement;
    expect_statistics_exact(c.statement);
  }
  fresh();
  ASSERT_EQ(run("CREATE (a:P {name:'a'})-[:R {w: 1}]->(b:P {name:'b'})"), "ok");
  const std::string out = run("MATCH (n:P {name:'a'}) DELETE n");
  EXPECT_NE(out.find("__del_node_guard_"), std::string::npos) << out;
  EXPECT_EQ(shape(), "2/1/2/1");
  // A deferred WHERE is applied or refused, never dropped.
  fresh();
  ASSERT_EQ(run("CREATE (a:A)-[:R]->(:B {active: true}), (a)-[:R]->(:B {active: false})"), "ok");
  const std::string deferred = run("MATCH (a:A) WITH a MATCH (a)-[:R]->(b) WHERE b.active DETACH DELETE b");
  EXPECT_EQ(json_rows("MATCH (b:B) RETURN count(b)"), deferred == "ok" ? "[[1]]" : "[[2]]") << deferred;
  EXPECT_NE(run("MATCH (a)-[rs:R*1..2]->(b) DELETE rs").find("not supported in a write clause: "), std::string::npos);
  EXPECT_EQ(run("MATCH (n) DELETE n.x + 1"),
            "error: Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression");
}

}  // namespace
