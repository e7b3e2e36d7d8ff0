// The storage schema as it lands in a database: objects, seed rows, version,
// append-only dictionaries, cascades, id allocation and re-runs.
#include "core/backends/default/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// The section slices are computed at compile time.
static_assert(fulltext_schema_section().starts_with("CREATE TABLE IF NOT EXISTS nuxo_fulltext_index_catalog"));
// These checks run in the compiler, so a section cut at the wrong place stops the build before any
// test runs.
static_assert(vector_schema_section().starts_with("CREATE TABLE IF NOT EXISTS nuxo_vector_index_catalog"));
static_assert(graph_shape_schema_section().starts_with("CREATE TABLE IF NOT EXISTS graph_shape_node_scope"));

// Starts each test on a bare in-memory database with no schema, so a test decides for itself
// whether to call install() or to run parts of the script. The helpers turn query results into
// plain strings and integers for comparison.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
  }

  // A failure here ends just this helper: the calling test is marked as failed but goes on with
  // its next line.
  void exec(const std::string& sql) {
    auto st = conn_.exec(sql);
    ASSERT_TRUE(st) << sql << ": " << storage_error_to_text(st.error());
  }

  // The message of the failure of `sql`, or "" when it succeeded.
  std::string failure(const std::string& sql) {
    // Success gives an empty string, so a test that expects a message also fails when the
    // statement unexpectedly goes through.
    auto st = conn_.exec(sql);
    return st ? std::string() : storage_error_to_text(st.error());
  }

  // Gives the first column of the rows as text. A failed prepare or step is recorded, and the rows
  // read so far are returned.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = conn_.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return out;
    for (;;) {
      auto row = stmt->step();
      EXPECT_TRUE(row) << sql;
      if (!row || !*row) break;
      // The text is copied into the vector at once, since SQLite's column memory does not outlive
      // the next step.
      out.emplace_back(stmt->column_text(0));
    }
    return out;
  }

  std::int64_t integer(const std::string& sql) {
    auto stmt = conn_.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    // -1 stands for a missing row or an error, and the check above has then already recorded a
    // failure.
    return row && *row ? stmt->column_int64(0) : -1;
  }

  std::vector<std::string> names(const std::string& type) {
    return texts("SELECT name FROM sqlite_master WHERE type = '" + type + "' ORDER BY name");
  }

  // Every schema object and every row of the dictionary and label tables.
  std::vector<std::string> snapshot() {
    // SQLite's automatic indexes have a NULL definition, and joining NULL with || would turn the
    // whole line into NULL, hence the coalesce. ORDER BY 1 sorts by the joined text and so does
    // not depend on creation order.
    auto out = texts("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY 1");
    for (const auto& row : texts("SELECT id || ' ' || signature || ' ' || labels_json FROM label_group ORDER BY id"))
      out.push_back(row);
    // The sequence table shows the ids used up, which a comparison of rows alone would miss.
    for (const auto& row : texts("SELECT name || ' ' || seq FROM sqlite_sequence ORDER BY name"))
      out.push_back(row);
    // The version lives in the database header and not in a table, so it has to be added by hand.
    out.push_back("user_version " + std::to_string(integer("PRAGMA user_version")));
    return out;
  }

  void install() {
    auto st = install_storage_schema(conn_);
    ASSERT_TRUE(st) << storage_error_to_text(st.error());
  }

  Connection conn_;
};

TEST_F(SchemaTest, NewDatabaseHoldsExactlyTheStoredLayout) {
  install();
  // The matcher fails on an extra table as well as on a missing one, so a table added to the
  // schema must be added here too. SQLite creates sqlite_sequence by itself for AUTOINCREMENT ids.
  EXPECT_THAT(names("table"),
              UnorderedElementsAreArray<std::string>(
                  {"key_dict", "label_type", "label_group", "label_group_member", "node", "node_property",
                   "edge_type", "edge", "edge_property", "nuxo_index_meta", "graph_shape_node_scope",
                   "graph_shape_node_property", "graph_shape_edge_scope", "graph_shape_edge_property",
                   "nuxo_fulltext_index_catalog", "nuxo_fulltext_dirty", "nuxo_vector_index_catalog",
                   "nuxo_vector_dirty", "nuxo_vector_embedding_row_cache", "sqlite_sequence"}));
  // Automatic indexes are left out, as SQLite names them itself; the two that matter are checked
  // by name below.
  EXPECT_THAT(texts("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%'"),
              UnorderedElementsAreArray<std::string>(
                  {"idx_np_keyid_node", "idx_node_label_group", "idx_lgm_type_group", "idx_edge_from_type_to_id",
                   "idx_edge_to_type_from_id", "idx_edge_type_from_to_id", "idx_edge_type_to_from_id",
                   "idx_np_key_num", "idx_np_key_txt12"}));
  // Generated SQL names the primary-key indexes of the two property tables.
  for (const char* sql : {"SELECT value FROM node_property INDEXED BY sqlite_autoindex_node_property_1 "
                          "WHERE node_id = 1 AND key_id = 1",
                          "SELECT value FROM edge_property INDEXED BY sqlite_autoindex_edge_property_1 "
                          "WHERE edge_id = 1 AND key_id = 1"})
    EXPECT_TRUE(conn_.prepare(sql)) << sql;
  // Two triggers for each of the five append-only tables. The list also shows that no graph-shape
  // trigger is left after the install.
  EXPECT_THAT(names("trigger"),
              UnorderedElementsAreArray<std::string>(
                  {"key_dict_no_delete", "key_dict_no_update", "label_type_no_delete", "label_type_no_update",
                   "label_group_no_delete", "label_group_no_update", "label_group_member_no_delete",
                   "label_group_member_no_update", "edge_type_no_delete", "edge_type_no_update"}));
  // The one seeded row is the group without labels: id 1, an empty signature and an empty JSON
  // array.
  EXPECT_THAT(texts("SELECT id || '|' || signature || '|' || labels_json FROM label_group"), ElementsAre("1||[]"));
  EXPECT_EQ(integer("PRAGMA user_version"), 9);
  // Foreign keys and the case rule of LIKE are settings of the connection and not of the file, so
  // installing has to set them even on a database that already has its tables. SQLite's LIKE
  // ignores ASCII case by default, and the 0 below shows that this was changed.
  EXPECT_EQ(integer("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(integer("SELECT 'a' LIKE 'A'"), 0);
}

TEST(SchemaFileTest, NewFileIsWalWith4096BytePages) {
  std::string path = ::testing::TempDir() + "nuxo_schema_test.db";
  // A file left by an earlier run that was cut short would not be new, and its page size would
  // already be fixed.
  std::remove(path.c_str());
  {
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn);
    auto st = install_storage_schema(*conn);
    ASSERT_TRUE(st) << storage_error_to_text(st.error());
  }
  // The connection that wrote the file is closed by now, so the values below come from what the
  // file itself stores.
  auto conn = Connection::open(path, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(conn);
  auto row = [&](const char* sql) {
    auto stmt = conn->prepare(sql);
    // value_or(false) treats an error and a missing row alike: both fail the check.
    EXPECT_TRUE(stmt && stmt->step().value_or(false)) << sql;
    return stmt ? std::string(stmt->column_text(0)) : std::string();
  };
  EXPECT_EQ(row("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(row("PRAGMA page_size"), "4096");
  EXPECT_EQ(row("PRAGMA user_version"), "9");
  EXPECT_EQ(row("SELECT count(*) FROM label_group"), "1");
  // Assigning an empty connection closes the old one before its files are removed. WAL mode can
  // leave the two side files next to the database.
  conn = Connection();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

TEST_F(SchemaTest, ScriptAndDropScriptRunTwiceChangeNothing) {
  exec(std::string(PG_SCHEMA));
  exec(std::string(GRAPH_SHAPE_TRIGGER_DROP_SQL));
  // The rows go in before the snapshot, so a second run that reset data or sequences would show,
  // not just one that changed the objects.
  exec("INSERT INTO key_dict(name) VALUES ('k'); INSERT INTO node DEFAULT VALUES;");
  auto before = snapshot();
  EXPECT_THAT(texts("SELECT name FROM sqlite_master WHERE name LIKE 'graph_shape_%' AND type = 'trigger'"),
              IsEmpty());
  exec(std::string(PG_SCHEMA));
  exec(std::string(GRAPH_SHAPE_TRIGGER_DROP_SQL));
  // Installing over a database that already has the schema and its version must change nothing
  // either.
  install();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SchemaTest, VersionIsStoredOnlyAfterTheTriggersAreDropped) {
  // A version-0 file with a table of its own that keeps the drop script from
  // removing the control table: the failed install must leave version 0 so
  // that the next open runs it again.
  exec("CREATE TABLE host_table(x INTEGER REFERENCES graph_shape_maintenance_control(id));"
       "INSERT INTO host_table VALUES (1);");
  // While foreign keys are on, SQLite's DROP TABLE first deletes the rows of the table. The row in
  // host_table refers to id 1 of the control table, so that delete, and with it the install,
  // fails.
  auto st = install_storage_schema(conn_);
  ASSERT_FALSE(st);
  EXPECT_THAT(storage_error_to_text(st.error()), ::testing::HasSubstr("FOREIGN KEY"));
  EXPECT_EQ(integer("PRAGMA user_version"), 0);

  exec("DELETE FROM host_table");
  // The second install starts from whatever the failed one left behind and must still finish.
  install();
  EXPECT_EQ(integer("PRAGMA user_version"), 9);
  // The graph_shape_ tables stay; what must be gone is anything else under that prefix, such as a
  // trigger.
  EXPECT_THAT(texts("SELECT name FROM sqlite_master WHERE name LIKE 'graph_shape_%' AND type <> 'table'"),
              IsEmpty());
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name = 'graph_shape_maintenance_control'"), 0);
}

TEST_F(SchemaTest, DictionaryTablesAreAppendOnly) {
  install();
  // The tables need a row each, because row triggers do not fire on an empty table and the
  // statements below would then succeed. The new label group has id 2, as the seeded one took 1.
  exec("INSERT INTO key_dict(name) VALUES ('k');"
       "INSERT INTO label_type(type) VALUES ('L');"
       "INSERT INTO edge_type(type) VALUES ('R');"
       "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"L\"]');"
       "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0);");
  struct Case {
    const char* table;
    const char* column;
  };
  for (const Case& c : {Case{"key_dict", "name"}, Case{"label_type", "type"}, Case{"edge_type", "type"},
                        Case{"label_group", "signature"}, Case{"label_group_member", "ordinal"}}) {
    std::string table = c.table;
    // The column is set to itself, so the refusal covers an update that changes no value as well.
    EXPECT_EQ(failure("UPDATE " + table + " SET " + c.column + " = " + c.column), table + " is immutable");
    EXPECT_EQ(failure("DELETE FROM " + table), table + " is append-only");
  }
  // The seeded group and the added one are both still there after the refused deletes.
  EXPECT_EQ(integer("SELECT count(*) FROM label_group"), 2);
  EXPECT_EQ(integer("SELECT count(*) FROM label_group_member"), 1);
}

TEST_F(SchemaTest, DeletingANodeCascadesToPropertiesAndRelationships) {
  install();
  exec("INSERT INTO key_dict(name) VALUES ('k');"
       "INSERT INTO edge_type(type) VALUES ('R');"
       "INSERT INTO node DEFAULT VALUES; INSERT INTO node DEFAULT VALUES; INSERT INTO node DEFAULT VALUES;"
       "INSERT INTO node_property VALUES (1, 1, 'a'), (2, 1, 'b');"
       "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 2, 1), (3, 1, 1), (2, 3, 1);"
       "INSERT INTO edge_property VALUES (1, 1, 10), (2, 1, 20), (3, 1, 30);");
  // Nodes inserted with default values land in the seeded group 1, the one without labels.
  EXPECT_EQ(integer("SELECT count(*) FROM node WHERE label_group_id = 1"), 3);

  // Node 1 is the source of edge 1 and the target of edge 2, so both go and take their properties
  // 10 and 20 with them. Edge 3 runs from 2 to 3 and stays with its 30.
  exec("DELETE FROM node WHERE id = 1");
  EXPECT_THAT(texts("SELECT node_id || ':' || value FROM node_property"), ElementsAre("2:b"));
  EXPECT_THAT(texts("SELECT id FROM edge"), ElementsAre("3"));
  EXPECT_THAT(texts("SELECT edge_id || ':' || value FROM edge_property"), ElementsAre("3:30"));
  // A key in use cannot go, and the dictionary refuses deletes anyway.
  EXPECT_EQ(failure("DELETE FROM key_dict WHERE id = 1"), "key_dict is append-only");
  // The dictionary has no key 99, so the property is refused.
  EXPECT_THAT(failure("INSERT INTO node_property VALUES (2, 99, 'x')"), ::testing::HasSubstr("FOREIGN KEY"));
}

TEST_F(SchemaTest, IdsAreNeverReused) {
  install();
  // The deleted rows had the highest ids. A plain rowid table would hand out 2 for the node and 1
  // for the edge again; here the next ids are 3 and 2.
  exec("INSERT INTO edge_type(type) VALUES ('R');"
       "INSERT INTO node DEFAULT VALUES; INSERT INTO node DEFAULT VALUES;"
       "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 2, 1);"
       "DELETE FROM edge WHERE id = 1; DELETE FROM node WHERE id = 2;"
       "INSERT INTO node DEFAULT VALUES;"
       "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 1, 1);");
  EXPECT_THAT(texts("SELECT id FROM node ORDER BY id"), ElementsAre("1", "3"));
  EXPECT_THAT(texts("SELECT id FROM edge"), ElementsAre("2"));
  // The seed group takes id 1 through the sequence too: the next group is 2.
  exec("INSERT INTO label_group(signature, labels_json) VALUES ('x', '[]')");
  EXPECT_EQ(integer("SELECT max(id) FROM label_group"), 2);
}

TEST_F(SchemaTest, SectionsAreCutAtTheirMarkers) {
  const std::string_view script = PG_SCHEMA;
  struct Case {
    std::string_view section;
    std::string_view follows;  // the text right after the section
  };
  for (const Case& c : {Case{graph_shape_schema_section(), "CREATE TABLE IF NOT EXISTS nuxo_fulltext_index_catalog"},
                        Case{fulltext_schema_section(), "-- End fulltext schema."},
                        Case{vector_schema_section(), "-- End vector schema."}}) {
    ASSERT_FALSE(c.section.empty());
    // Subtracting the pointers works because the section is a view into the script itself. If a
    // section were ever returned as a copy, this offset would mean nothing.
    auto at = static_cast<std::size_t>(c.section.data() - script.data());
    EXPECT_EQ(script.substr(at + c.section.size(), c.follows.size()), c.follows);
    // A section can be run by itself on an existing database, so it carries neither settings nor
    // the end markers.
    EXPECT_EQ(c.section.find("PRAGMA"), std::string_view::npos);
    EXPECT_EQ(c.section.find("-- End"), std::string_view::npos);
  }
  // The script is the body, one more character and the version statement, with nothing else in
  // between. With the version kept out of the body, the objects can be created without marking the
  // database as complete.
  EXPECT_EQ(storage_schema_body().size() + SCHEMA_VERSION_SQL.size() + 1, PG_SCHEMA.size());
  // The opening PRAGMAs and the objects together are the body, in order.
  EXPECT_EQ(std::string(storage_schema_pragmas()) + std::string(storage_schema_objects()), storage_schema_body());
  EXPECT_TRUE(storage_schema_pragmas().starts_with("\nPRAGMA journal_mode = WAL;"));
  EXPECT_TRUE(storage_schema_objects().starts_with("CREATE TABLE IF NOT EXISTS key_dict"));
  EXPECT_EQ(storage_schema_objects().find("PRAGMA"), std::string_view::npos);
}

TEST_F(SchemaTest, SectionsRestoreWhatAnOlderFileLacks) {
  install();
  exec("DROP TABLE nuxo_fulltext_dirty; DROP TABLE nuxo_fulltext_index_catalog;"
       "DROP TABLE nuxo_vector_embedding_row_cache; DROP TABLE nuxo_vector_dirty;"
       "DROP TABLE nuxo_vector_index_catalog; DROP TABLE graph_shape_edge_property;");
  // The statements say IF NOT EXISTS, so running a whole section brings back the dropped tables
  // and leaves the others as they are.
  exec(std::string(graph_shape_schema_section()));
  // The drop script follows this section just as it follows the full script, so that no
  // graph_shape_ trigger stays behind.
  exec(std::string(GRAPH_SHAPE_TRIGGER_DROP_SQL));
  exec(std::string(fulltext_schema_section()));
  exec(std::string(vector_schema_section()));
  // The count matches the table list of a new database: nineteen tables of the schema and SQLite's
  // own sqlite_sequence.
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 20);
  EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'graph_shape_%' AND type = 'trigger'"), 0);
}

// The row-by-row graph-shape triggers exist only between the script and the
// drop script; their bodies are still checked here so that the script never
// carries SQL that fails when it fires.
TEST_F(SchemaTest, GraphShapeTriggersKeepCountsWhileInstalled) {
  // The body alone is run, not install(), because installing would drop the very triggers under
  // test.
  exec(std::string(storage_schema_body()));
  exec("INSERT INTO key_dict(name) VALUES ('k');"
       "INSERT INTO label_type(type) VALUES ('A');"
       "INSERT INTO edge_type(type) VALUES ('R');"
       "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"A\"]');"
       "INSERT INTO label_group_member VALUES (2, 1, 0);"
       "INSERT INTO node(label_group_id) VALUES (2); INSERT INTO node DEFAULT VALUES;"
       "INSERT INTO node_property VALUES (1, 1, 5), (2, 1, X'10AA');"
       "INSERT INTO edge(from_node, to_node, type_id) VALUES (1, 2, 1);"
       "INSERT INTO edge_property VALUES (1, 1, 'x');");
  // Label id 0 stands for nodes without labels. Node 1 counts under label 1 and node 2 under 0.
  EXPECT_THAT(texts("SELECT label_id || ':' || owner_count FROM graph_shape_node_scope ORDER BY 1"),
              ElementsAre("0:1", "1:1"));
  // For a blob the tag is its first byte in hex, so X'10AA' gives 10. The integer 5 has an empty
  // tag.
  EXPECT_THAT(texts("SELECT label_id || ':' || storage_class || ':' || tag || ':' || present_count "
                    "FROM graph_shape_node_property ORDER BY 1"),
              ElementsAre("0:blob:10:1", "1:integer::1"));
  // The edge of type 1 runs from label 1 to a node without labels, which gives 1:1:0 with a count
  // of 1.
  EXPECT_THAT(texts("SELECT type_id || ':' || source_label_id || ':' || target_label_id || ':' || owner_count "
                    "FROM graph_shape_edge_scope"),
              ElementsAre("1:1:0:1"));
  // Two updates at once: node 1 loses its label, and the property of node 2 turns from a blob into
  // a text.
  exec("UPDATE node SET label_group_id = 1 WHERE id = 1;"
       "UPDATE node_property SET value = 'now text' WHERE node_id = 2;");
  // Both nodes now count under 0, and the row for label 1 is gone rather than left at zero.
  EXPECT_THAT(texts("SELECT label_id || ':' || owner_count FROM graph_shape_node_scope"), ElementsAre("0:2"));
  EXPECT_THAT(texts("SELECT label_id || ':' || storage_class || ':' || present_count "
                    "FROM graph_shape_node_property ORDER BY storage_class"),
              ElementsAre("0:integer:1", "0:text:1"));
  // Relabelling an endpoint also moves the counts of its edges: source label 1 has become 0
  // although the edge row itself was not touched. The edge's property count below moves in the
  // same way.
  EXPECT_THAT(texts("SELECT source_label_id || ':' || target_label_id || ':' || owner_count "
                    "FROM graph_shape_edge_scope"),
              ElementsAre("0:0:1"));
  EXPECT_THAT(texts("SELECT source_label_id || ':' || present_count FROM graph_shape_edge_property"),
              ElementsAre("0:1"));
  // This also removes the edge and the properties through the cascades, so the counts stay right
  // only if the triggers fire for cascaded deletes too.
  exec("DELETE FROM node WHERE id = 2");
  EXPECT_THAT(texts("SELECT label_id || ':' || owner_count FROM graph_shape_node_scope"), ElementsAre("0:1"));
  EXPECT_THAT(texts("SELECT storage_class FROM graph_shape_node_property"), ElementsAre("integer"));
  // A count that falls to zero takes its row with it, so the edge tables are empty and hold no
  // zero rows.
  EXPECT_THAT(texts("SELECT owner_count FROM graph_shape_edge_scope"), IsEmpty());
  EXPECT_THAT(texts("SELECT present_count FROM graph_shape_edge_property"), IsEmpty());
}

}  // namespace
}  // namespace nuxo::core
