// Full-text sidecars follow committed writes after the COMMIT: a write that
// committed reports success whatever happens to its sidecar update, what
// could not be applied stays queued, and the next write or open applies it.
// Concurrent writers on one file all succeed and are all found.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capi/file_storage_test.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

class FulltextCatchUp : public FileStorageTest {
 protected:
  void SetUp() override {
    FileStorageTest::SetUp();
    ASSERT_EQ(run("CREATE (:Doc {title: 'hello world'}), (:Doc {title: 'goodbye moon'})"), "ok");
    ASSERT_EQ(run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
  }
  fs::path root() const { return path_ + ".nuxo-fts"; }
  std::string titles(const std::string& query) {
    const std::string call = "CALL db.index.fulltext.queryNodes('ft', '" + query +
                             "') YIELD node RETURN node.title ORDER BY node.title";
    return rows(call.c_str());
  }
  std::string queued() { return sql("SELECT count(*) FROM nuxo_fulltext_dirty"); }
  // SQL straight on the connection: writes no trigger notes, as if the
  // process had stopped between a statement's COMMIT and its sidecar update.
  void exec(const std::string& batch) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_->db->connection().get(), batch.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
  }
};

// The sidecar root replaced by a plain file: no update can be applied. Every
// committed write still succeeds, through nuxo_run and through a host
// transaction's commit, and so does a DROP whose directory cannot go.
TEST_F(FulltextCatchUp, AWriteThatCommittedSucceedsAndLeavesItsUpdateQueued) {
  fs::remove_all(root());
  std::ofstream(root()) << "not a directory";
  struct Case {
    std::string name;
    std::function<std::string()> write;
  };
  const Case cases[] = {
      {"run", [&] { return run("CREATE (:Doc {title: 'hello run'})"); }},
      {"host transaction", [&] {
         nuxo_tx* tx = nullptr;
         char* err = nullptr;
         if (nuxo_tx_begin(db_, &tx, &err) != NUXO_OK) return "error: " + take_error(err);
         if (nuxo_tx_run(tx, "CREATE (:Doc {title: 'hello tx'})", &err) != NUXO_OK) return "error: " + take_error(err);
         if (nuxo_tx_commit(tx, &err) != NUXO_OK) return "error: " + take_error(err);
         return std::string("ok");
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.write(), "ok") << c.name;
  EXPECT_EQ(rows("MATCH (n:Doc) RETURN count(n)"), "4");
  EXPECT_EQ(queued(), "2");

  // Once the root is usable again the next write applies the queue.
  fs::remove(root());
  ASSERT_EQ(run("CREATE (:Other)"), "ok");
  EXPECT_EQ(queued(), "0");
  EXPECT_EQ(titles("hello"), "hello run|hello tx|hello world");

  fs::remove_all(root());
  std::ofstream(root()) << "not a directory";
  EXPECT_EQ(run("DROP INDEX ft"), "ok");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_index_catalog"), "0");
}

// Writes committed before a crash whose sidecar update never ran: the open
// applies them before anything reads the sidecar, and a read-only workload
// sees the stored rows.
TEST_F(FulltextCatchUp, TheOpenAppliesWhatACrashLeftQueued) {
  exec("UPDATE node_property SET value = 'hello mars' WHERE value = 'goodbye moon';"
       "DELETE FROM node WHERE id = 1;"
       "INSERT INTO nuxo_fulltext_dirty(entity_kind, entity_id) VALUES ('NODE', 1), ('NODE', 2);");
  reopen();
  EXPECT_EQ(queued(), "0");
  EXPECT_EQ(titles("hello"), "hello mars");
  EXPECT_EQ(titles("moon"), "");
  EXPECT_EQ(titles("world"), "");
  reopen();
  EXPECT_EQ(titles("mars"), "hello mars");
}

// Handles of their own on one file, writing at the same time through
// nuxo_run and host transactions: a call that succeeds is stored, a row that
// is stored was reported a success, and the indexes find exactly those. The
// only failure a call may meet is SQLite's busy wait running out.
TEST_F(FulltextCatchUp, ConcurrentWritersAreStoredExactlyWhenTheySucceed) {
  ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
            "ok");
  constexpr int kWriters = 3;
  constexpr int kWrites = 8;
  std::vector<std::vector<std::string>> stored_titles(kWriters);  // of the calls that succeeded
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      nuxo_db* db = nullptr;
      char* err = nullptr;
      if (nuxo_open(path_.c_str(), &db, &err) != NUXO_OK) {
        failures[w] = "open: " + take_error(err);
        return;
      }
      for (int i = 0; i < kWrites; ++i) {
        const std::string title = "shared w" + std::to_string(w) + "x" + std::to_string(i);
        const std::string create = "CREATE (:Doc {title: '" + title + "', emb: [" + std::to_string(w + 1) + ", " +
                                   std::to_string(i + 1) + "]})";
        int32_t rc = NUXO_OK;
        if (i % 2 == 0) {
          rc = nuxo_run(db, create.c_str(), &err);
        } else {
          nuxo_tx* tx = nullptr;
          rc = nuxo_tx_begin(db, &tx, &err);
          if (rc == NUXO_OK) rc = nuxo_tx_run(tx, create.c_str(), &err);
          if (rc == NUXO_OK) {
            rc = nuxo_tx_commit(tx, &err);
          } else if (tx != nullptr) {
            nuxo_tx_rollback(tx, nullptr);
          }
        }
        if (rc == NUXO_OK) {
          stored_titles[w].push_back(title);
          continue;
        }
        const std::string message = take_error(err);
        if (message.find("database is locked") == std::string::npos) failures[w] += " " + title + ": " + message;
      }
      nuxo_close(db);
    });
  }
  for (std::thread& t : writers) t.join();
  std::vector<std::string> succeeded;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[w], "") << "writer " << w;
    succeeded.insert(succeeded.end(), stored_titles[w].begin(), stored_titles[w].end());
  }
  std::sort(succeeded.begin(), succeeded.end());
  // An update a busy database kept from its sidecar waits for the next
  // write or open at the latest.
  reopen();
  std::string expected;
  for (const std::string& title : succeeded) expected += (expected.empty() ? "" : "|") + title;
  EXPECT_EQ(rows("MATCH (n:Doc) WHERE n.title STARTS WITH 'shared' RETURN n.title ORDER BY n.title"), expected);
  EXPECT_EQ(queued(), "0");
  EXPECT_EQ(rows("CALL db.index.fulltext.queryNodes('ft', 'shared') YIELD node RETURN node.title "
                 "ORDER BY node.title"),
            expected);
  EXPECT_EQ(rows("CALL db.index.vector.queryNodes('v', 100, [1, 1]) YIELD node RETURN node.title "
                 "ORDER BY node.title"),
            expected);
}

}  // namespace
}  // namespace nuxo::testing::capi
