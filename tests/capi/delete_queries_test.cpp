// DELETE and DETACH DELETE through the staged pipeline: the guard of a plain
// DELETE, relationships before nodes, properties before their owners, each
// entity deleted once however many rows name it, the deleted types kept for
// the block, and the statistics equal to a recount after every statement.
#include <gtest/gtest.h>

#include <algorithm>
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

// A plain DELETE of a node that keeps a relationship fails, naming the node,
// before anything is deleted, and the whole statement rolls back.
TEST_F(CapiDelete, PlainDeleteOfAConnectedNodeFailsAndWritesNothing) {
  ASSERT_EQ(run("CREATE (:Keep {v: 1})"), "ok");
  EXPECT_EQ(run(std::string(kPair) + "DELETE a"),
            "error: Cannot delete node 2, because it still has relationships; use DETACH DELETE");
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
      // A property is never a node, relationship or path.
      {"CREATE (n {x: 1}) DELETE n.x",
       "error: Invalid query: DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
  };
  for (const auto& [statement, expected] : cases) EXPECT_EQ(run(statement), expected) << statement;
  EXPECT_EQ(shape(), "0/0/0/0");
}

// DELETE of an expression the row holds: an element of a list, head() or
// last() of one, a member of a map, or a whole list of nodes, relationships
// and paths; a null deletes nothing.
TEST_F(CapiDelete, ExpressionTargets) {
  struct Case {
    const char* statement;
    const char* shape;
    const char* names;
  };
  const Case cases[] = {
      {"MATCH (a:P {name: 'a'}), (b:P {name: 'b'}) UNWIND [[a, b]] AS l DETACH DELETE l[0]", "1/0/1/0", "b"},
      {"MATCH (n:P) WITH n ORDER BY n.name WITH collect(n) AS l DETACH DELETE head(l)", "1/0/1/0", "b"},
      {"MATCH (n:P) WITH n ORDER BY n.name WITH collect(n) AS l DETACH DELETE last(l)", "1/0/1/0", "a"},
      {"MATCH ()-[r:R]->() WITH collect(r) AS rs DELETE rs[0]", "2/0/2/0", "a,b"},
      {"MATCH (n:P) WITH collect(n) AS ns DETACH DELETE ns", "0/0/0/0", ""},
      {"MATCH p = ()-[:R]->() WITH collect(p) AS ps DELETE ps[0]", "0/0/0/0", ""},
      {"MATCH (n:P {name: 'a'}) WITH {k: [n]} AS m DETACH DELETE m.k", "1/0/1/0", "b"},
      {"OPTIONAL MATCH (n:Nope) WITH [n] AS l DELETE l[0]", "2/1/2/1", "a,b"},
  };
  for (const Case& c : cases) {
    fresh();
    ASSERT_EQ(run(kPair), "ok");
    EXPECT_EQ(run(c.statement), "ok") << c.statement;
    EXPECT_EQ(shape(), c.shape) << c.statement;
    EXPECT_EQ(sql("SELECT group_concat(v, ',') FROM (SELECT np.value AS v FROM node_property np ORDER BY v)"),
              *c.names == '\0' ? "null" : c.names)
        << c.statement;
    expect_statistics_exact(c.statement);
  }
  // The index of a list taken from a parameter.
  fresh();
  ASSERT_EQ(run(kPair), "ok");
  nuxo_query_params* params = nuxo_query_params_new();
  ASSERT_EQ(nuxo_query_params_set_i64(params, text_view("i"), 1, nullptr), NUXO_OK);
  const NuxoExecOptions options{0, 0, params};
  EXPECT_EQ(json_rows("MATCH (n:P) WITH n ORDER BY n.name WITH collect(n) AS friends DETACH DELETE friends[$i] "
                      "RETURN size(friends)",
                      &options),
            "[[2]]");
  nuxo_query_params_free(params);
  EXPECT_EQ(json_rows("MATCH (n) RETURN n.name"), R"([["a"]])");
}

// Only nodes, relationships, paths and lists of them are deleted: any other
// value is a type error naming the target (refused at start when the value
// is certainly of another kind), and nothing of the statement stays.
TEST_F(CapiDelete, OtherValuesAreTypeErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"WITH 'x' AS s DELETE s",
       "Error: InvalidArgumentType: DELETE expects a node, relationship, path or null, got s (a string)"},
      {"MATCH (n:P) SET n.seen = 1 WITH n.name AS s DELETE s",
       "TypeError: Type mismatch: expected Node, Relationship, Path or a List of them but was String for DELETE s"},
      {"UNWIND [1, 2] AS i DELETE i",
       "TypeError: Type mismatch: expected Node, Relationship, Path or a List of them but was Integer for DELETE i"},
      {"MATCH (n:P) WITH [n, 1] AS l DETACH DELETE l",
       "TypeError: Type mismatch: expected Node, Relationship, Path or a List of them but was Integer in a List "
       "for DETACH DELETE l"},
      {"MATCH (n:P) WITH {k: n} AS m DETACH DELETE m",
       "Error: InvalidArgumentType: DELETE expects a node, relationship, path or null, got m (a map)"},
      {"MATCH (n:P {name: 'a'}) WITH {k: 1.5} AS m DELETE m.k",
       "TypeError: Type mismatch: expected Node, Relationship, Path or a List of them but was Float for DELETE m.k"},
  };
  ASSERT_EQ(run(kPair), "ok");
  for (const auto& [statement, error] : cases) {
    // Of a report the analysis gives, its header line.
    std::string got = run(statement);
    got.resize(std::min(got.find('\n'), got.size()));
    EXPECT_EQ(got, std::string("error: ") + error) << statement;
    EXPECT_EQ(shape(), "2/1/2/1") << statement;
    EXPECT_EQ(sql("SELECT count(*) FROM node_property WHERE key_id = (SELECT id FROM key_dict WHERE name = 'seen')"),
              "0")
        << statement;
  }
  expect_statistics_exact("after the refused DELETEs");
}

// A write after a DELETE of the same block on the deleted entity: one that
// would store a row fails the statement, in Cypher terms, and writes
// nothing; one that only removes finds nothing to remove. No property row
// outlives its owner.
TEST_F(CapiDelete, WritesAfterADeleteOfTheSameEntity) {
  struct Case {
    const char* statement;
    const char* error;  // the message; empty: succeeds
    const char* shape;
  };
  constexpr const char* kDeletedWrite = "Cannot write to a node or relationship deleted earlier in the same statement";
  constexpr const char* kMissingEnd = "Failed to create relationship: its start or end node is null or does not exist";
  const Case cases[] = {
      {"MATCH (n:P {name: 'b'}) DETACH DELETE n SET n.x = 1", kDeletedWrite, "2/1/2/1"},
      {"MATCH (n:P {name: 'b'}) DETACH DELETE n SET n += {x: 1}", kDeletedWrite, "2/1/2/1"},
      {"MATCH ()-[r:R]->() DELETE r SET r.w = 2", kDeletedWrite, "2/1/2/1"},
      {"MATCH (n:P {name: 'a'}) DETACH DELETE n CREATE (n)-[:Q]->(:Z)", kMissingEnd, "2/1/2/1"},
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
      EXPECT_EQ(got, std::string("error: ") + c.error) << c.statement;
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
  EXPECT_EQ(run("MATCH (n:P {name:'a'}) DELETE n"),
            "error: Cannot delete node 1, because it still has relationships; use DETACH DELETE");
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
