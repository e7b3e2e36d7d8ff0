// CREATE INDEX, DROP INDEX and the refusals of sidecar indexes on an
// in-memory database, through the C API.

#include <gtest/gtest.h>

#include <string>

#include "capi/storage_checks.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

class IndexCommands : public StorageTest {
 protected:
  std::string key_id(const std::string& name) { return sql("SELECT id FROM key_dict WHERE name = '" + name + "'"); }
  std::string indexes_like(const std::string& pattern) {
    return sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '" + pattern + "' ORDER BY name");
  }
};

TEST_F(IndexCommands, PropertyIndexesAndTheirRegistryRows) {
  ASSERT_EQ(run("CREATE INDEX FOR (n:Person) ON (n.name)"), "ok");
  const std::string name_key = key_id("name");
  EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'idx_np_person_name_txt_full'"),
            "CREATE INDEX \"idx_np_person_name_txt_full\" ON node_property(value, node_id) WHERE key_id = " + name_key +
                " AND typeof(value) = 'text'");
  EXPECT_EQ(sql("SELECT kind, key_id, index_name FROM nuxo_index_meta ORDER BY 1"),
            "np_txt_full_eq," + name_key + ",idx_np_person_name_txt_full");

  // A repeat fails in the terms it was written in and leaves the first index
  // alone; IF NOT EXISTS makes it a success.
  EXPECT_EQ(run("CREATE INDEX FOR (n:Person) ON (n.name)"),
            "error: an index for label 'Person' on property 'name' already exists");
  EXPECT_EQ(run("CREATE INDEX IF NOT EXISTS FOR (n:Person) ON (n.name)"), "ok");
  EXPECT_EQ(indexes_like("idx_np_person%"), "idx_np_person_name_txt_full");

  ASSERT_EQ(run("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.name)"), "ok");
  EXPECT_EQ(indexes_like("idx_ep_knows%"), "idx_ep_knows_name_num|idx_ep_knows_name_txt_full");
  EXPECT_EQ(sql("SELECT kind, index_name FROM nuxo_index_meta WHERE kind LIKE 'ep%' ORDER BY 1"),
            "ep_num,idx_ep_knows_name_num|ep_txt_full_eq,idx_ep_knows_name_txt_full");
  EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'idx_ep_knows_name_num'"),
            "CREATE INDEX \"idx_ep_knows_name_num\" ON edge_property(value, edge_id) WHERE key_id = " + name_key +
                " AND typeof(value) IN ('integer', 'real')");

  EXPECT_EQ(run("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.name)"),
            "error: an index for relationship type 'KNOWS' on property 'name' already exists");

  // A name that sanitising changes keeps a hash of its exact text.
  ASSERT_EQ(run("CREATE INDEX `My-Index` FOR (n:Person) ON (n.age)"), "ok");
  EXPECT_EQ(indexes_like("my_index%"), "my_index_cf3806825c3a3aee_txt_full");
  EXPECT_EQ(run("CREATE INDEX `My-Index` FOR (n:Other) ON (n.x)"), "error: index 'My-Index' already exists");
  EXPECT_EQ(run("CREATE INDEX `My-Index` IF NOT EXISTS FOR (n:Other) ON (n.x)"), "ok");
  EXPECT_EQ(indexes_like("my_index%"), "my_index_cf3806825c3a3aee_txt_full");
}

// Names that differ stay apart, whatever sanitising makes of them. A file of
// an earlier version keeps such an index under the sanitized name alone: it
// goes on serving reads, and that name drops it.
TEST_F(IndexCommands, DistinctNamesKeepDistinctIndexes) {
  ASSERT_EQ(run("CREATE INDEX `ix%_` FOR (n:A) ON (n.x)"), "ok");
  ASSERT_EQ(run("CREATE INDEX `ix--` FOR (n:B) ON (n.y)"), "ok");
  ASSERT_EQ(run("CREATE INDEX `IX__` FOR (n:C) ON (n.z)"), "ok");
  ASSERT_EQ(run("CREATE INDEX ix__ FOR (n:D) ON (n.w)"), "ok");
  EXPECT_EQ(indexes_like("ix%"),
            "ix___91cb7ac5d311d654_txt_full|ix___91e66cc5d3288642_txt_full|ix___a4f59bd135a28bea_txt_full|"
            "ix___txt_full");
  EXPECT_EQ(run("DROP INDEX `ix--`"), "ok");
  EXPECT_EQ(indexes_like("ix%"), "ix___91cb7ac5d311d654_txt_full|ix___a4f59bd135a28bea_txt_full|ix___txt_full");

  // An index an earlier version made for `Old-Name` (stem old_name).
  ASSERT_EQ(run("CREATE (:E {v: 'a'})"), "ok");
  const std::string key = key_id("v");
  ASSERT_EQ(sql("CREATE INDEX old_name_txt_full ON node_property(value, node_id) WHERE key_id = " + key +
                " AND typeof(value) = 'text'"),
            "");
  ASSERT_EQ(sql("INSERT INTO nuxo_index_meta(kind, key_id, index_name) VALUES ('np_txt_full_eq', " + key +
                ", 'old_name_txt_full')"),
            "");
  EXPECT_EQ(rows("MATCH (n:E {v: 'a'}) RETURN count(n)"), "1");
  EXPECT_EQ(run("DROP INDEX old_name"), "ok");
  EXPECT_EQ(indexes_like("old_name%"), "");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_index_meta WHERE key_id = " + key), "0");
  EXPECT_EQ(rows("MATCH (n:E {v: 'a'}) RETURN count(n)"), "1");
}

// DROP INDEX of a property index drops its SQLite indexes and registry rows
// (handing a registry row to another index of the same definition); a name
// no index has is refused unless IF EXISTS.
TEST_F(IndexCommands, DropIndexRemovesPropertyIndexes) {
  ASSERT_EQ(run("CREATE (:Person {name: 'a'})-[:KNOWS {since: 1}]->(:Person {name: 'b'})"), "ok");
  ASSERT_EQ(run("CREATE INDEX people FOR (n:Person) ON (n.name)"), "ok");
  ASSERT_EQ(run("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.since)"), "ok");
  ASSERT_EQ(run("CREATE INDEX first FOR (n:Person) ON (n.age)"), "ok");
  ASSERT_EQ(run("CREATE INDEX second FOR (n:Person) ON (n.age)"), "ok");
  struct Case {
    const char* script;
    const char* answer;
  };
  const Case cases[] = {
      {"DROP INDEX people", "ok"},
      {"DROP INDEX people", "error: index 'people' does not exist"},
      {"DROP INDEX people IF EXISTS", "ok"},
      {"DROP INDEX idx_ep_knows_since", "ok"},
      {"DROP INDEX second", "ok"},
      {"DROP INDEX nothing", "error: index 'nothing' does not exist"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.script), c.answer) << c.script;
  EXPECT_EQ(indexes_like("people%") + indexes_like("idx_ep_knows%") + indexes_like("second%"), "");
  EXPECT_EQ(sql("SELECT index_name FROM nuxo_index_meta ORDER BY 1"), "first_txt_full");
  EXPECT_EQ(rows("MATCH (n:Person {name: 'a'})-[r:KNOWS {since: 1}]->(m) RETURN m.name"), "b");
  // Dropped in the statement's transaction: a rolled-back host transaction
  // keeps the index.
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "DROP INDEX first", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
  EXPECT_EQ(indexes_like("first%"), "first_txt_full");
}

// Names that sanitising folds onto one stem keep apart by their key id, and
// an equality read through the registered index finds its node.
TEST_F(IndexCommands, FoldedNamesStayApart) {
  ASSERT_EQ(run("CREATE (:P {`näme`: 'a', `nöme`: 'b'})"), "ok");
  ASSERT_EQ(run("CREATE INDEX FOR (n:P) ON (n.`näme`)"), "ok");
  ASSERT_EQ(run("CREATE INDEX FOR (n:P) ON (n.`nöme`)"), "ok");
  const std::string a = key_id("näme"), b = key_id("nöme");
  EXPECT_EQ(sql("SELECT index_name FROM nuxo_index_meta ORDER BY key_id"),
            "idx_np_p_n_me_" + a + "_txt_full|idx_np_p_n_me_" + b + "_txt_full");
  EXPECT_EQ(rows("MATCH (n:P) WHERE n.`nöme` = 'b' RETURN n.`näme`"), "a");
  EXPECT_EQ(rows("MATCH (n:P {`näme`: 'a'}) RETURN n.`nöme`"), "b");
}

TEST_F(IndexCommands, SidecarIndexesNeedAFileDatabase) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 2}}",
       "error: CREATE VECTOR INDEX requires a file-backed database; in-memory databases cannot keep a usearch sidecar"},
      {"CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]",
       "error: CREATE FULLTEXT INDEX requires a file-backed database; in-memory databases cannot keep a xapian "
       "sidecar"},
      {"CALL db.index.vector.queryNodes('v', 3, [0.0, 0.0]) YIELD node, score RETURN node",
       "error: db.index.vector.queryNodes requires a file-backed database with a usearch sidecar"},
      // A call that drives later clauses fails the same way, before any write.
      {"CREATE (:Pt) WITH 1 AS x CALL db.index.vector.queryNodes('v', 3, [0.0, 0.0]) YIELD node SET node.x = x",
       "error: Invalid query: db.index.vector.queryNodes requires a file-backed database with a usearch sidecar"},
      {"CALL db.index.fulltext.queryRelationships('ft', 'q') YIELD relationship MATCH ()-[relationship]->(b) "
       "RETURN b",
       "error: Invalid query: db.index.fulltext.queryRelationships requires a file-backed database with a xapian "
       "sidecar"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.script), c.error) << c.script;
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM nuxo_vector_index_catalog) + (SELECT count(*) FROM "
                "nuxo_fulltext_index_catalog) + (SELECT count(*) FROM nuxo_vector_dirty) + (SELECT count(*) FROM node)"),
            "0");
  // A name found nowhere is dropped only with IF EXISTS.
  EXPECT_EQ(run("DROP INDEX nothing"), "error: index 'nothing' does not exist");
  EXPECT_EQ(run("DROP INDEX nothing IF EXISTS"), "ok");
}

}  // namespace
}  // namespace nuxo::testing::capi
