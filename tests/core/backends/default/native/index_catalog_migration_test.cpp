// Rebuilds of the index-catalog tables on files from older builds: rows and
// cascades survive, the current definitions result, failures undo themselves.
#include "core/backends/default/native/index_catalog_migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/storage_fixture.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Catalog tables as an older build wrote them: node entities only, nullable
// keys, and a vector catalog without the cache columns.
constexpr const char* OLD_CATALOGS = R"sql(
DROP TABLE nuxo_vector_embedding_row_cache; DROP TABLE nuxo_vector_dirty; DROP TABLE nuxo_vector_index_catalog;
DROP TABLE nuxo_fulltext_dirty; DROP TABLE nuxo_fulltext_index_catalog;
CREATE TABLE nuxo_fulltext_index_catalog (
  index_name TEXT PRIMARY KEY, entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE')),
  labels_json TEXT NOT NULL, properties_json TEXT NOT NULL, analyzer TEXT NOT NULL,
  options_json TEXT NOT NULL DEFAULT '{}', state TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 0,
  failure_message TEXT);
CREATE TABLE nuxo_fulltext_dirty (
  entity_kind TEXT NOT NULL, entity_id INTEGER NOT NULL, PRIMARY KEY (entity_kind, entity_id)) WITHOUT ROWID;
CREATE TABLE nuxo_vector_index_catalog (
  index_name TEXT PRIMARY KEY, entity_kind TEXT NOT NULL CHECK(entity_kind = 'NODE'),
  labels_json TEXT NOT NULL, properties_json TEXT NOT NULL, embedder TEXT, dimensions INTEGER NOT NULL,
  metric TEXT NOT NULL, state TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 0, failure_message TEXT);
CREATE TABLE nuxo_vector_dirty (
  index_name TEXT NOT NULL REFERENCES nuxo_vector_index_catalog(index_name) ON DELETE CASCADE,
  entity_kind TEXT NOT NULL, entity_id INTEGER NOT NULL,
  PRIMARY KEY (index_name, entity_kind, entity_id)) WITHOUT ROWID;
CREATE TABLE nuxo_vector_embedding_row_cache (
  index_name TEXT NOT NULL REFERENCES nuxo_vector_index_catalog(index_name) ON DELETE CASCADE,
  entity_kind TEXT NOT NULL, entity_id INTEGER NOT NULL, source_hash TEXT NOT NULL, vector_blob BLOB NOT NULL,
  encoding TEXT NOT NULL, compression TEXT NOT NULL DEFAULT 'none',
  PRIMARY KEY (index_name, entity_kind, entity_id)) WITHOUT ROWID;
INSERT INTO nuxo_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, analyzer, state)
  VALUES ('ft', 'NODE', '["A"]', '["name"]', 'standard', 'ONLINE');
INSERT INTO nuxo_fulltext_dirty VALUES ('NODE', 1);
INSERT INTO nuxo_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, dimensions, metric, state)
  VALUES ('vec', 'NODE', '["A"]', '["emb"]', 3, 'cosine', 'ONLINE');
INSERT INTO nuxo_vector_dirty VALUES ('vec', 'NODE', 5);
INSERT INTO nuxo_vector_embedding_row_cache(index_name, entity_kind, entity_id, source_hash, vector_blob, encoding)
  VALUES ('vec', 'NODE', 5, 'h', X'0000803F', 'f32');
)sql";

// Adds snapshots of the schema and of the catalog rows to the base fixture. The tests take them
// around a migration and compare, so a lost row or a changed definition shows up as a difference
// between two lists of strings.
class IndexCatalogMigrationTest : public testing::StorageTest {
 protected:
  // Equal snapshots mean the same objects with the same CREATE text. A table dropped and recreated
  // with identical text would not show here, which is why the tests compare rows as well.
  std::vector<std::string> schema() { return texts("SELECT name || ' ' || sql FROM sqlite_master ORDER BY name"); }

  // One line per row of the five tables.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // The order of these queries fixes the positions in OLD_ROWS. Within the two dirty tables and
    // the row cache, which are WITHOUT ROWID, rows are expected in primary key order.
    for (const char* sql : {"SELECT index_name || entity_kind || state FROM nuxo_fulltext_index_catalog",
                            "SELECT entity_kind || entity_id FROM nuxo_fulltext_dirty",
                            "SELECT index_name || entity_kind || dimensions || metric FROM nuxo_vector_index_catalog",
                            "SELECT index_name || entity_kind || entity_id FROM nuxo_vector_dirty",
                            "SELECT index_name || entity_id || hex(vector_blob) FROM nuxo_vector_embedding_row_cache"})
      for (auto& row : texts(sql)) out.push_back(std::move(row));
    return out;
  }

  // A failing ASSERT leaves this helper but not the test that called it, so later checks in the
  // test still run.
  void expect_current_definitions() {
    for (const char* table : {"nuxo_fulltext_index_catalog", "nuxo_fulltext_dirty", "nuxo_vector_index_catalog",
                              "nuxo_vector_dirty", "nuxo_vector_embedding_row_cache"}) {
      // The outer value tells whether the lookup itself worked, the inner one holds its answer.
      // The pointer must not be followed before the first check.
      auto lacks = table_lacks_relationship_kind(conn_, table);
      ASSERT_TRUE(lacks);
      EXPECT_FALSE(*lacks) << table;
    }
    // The escape makes the underscore literal, since a bare one matches any character in LIKE. A
    // table renamed aside during a rebuild and then left behind would be found by this suffix.
    EXPECT_THAT(texts("SELECT name FROM sqlite_master WHERE name LIKE '%\\_old' ESCAPE '\\'"), IsEmpty());
    // The column name is quoted because NOTNULL is an operator in SQLite. "11" reads as notnull 1
    // and first key column 1; the definition in OLD_CATALOGS would give "01", because a TEXT
    // PRIMARY KEY does not imply NOT NULL there.
    EXPECT_THAT(texts("SELECT \"notnull\" || pk FROM pragma_table_info('nuxo_vector_index_catalog') "
                      "WHERE name = 'index_name'"),
                ElementsAre("11"));
  }

};

// The inserts of OLD_CATALOGS as rows() joins them. The last one, for example, is index "vec",
// entity 5 and the blob's hex digits 0000803F, run together without separators.
const std::vector<std::string> OLD_ROWS = {"ftNODEONLINE", "NODE1", "vecNODE3cosine", "vecNODE5", "vec50000803F"};

// Covers definitions, rows, column defaults and foreign keys in one pass, because a rebuild that
// copies rows correctly can still lose the link between a child table and its catalog.
TEST_F(IndexCatalogMigrationTest, RelaxRebuildsOldCatalogsAndKeepsEveryRow) {
  exec(OLD_CATALOGS);
  ASSERT_TRUE(relax_index_catalogs(conn_));
  expect_current_definitions();
  EXPECT_EQ(rows(), OLD_ROWS);
  // Columns the old catalog lacked take their defaults.
  EXPECT_THAT(texts("SELECT cache_policy || sidecar_engine FROM nuxo_vector_index_catalog"),
              ElementsAre("requiredusearch"));
  // The rebuilt table checks entity_kind, as the refused 'EDGE' row in the last test shows, and
  // this value must pass that check.
  exec("INSERT INTO nuxo_fulltext_dirty VALUES ('RELATIONSHIP', 2)");
  // The children reference the new catalog: deleting an index cascades.
  exec("DELETE FROM nuxo_vector_index_catalog WHERE index_name = 'vec'");
  // Both child tables held a row for entity 5 of 'vec', so zero can only come from the cascade.
  // SQLite cascades only while foreign keys are enforced, so enforcement must be on again after
  // the rebuild.
  EXPECT_THAT(texts("SELECT count(*) FROM nuxo_vector_dirty"), ElementsAre("0"));
  EXPECT_THAT(texts("SELECT count(*) FROM nuxo_vector_embedding_row_cache"), ElementsAre("0"));
}

// Runs on the tables the fixture creates, without OLD_CATALOGS. The dirty row is needed because a
// table dropped and recreated empty with the same text would pass the schema comparison alone.
TEST_F(IndexCatalogMigrationTest, RelaxLeavesCurrentCatalogsAlone) {
  exec("INSERT INTO nuxo_fulltext_dirty VALUES ('NODE', 1)");
  auto before = schema();
  ASSERT_TRUE(relax_index_catalogs(conn_));
  EXPECT_EQ(schema(), before);
  EXPECT_THAT(texts("SELECT entity_id FROM nuxo_fulltext_dirty"), ElementsAre("1"));
}

// SQLite accepts NULL in a TEXT primary key that is not declared NOT NULL, so a table of the old
// form can hold rows that the NOT NULL key cannot take. The migration must then stop with a
// message naming the table.
TEST_F(IndexCatalogMigrationTest, RequireKeysRefusesNullIndexNames) {
  exec(OLD_CATALOGS);
  struct Case {
    const char* setup;
    const char* message;
  };
  // The cases share one database and depend on their order. The second first deletes the NULL row
  // of the first, otherwise both catalogs would hold a NULL name and the message could name the
  // other table.
  for (const Case& c :
       {Case{"INSERT INTO nuxo_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, "
             "analyzer, state) VALUES (NULL, 'NODE', '[]', '[]', 'standard', 'ONLINE')",
             "cannot migrate nuxo_fulltext_index_catalog: index_name contains NULL values"},
        Case{"DELETE FROM nuxo_fulltext_index_catalog WHERE index_name IS NULL;"
             "INSERT INTO nuxo_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, "
             "dimensions, metric, state) VALUES (NULL, 'NODE', '[]', '[]', 2, 'l2', 'ONLINE')",
             "cannot migrate nuxo_vector_index_catalog: index_name contains NULL values"}}) {
    exec(c.setup);
    // Taken after the setup of each case, so the comparison covers the refused migration alone.
    auto before = schema();
    auto st = require_index_catalog_keys(conn_);
    ASSERT_FALSE(st);
    EXPECT_EQ(storage_error_to_text(st.error()), c.message);
    EXPECT_EQ(schema(), before);
  }
}

TEST_F(IndexCatalogMigrationTest, RequireKeysRebuildsWithNotNullKeys) {
  exec(OLD_CATALOGS);
  // Called directly on the old tables, without relax_index_catalogs before it, and must reach the
  // same current definitions by itself.
  ASSERT_TRUE(require_index_catalog_keys(conn_));
  expect_current_definitions();
  EXPECT_EQ(rows(), OLD_ROWS);
  // Running it again on current tables keeps the rows.
  ASSERT_TRUE(require_index_catalog_keys(conn_));
  EXPECT_EQ(rows(), OLD_ROWS);
}

// The migration runs inside a transaction of its caller. On failure it has to take back its own
// changes without ending that transaction.
TEST_F(IndexCatalogMigrationTest, FailedRebuildUndoesItselfInsideATransaction) {
  exec(OLD_CATALOGS);
  exec("INSERT INTO nuxo_fulltext_dirty VALUES ('EDGE', 9)");  // the current CHECK refuses it
  auto before = schema();
  exec("BEGIN IMMEDIATE");
  auto st = relax_index_catalogs(conn_);
  ASSERT_FALSE(st);
  EXPECT_THAT(storage_error_to_text(st.error()), ::testing::HasSubstr("CHECK constraint failed"));
  EXPECT_TRUE(conn_.in_transaction());
  // Committing makes permanent whatever the failed call left behind. The comparisons below
  // therefore pass only if the migration undid its own work; a rollback here would hide a
  // half-finished rebuild.
  exec("COMMIT");
  EXPECT_EQ(schema(), before);
  auto expected = OLD_ROWS;
  // 'EDGE' sorts before 'NODE' in the primary key of the dirty table, so the extra row comes right
  // after the single full-text catalog row, at index 1.
  expected.insert(expected.begin() + 1, "EDGE9");
  EXPECT_EQ(rows(), expected);
}

}  // namespace
}  // namespace nuxo::core
