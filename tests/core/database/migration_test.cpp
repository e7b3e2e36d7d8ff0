/*
 * Checks migrate_database by turning freshly created databases back into older ones and then
 * migrating them. build_old_file writes such a file, open_and_migrate runs the migration on the
 * handle's own connection, and query_int reads the outcome back from SQLite. Three results have to
 * agree after a success: the returned report, the version held by the Database, and the file's
 * user_version. The failure tests on old files expect both versions unchanged and no transaction
 * left open.
 */
#include "core/database/migration.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/database/database.h"
#include "core/database/transaction.h"
#include "temp_dir.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::TempDir;

// Order matters: a migration is expected to report a tail of this list, so a new step goes at the
// end, together with a new Case and a new final version.
const std::vector<std::string> kAllSteps = {
    "v3_to_v4",
    "v4_to_v5_planner_graph_shape_deltas",
    "v5_to_v6_fulltext_catalog",
    "v6_to_v7_vector_catalog",
    "v7_to_v8_relationship_semantic_indexes",
    "v8_to_v9_semantic_index_catalog_not_null_primary_keys",
};

// Builds a file as an older build left it: the current schema without the
// tables that later versions added, then `extra_sql`, then the version.
void build_old_file(const std::string& path, int version, const std::string& extra_sql = "") {
  // Opening a new path creates the current schema. The result is a temporary, so this handle is
  // gone before the raw connection below edits the file.
  ASSERT_TRUE(open_database(path).ok());
  auto conn = Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.ok());
  std::string sql;
  // The conditions add up: version 4 loses all three groups of tables, version 6 only the vector
  // ones, and versions 7 and 8 lose none and differ just in the number.
  if (version <= 4) {
    sql += "DROP TABLE graph_shape_node_scope; DROP TABLE graph_shape_node_property;"
           "DROP TABLE graph_shape_edge_scope; DROP TABLE graph_shape_edge_property;";
  }
  if (version <= 5) sql += "DROP TABLE nuxo_fulltext_index_catalog; DROP TABLE nuxo_fulltext_dirty;";
  if (version <= 6) {
    sql += "DROP TABLE nuxo_vector_embedding_row_cache; DROP TABLE nuxo_vector_dirty;"
           "DROP TABLE nuxo_vector_index_catalog;";
  }
  // Runs after the drops, so a caller can recreate a dropped table in a form of its own, as
  // FailedCommitRollsBack does.
  sql += extra_sql;
  sql += "PRAGMA user_version = " + std::to_string(version) + ";";
  ASSERT_TRUE(conn->exec(sql).ok()) << sql;
}

std::int64_t query_int(const Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return stmt->column_int64(0);
}

struct Migrated {
  std::unique_ptr<Database> db;
  Result<MigrationReport, std::string> report;
};

Migrated open_and_migrate(const std::string& path) {
  auto db = open_database(path);
  EXPECT_TRUE(db.ok()) << db.error();
  // The migration receives a reference to the handle's version number, so a success shows in
  // schema_version() without reopening the file.
  auto report = migrate_database((*db)->connection(), (*db)->schema_version_ref());
  return {std::move(*db), std::move(report)};
}

TEST(MigrateDatabase, ReportsStepsPerStartVersion) {
  struct Case {
    int version;
    std::size_t first_step;  // index into kAllSteps
  };
  // first_step is the version minus 3: version 6 starts at index 3 and reports the last three
  // steps, version 8 just the last one.
  for (const Case& c : {Case{3, 0}, Case{4, 1}, Case{5, 2}, Case{6, 3}, Case{7, 4}, Case{8, 5}}) {
    TempDir dir;
    build_old_file(dir.file("old.db"), c.version);
    auto m = open_and_migrate(dir.file("old.db"));
    ASSERT_TRUE(m.report.ok()) << c.version << ": " << m.report.error();
    EXPECT_EQ(m.report->steps, std::vector<std::string>(kAllSteps.begin() + c.first_step, kAllSteps.end()));
    EXPECT_EQ(m.report->from_version, c.version);
    EXPECT_EQ(m.report->to_version, 9);
    EXPECT_TRUE(m.report->migrated);
    EXPECT_EQ(m.db->schema_version(), 9);
    EXPECT_FALSE(m.db->needs_migration());
    const Connection& conn = m.db->connection();
    EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 9);
    // One table stands for each group that build_old_file drops.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name IN ('graph_shape_node_scope', "
                              "'nuxo_fulltext_index_catalog', 'nuxo_vector_index_catalog')"),
              3);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'graph_shape%'"),
              0);
    EXPECT_FALSE(conn.in_transaction());
  }
}

TEST(MigrateDatabase, CurrentVersionIsANoOp) {
  TempDir dir;
  auto m = open_and_migrate(dir.file("g.db"));
  ASSERT_TRUE(m.report.ok());
  EXPECT_TRUE(m.report->steps.empty());
  EXPECT_EQ(m.report->from_version, 9);
  EXPECT_EQ(m.report->to_version, 9);
  EXPECT_FALSE(m.report->migrated);
}

TEST(MigrateDatabase, BackfillsGraphShapeStatisticsFromVersion4) {
  // Labels A, B, C; node 1 {A, B}, node 2 without labels, node 3 {A, B, C};
  // one relationship 1 -> 3 carrying a text property; node 1 has an integer
  // and a blob property.
  TempDir dir;
  // Node 2 uses group 1, which these inserts leave out; the counts below expect it to mean no
  // labels.
  build_old_file(dir.file("v4.db"), 4, R"sql(
    INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B'), (3, 'C');
    INSERT INTO label_group(id, signature, labels_json) VALUES (2, '1,2', '["A","B"]'), (3, '1,2,3', '["A","B","C"]');
    INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (2, 2, 1), (3, 1, 0), (3, 2, 1), (3, 3, 2);
    INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 1), (3, 3);
    INSERT INTO key_dict(id, name) VALUES (1, 'k'), (2, 'b');
    INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 7), (1, 2, X'0301');
    INSERT INTO edge_type(id, type) VALUES (1, 'T');
    INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 3, 1);
    INSERT INTO edge_property(edge_id, key_id, value) VALUES (1, 1, 'x');
  )sql");
  auto m = open_and_migrate(dir.file("v4.db"));
  ASSERT_TRUE(m.report.ok()) << m.report.error();
  const Connection& conn = m.db->connection();
  auto node_count = [&](int label) {
    return query_int(conn, "SELECT coalesce(sum(owner_count), 0) FROM graph_shape_node_scope WHERE label_id = " +
                               std::to_string(label));
  };
  // A node counts once under each of its labels: nodes 1 and 3 both have A and B, and only node 3
  // has C. Label 0 takes the nodes without labels, here node 2.
  EXPECT_EQ(node_count(1), 2);
  EXPECT_EQ(node_count(2), 2);
  EXPECT_EQ(node_count(3), 1);
  EXPECT_EQ(node_count(0), 1);
  // For a blob the tag holds the first byte in hex, so X'0301' gives '03', while the integer has
  // an empty tag.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM graph_shape_node_property WHERE present_count = 1 AND ("
                            "(key_id = 1 AND storage_class = 'integer' AND tag = '') OR "
                            "(key_id = 2 AND storage_class = 'blob' AND tag = '03'))"),
            4);  // two properties under each of A and B
  // One relationship gives six rows because each label of its start node is paired with each label
  // of its end node: {A, B} x {A, B, C} = 2 x 3. Its property repeats over the same pairs.
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM graph_shape_edge_scope WHERE type_id = 1 AND owner_count = 1"), 6);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM graph_shape_edge_property WHERE key_id = 1 AND "
                            "storage_class = 'text' AND tag = '' AND present_count = 1"),
            6);
}

TEST(MigrateDatabase, NullIndexNameFailsAndLeavesTheFileAtItsVersion) {
  TempDir dir;
  // SQLite accepts NULL in a TEXT PRIMARY KEY that is not declared NOT NULL. The table is rebuilt
  // in that looser form so that it can hold a row the last step has to refuse.
  build_old_file(dir.file("v8.db"), 8, R"sql(
    DROP TABLE nuxo_fulltext_index_catalog;
    CREATE TABLE nuxo_fulltext_index_catalog (
      index_name TEXT PRIMARY KEY,
      entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
      labels_json TEXT NOT NULL, properties_json TEXT NOT NULL, analyzer TEXT NOT NULL,
      options_json TEXT NOT NULL DEFAULT '{}', state TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 0,
      failure_message TEXT);
    INSERT INTO nuxo_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, analyzer, state)
      VALUES (NULL, 'NODE', '[]', '[]', 'standard', 'ONLINE');
  )sql");
  auto m = open_and_migrate(dir.file("v8.db"));
  ASSERT_FALSE(m.report.ok());
  EXPECT_EQ(m.report.error(),
            "cannot migrate nuxo_fulltext_index_catalog: index_name contains NULL values");
  EXPECT_EQ(m.db->schema_version(), 8);
  EXPECT_EQ(query_int(m.db->connection(), "PRAGMA user_version"), 8);
  EXPECT_FALSE(m.db->connection().in_transaction());
}

TEST(MigrateDatabase, FailedCommitRollsBack) {
  // A deferred foreign key that the backfill violates makes COMMIT fail while
  // the transaction stays open.
  TempDir dir;
  // The scope table is created in advance because the trigger needs a table to attach to. Node 1
  // gives the backfill a row to insert, which fires the trigger, and child then refers to parent
  // 999, which does not exist.
  build_old_file(dir.file("v4.db"), 4, R"sql(
    CREATE TABLE parent(id INTEGER PRIMARY KEY);
    CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);
    CREATE TABLE graph_shape_node_scope (label_id INTEGER NOT NULL PRIMARY KEY, owner_count INTEGER NOT NULL);
    CREATE TRIGGER poison AFTER INSERT ON graph_shape_node_scope BEGIN INSERT INTO child VALUES (999); END;
    INSERT INTO node(id, label_group_id) VALUES (1, 1);
  )sql");
  auto m = open_and_migrate(dir.file("v4.db"));
  ASSERT_FALSE(m.report.ok());
  EXPECT_EQ(m.report.error(), "FOREIGN KEY constraint failed");
  const Connection& conn = m.db->connection();
  // SQLite keeps the transaction open when COMMIT fails on a deferred key, so this holds only if
  // the migration rolls back explicitly.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(m.db->schema_version(), 4);
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 4);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'nuxo_vector_index_catalog'"), 0);
}

TEST(MigrateDatabase, RefusedVersionsAndOpenTransaction) {
  TempDir dir;
  auto db = open_database(dir.file("g.db"));
  ASSERT_TRUE(db.ok());
  {
    // Leaving this block drops tx unfinished, which rolls it back, so the cases below get past the
    // open-transaction check.
    auto tx = tx_begin(**db);
    ASSERT_TRUE(tx.ok());
    auto r = migrate_database((*db)->connection(), (*db)->schema_version_ref());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "MIGRATE DATABASE cannot run inside an open transaction");
  }
  // The file's version changed under the handle (another writer).
  struct Case {
    int version;
    const char* error;
  };
  // The handle still holds 9 from opening, so these refusals show that the version is read from
  // the file again. The values 2 and 10 lie just outside the accepted range of 3 to 9.
  for (const Case& c : {Case{2, "Nuxo database schema version 2 is older than minimum supported version 3"},
                        Case{10, "Nuxo database schema version 10 is newer than supported version 9"}}) {
    ASSERT_TRUE((*db)->connection().exec("PRAGMA user_version = " + std::to_string(c.version)).ok());
    auto r = migrate_database((*db)->connection(), (*db)->schema_version_ref());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ((*db)->schema_version(), 9);
  }
}

}  // namespace
}  // namespace nuxo::core
