// What a write queues for the secondary indexes: only entities whose change
// can reach an index (a property it reads, on an entity it covers, or a
// label change or deletion of one), so that a write touching nothing
// indexed costs the indexes nothing, and every write that does reaches
// them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capi/file_storage_test.h"
#include "core/backends/default/index/vector_sync.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

class IndexDirtyMarks : public FileStorageTest {
 protected:
  void SetUp() override {
    FileStorageTest::SetUp();
    ASSERT_EQ(run("CREATE (:Doc {title: 'hello world', emb: [1, 0]}), (:Doc {title: 'goodbye moon', emb: [0, 1]}), "
                  "(:Other {title: 'hello other', emb: [1, 1]}), (:P)-[:REL {note: 'old friends'}]->(:P)"),
              "ok");
    ASSERT_EQ(run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
    ASSERT_EQ(run("CREATE FULLTEXT INDEX fr FOR ()-[r:REL]-() ON EACH [r.note]"), "ok");
    ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
              "ok");
    setenv("NUXO_VECTOR_TRACE", "1", 1);
    core::set_vector_drain_floor(0);
  }
  void TearDown() override {
    core::set_vector_drain_floor(core::kVectorDrainFloor);
    unsetenv("NUXO_VECTOR_TRACE");
    FileStorageTest::TearDown();
  }
  std::string generations() {
    return sql("SELECT group_concat(generation, ',') FROM (SELECT generation FROM nuxo_fulltext_index_catalog "
               "ORDER BY index_name)");
  }
};

TEST_F(IndexDirtyMarks, OnlyChangesThatReachAnIndexAreQueued) {
  struct Case {
    const char* write;
    bool fulltext_nodes;  // the node index `ft` is updated
    bool fulltext_edges;  // the relationship index `fr` is updated
    bool vector;          // the vector index `v` drains (at every write here)
    const char* query;
    const char* rows;
  };
  const char* texts = "CALL db.index.fulltext.queryNodes('ft', 'hello OR goodbye OR new') YIELD node "
                      "RETURN node.title ORDER BY node.title";
  const char* vectors = "CALL db.index.vector.queryNodes('v', 10, [1, 0]) YIELD node "
                        "RETURN toString(node.title) AS title ORDER BY title";
  const char* notes = "CALL db.index.fulltext.queryRelationships('fr', 'friends') YIELD relationship "
                      "RETURN relationship.note";
  const Case cases[] = {
      {"CREATE (:Other {x: 1})", false, false, false, texts, "goodbye moon|hello world"},
      // Indexed properties on a label no index covers, other properties on
      // covered nodes.
      {"CREATE (:Other {title: 'hello again', emb: [2, 2]})", false, false, false, vectors,
       "goodbye moon|hello world"},
      {"MATCH (n:Doc) SET n.seen = true, n.count = 2", false, false, false, texts, "goodbye moon|hello world"},
      {"MATCH (n:Other) SET n.title = n.title + '!'", false, false, false, texts, "goodbye moon|hello world"},
      {"CREATE (:P)-[:OTHER {note: 'new friends'}]->(:P)", false, false, false, notes, "old friends"},
      // Setting an indexed property queues the entity, even to the same value.
      {"MATCH (n:Doc) SET n.title = n.title", true, false, false, texts, "goodbye moon|hello world"},
      {"CREATE (:Doc {title: 'hello new', emb: [2, 0]})", true, false, true, vectors,
       "goodbye moon|hello new|hello world"},
      {"MATCH (n:Doc {title: 'hello new'}) SET n.title = 7", true, false, false, texts, "goodbye moon|hello world"},
      {"MATCH (n:Doc {title: 'hello world'}) SET n.emb = [0, 2]", false, false, true, vectors,
       "7|goodbye moon|hello world"},
      // A label change, either way, of an entity holding indexed properties.
      {"MATCH (n:Other {title: 'hello other!'}) SET n:Doc", true, false, true, texts,
       "goodbye moon|hello other!|hello world"},
      {"MATCH (n:Doc {title: 'hello other!'}) REMOVE n:Doc", true, false, true, vectors,
       "7|goodbye moon|hello world"},
      {"MATCH (n:Doc {title: 'goodbye moon'}) DETACH DELETE n", true, false, true, texts, "hello world"},
      {"MATCH (n:Other) DETACH DELETE n", false, false, false, texts, "hello world"},
      {"MATCH ()-[r:REL]->() SET r.note = 'new friends'", false, true, false, notes, "new friends"},
      {"MATCH ()-[r:REL]->() DELETE r", false, true, false, notes, ""},
  };
  for (const Case& c : cases) {
    const std::string before = generations();
    ::testing::internal::CaptureStderr();
    const std::string outcome = run(c.write);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(outcome, "ok") << c.write;
    const std::string after = generations();
    EXPECT_EQ(after.substr(after.find(',') + 1) != before.substr(before.find(',') + 1), c.fulltext_nodes)
        << c.write << ": " << before << " -> " << after;
    EXPECT_EQ(after.substr(0, after.find(',')) != before.substr(0, before.find(',')), c.fulltext_edges)
        << c.write << ": " << before << " -> " << after;
    EXPECT_EQ(trace.find("[vector-trace] stored-drain index=v ") != std::string::npos, c.vector)
        << c.write << "\n" << trace;
    EXPECT_EQ(rows(c.query), c.rows) << c.write;
    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM nuxo_fulltext_dirty) + (SELECT count(*) FROM nuxo_vector_dirty)"),
              "0")
        << c.write;
  }
}

// The triggers stay on the connection between statements: whatever undoes
// their installation (a failed statement, a rolled-back transaction) or
// changes the indexes they watch, the next write installs what the indexes
// need, and a side without indexes keeps none.
TEST_F(IndexDirtyMarks, TheTriggersFollowTheIndexesAcrossStatements) {
  const char* texts = "CALL db.index.fulltext.queryNodes('ft', 'fresh OR later OR kept') YIELD node "
                      "RETURN node.title ORDER BY node.title";
  const char* vectors = "CALL db.index.vector.queryNodes('v', 1, [5, 5]) YIELD node RETURN node.title";
  reopen();
  const std::string failed = "error: Integer division by zero";
  EXPECT_EQ(run("CREATE (n:Doc {title: 'lost words', emb: [5, 5]}) SET n.x = 1 / (id(n) - id(n))")
                .substr(0, failed.size()),
            failed);
  ASSERT_EQ(run("CREATE (:Doc {title: 'fresh words', emb: [5, 5]})"), "ok");
  EXPECT_EQ(rows(texts), "fresh words");
  EXPECT_EQ(rows(vectors), "fresh words");

  ASSERT_EQ(run("DROP INDEX fr"), "ok");
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Doc {title: 'undone words'})", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
  ASSERT_EQ(run("MATCH (n:Doc {title: 'fresh words'}) SET n.title = 'later words'"), "ok");
  EXPECT_EQ(rows(texts), "later words");

  ASSERT_EQ(run("DROP INDEX ft"), "ok");
  ASSERT_EQ(run("CREATE (:Doc {title: 'unwatched words'})"), "ok");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '\\_\\_nuxo\\_fulltext\\_%' "
                "ESCAPE '\\'"),
            "0");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0");
  ASSERT_EQ(run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
  ASSERT_EQ(run("CREATE (:Doc {title: 'kept words'})"), "ok");
  EXPECT_EQ(rows(texts), "kept words|later words");
}

}  // namespace
}  // namespace nuxo::testing::capi
