// Whole scripts through the C functions, from their text to their result
// tables: the housekeeping commands, several statements in one script, the
// errors of bad texts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/storage_fixture.h"
#include "core/database/database.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

std::string take(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

class CapiScripts : public ::testing::Test {
 protected:
  void SetUp() override { db_ = open(std::nullopt); }
  void TearDown() override { nuxo_close(db_); }

  static nuxo_db* open(std::optional<std::string> path) {
    nuxo_db* db = nullptr;
    EXPECT_EQ(nuxo_open(path ? path->c_str() : nullptr, &db, nullptr), NUXO_OK);
    return db;
  }

  // The one table's rows as a JSON document, or "error {status}: {message}".
  static std::string one_table(nuxo_db* db, const char* script) {
    nuxo_table* t = nullptr;
    char* err = nullptr;
    if (int32_t rc = nuxo_exec_one(db, script, &t, &err); rc != NUXO_OK) {
      return "error " + std::to_string(rc) + ": " + take(err);
    }
    uint8_t* ptr = nullptr;
    size_t len = 0;
    EXPECT_EQ(nuxo_table_json_rows_malloc(t, 0, &ptr, &len, nullptr), NUXO_OK);
    std::string doc(reinterpret_cast<const char*>(ptr), len);
    nuxo_free(ptr, len);
    nuxo_table_close(t);
    return doc;
  }

  static std::string run(nuxo_db* db, const char* script) {
    char* err = nullptr;
    if (int32_t rc = nuxo_run(db, script, &err); rc != NUXO_OK) return "error " + std::to_string(rc) + ": " + take(err);
    return "ok";
  }

  nuxo_db* db_ = nullptr;
  nuxo::core::testing::TempDir dir_;
};

TEST_F(CapiScripts, MigrateCurrentAndOlderFiles) {
  const std::string path = dir_.file("migrate.nuxo");
  nuxo_db* db = open(path);
  EXPECT_EQ(one_table(db, "MIGRATE DATABASE"), "[[9,9,\"already_current\",null]]");
  nuxo::core::testing::exec_ok(db->db->connection(), "PRAGMA user_version = 8");
  nuxo_close(db);
  db = open(path);
  EXPECT_EQ(one_table(db, "ANALYZE"),
            "error -4: Nuxo database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to upgrade "
            "to schema version 9 before executing ANALYZE");
  EXPECT_EQ(one_table(db, "MIGRATE DATABASE"),
            "[[8,9,\"migrated\",\"v8_to_v9_semantic_index_catalog_not_null_primary_keys\"]]");
  EXPECT_EQ(one_table(db, "ANALYZE"), "[[\"ANALYZE done\"]]");
  nuxo_close(db);
}

// A write on a file below the current schema is refused before it plans:
// no dictionary row is left behind. Once migrated, the same file takes it.
TEST_F(CapiScripts, CreateWaitsForTheMigration) {
  const std::string path = dir_.file("create.nuxo");
  nuxo_db* db = open(path);
  nuxo::core::testing::exec_ok(db->db->connection(), "PRAGMA user_version = 8");
  nuxo_close(db);
  db = open(path);
  // The write fast paths (MERGE chain, node CREATE, MERGE with SET) are
  // refused the same way.
  for (const char* write : {"CREATE (p:P {v: 9007199254740993 + 0})", "MERGE (n:New {k: 1})",
                            "MERGE (n:New {k: 1}) SET n.x = 1", "CREATE (n:New {k: 1}) SET n.y = 2"}) {
    EXPECT_EQ(run(db, write),
              "error -4: Nuxo database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to upgrade "
              "to schema version 9 before executing write query")
        << write;
  }
  EXPECT_EQ(nuxo::core::testing::query_int(
                db->db->connection(),
                "SELECT (SELECT count(*) FROM label_type) + (SELECT count(*) FROM key_dict) + (SELECT count(*) FROM edge_type)"),
            0);
  EXPECT_EQ(run(db, "MIGRATE DATABASE"), "ok");
  EXPECT_EQ(one_table(db, "CREATE (p:P {v: 9007199254740993 + 0}) RETURN p.v"), "[[9007199254740993]]");
  nuxo_close(db);
}

TEST_F(CapiScripts, MigrateAndVacuumInsideAHostTransaction) {
  nuxo_db* db = open(dir_.file("tx.nuxo"));
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db, &tx, nullptr), NUXO_OK);
  for (const char* script : {"MIGRATE DATABASE", "VACUUM DATABASE"}) {
    nuxo_tx_stream* stream = nullptr;
    ASSERT_EQ(nuxo_tx_exec_start(tx, script, &stream, nullptr), NUXO_OK) << "refused when pulled, not at start";
    nuxo_table* t = nullptr;
    int32_t has = -1;
    char* err = nullptr;
    EXPECT_EQ(nuxo_stream_tx_next_table(stream, &t, &has, &err), NUXO_EERR);
    EXPECT_EQ(take(err), std::string(script) + " cannot run inside an open transaction");
    nuxo_exec_tx_close(stream);
    EXPECT_TRUE(db->db->connection().in_transaction());
  }
  EXPECT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
  EXPECT_FALSE(db->db->connection().in_transaction());
  EXPECT_EQ(one_table(db, "VACUUM DATABASE"), "[[\"VACUUM done\"]]");
  nuxo_close(db);
}

TEST_F(CapiScripts, AnalyzeRunsBeforeItsRow) {
  EXPECT_EQ(nuxo::core::testing::query_int(db_->db->connection(),
                                           "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"),
            0);
  EXPECT_EQ(one_table(db_, "ANALYZE"), "[[\"ANALYZE done\"]]");
  EXPECT_EQ(nuxo::core::testing::query_int(db_->db->connection(),
                                           "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"),
            1);
}

TEST_F(CapiScripts, TwoTablesInOneScript) {
  EXPECT_EQ(one_table(db_, "ANALYZE; MIGRATE DATABASE"),
            "error -4: query produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to stream them");
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db_, "ANALYZE; MIGRATE DATABASE", &stream, nullptr), NUXO_OK);
  std::vector<std::string> columns;
  for (int i = 0; i < 2; ++i) {
    nuxo_table* t = nullptr;
    int32_t has = -1;
    ASSERT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
    ASSERT_EQ(has, 1);
    columns.push_back(std::to_string(nuxo_table_column_count(t)));
    nuxo_table_close(t);
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"1", "4"}));
  nuxo_table* t = reinterpret_cast<nuxo_table*>(&columns);
  int32_t has = -1;
  EXPECT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(t, nullptr);
  nuxo_exec_close(stream);
}

TEST_F(CapiScripts, PragmaRunsAndYieldsNoTable) {
  EXPECT_EQ(run(db_, "PRAGMA user_version = 3"), "ok");
  EXPECT_EQ(nuxo::core::testing::query_int(db_->db->connection(), "PRAGMA user_version"), 3);
  EXPECT_EQ(one_table(db_, "PRAGMA journal_mode"), "error -4: query produced no result tables");
}

// A text the front end refuses fails before anything of the script runs,
// with the front end's own report; so does a statement whose parameters
// cannot be bound, wherever it stands in the script.
TEST_F(CapiScripts, ScriptsFailWholeBeforeAnythingRuns) {
  struct Case {
    const char* script;
    std::string error;
  };
  const Case cases[] = {
      {"PRAGMA cache_size = 77; RETURN (1",
       "Error: Missing group end delimiter\n"
       "  ╭─[:1:32]\n"
       "  │\n"
       "1 │ PRAGMA cache_size = 77; RETURN (1\n"
       "  │                                ┬\n"
       "  │                                ╰── Start delimiter\n"
       "──╯\n"},
      {"PRAGMA cache_size = 77; RETURN $missing AS m", "missing query parameter $missing"},
  };
  const std::int64_t cache_size = nuxo::core::testing::query_int(db_->db->connection(), "PRAGMA cache_size");
  ASSERT_NE(cache_size, 77);
  for (const Case& c : cases) {
    nuxo_stream* stream = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_start(db_, c.script, &stream, &err), NUXO_EERR) << c.script;
    EXPECT_EQ(take(err), c.error) << c.script;
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(nuxo::core::testing::query_int(db_->db->connection(), "PRAGMA cache_size"), cache_size) << c.script;
  }
}

// Each statement is planned when the stream reaches it: the first one's table
// comes back before the second one fails.
TEST_F(CapiScripts, StatementsArePlannedWhenReached) {
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db_, "RETURN 1 AS x; MATCH (n)-->(m) UNWIND [[coalesce(m, n)]] AS x CREATE (:Z) RETURN x", &stream, nullptr), NUXO_OK);
  nuxo_table* t = nullptr;
  int32_t has = -1;
  ASSERT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 1);
  nuxo_table_close(t);
  char* err = nullptr;
  EXPECT_EQ(nuxo_stream_next_table(stream, &t, &has, &err), NUXO_EERR);
  EXPECT_EQ(take(err), "Invalid query: not supported in the reading clauses before a write: a node or relationship "
            "inside a list or map computed before the projection");
  nuxo_exec_close(stream);
}

// A read's table may be read after its statement has ended (exec_one ends it
// before returning; a stream ends its last statement at its next call): the
// transaction clock the table reads is still there, and a later statement
// takes a new instant.
TEST_F(CapiScripts, TablesReadTheClockAfterTheirStatementEnds) {
  EXPECT_EQ(one_table(db_, "RETURN date() IS NOT NULL AS a, datetime() = datetime() AS b"), "[[true,true]]");
  const auto instant = [&] {
    const std::string doc = one_table(db_, "RETURN datetime().epochMillis AS t");
    return doc.size() > 4 ? std::stoll(doc.substr(2, doc.size() - 4)) : -1;
  };
  const long long before = instant();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(instant(), before);

  // The last table of a stream, read after the stream has ended its statement.
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db_, "RETURN 1 AS a; RETURN date() IS NOT NULL AS b", &stream, nullptr), NUXO_OK);
  nuxo_table* t = nullptr;
  int32_t has = -1;
  ASSERT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
  nuxo_table_close(t);
  ASSERT_EQ(nuxo_stream_next_table(stream, &t, &has, nullptr), NUXO_OK);
  nuxo_table* end = nullptr;
  EXPECT_EQ(nuxo_stream_next_table(stream, &end, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 0);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  char* err = nullptr;
  EXPECT_EQ(nuxo_table_json_rows_malloc(t, 0, &ptr, &len, &err), NUXO_OK) << take(err);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), "[[true]]");
  nuxo_free(ptr, len);
  nuxo_table_close(t);
  nuxo_exec_close(stream);
}

}  // namespace
