// Processes of their own on one file with a full-text and a vector index:
// writers and readers at the same time, an open killed while it rebuilds a
// full-text sidecar, and opens while another connection holds the write
// lock. Every child process is bounded by an alarm.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capi/script_results.h"
#include "core/database/temp_dir.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A handle on a file, closed with the object; the open's message when it
// failed.
class Handle {
 public:
  explicit Handle(const std::string& path) {
    char* err = nullptr;
    if (nuxo_open(path.c_str(), &db_, &err) != NUXO_OK) {
      db_ = nullptr;
      error_ = take_error(err);
    }
  }
  ~Handle() { nuxo_close(db_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }
  // "ok", or "error: " and the message.
  std::string run(const std::string& script) {
    char* err = nullptr;
    if (nuxo_run(db_, script.c_str(), &err) != NUXO_OK) return "error: " + take_error(err);
    return "ok";
  }
  // The same through a host transaction.
  std::string run_in_transaction(const std::string& script) {
    nuxo_tx* tx = nullptr;
    char* err = nullptr;
    if (nuxo_tx_begin(db_, &tx, &err) != NUXO_OK) return "error: " + take_error(err);
    if (nuxo_tx_run(tx, script.c_str(), &err) != NUXO_OK) {
      const std::string message = take_error(err);
      nuxo_tx_rollback(tx, nullptr);
      return "error: " + message;
    }
    if (nuxo_tx_commit(tx, &err) != NUXO_OK) return "error: " + take_error(err);
    return "ok";
  }
  std::string rows(const std::string& script) { return rows_on(db_, script.c_str()); }
  // The first cell of an SQL query on the handle's connection.
  std::string sql(const std::string& query) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3* conn = db_->db->connection().get();
    if (sqlite3_prepare_v2(conn, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(conn);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "null";
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  nuxo_db* db_ = nullptr;
  std::string error_;
};

// Runs `body` in a child process that exits with its result, or is ended by
// SIGALRM after `seconds`.
pid_t spawn(const std::function<int()>& body, unsigned seconds = 120) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    const int code = body();
    _exit(code);  // runs no destructors of the parent's objects
  }
  return pid;
}

// The exit code of a child, or 128 and the signal that ended it.
int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "|") + item;
  return out;
}

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The directory of the full-text index "ft" (the hex of its name).
fs::path ft_dir(const std::string& path) { return fs::path(path + ".nuxo-fts") / "6674"; }
fs::path vector_dir(const std::string& path) { return fs::path(path + ".nuxo-vector") / "76"; }

class SidecarProcesses : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }
  core::testing::TempDir dir_;
};

// Writer processes create :Doc nodes through nuxo_run and host transactions,
// some with a property no node had (the n.* index then rebuilds), while
// reader processes search both indexes, count, and open handles anew. No
// read fails, no search answers a node without the searched word; a write
// that succeeded is stored once and one that failed is not; afterwards both
// indexes answer exactly the stored rows.
TEST_F(SidecarProcesses, WritersAndReadersAgreeWithTheStoredRows) {
  constexpr int kWriters = 4;
  constexpr int kReaders = 2;
  constexpr int kWrites = 16;
  const std::string path = file("shared.db");
  {
    Handle setup(path);
    ASSERT_TRUE(setup.ok()) << setup.error();
    ASSERT_EQ(setup.run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.*]"), "ok");
    ASSERT_EQ(setup.run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 3}}"),
              "ok");
    ASSERT_EQ(setup.run("CREATE (:Doc {title: 'common seed', emb: [1, 1, 1]})"), "ok");
  }
  const std::string stop = file("stop");
  std::vector<pid_t> writers, readers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(spawn([&, w] {
      std::ofstream log(file("writer" + std::to_string(w)));
      Handle db(path);
      if (!db.ok()) {
        log << "fail open: " << db.error() << std::endl;
        return 1;
      }
      for (int i = 0; i < kWrites; ++i) {
        const std::string title = std::string(i % 2 == 0 ? "common" : "rare") + " w" + std::to_string(w) + "x" +
                                  std::to_string(i);
        const std::string extra = i % 4 == 3 ? ", p" + std::to_string(w) + "_" + std::to_string(i) + ": 'extra'" : "";
        const std::string create = "CREATE (:Doc {title: '" + title + "'" + extra + ", emb: [" +
                                   std::to_string(w + 2) + ", " + std::to_string(i + 2) + ", " +
                                   std::to_string(w * kWrites + i + 2) + "]})";
        const std::string outcome = i % 3 == 2 ? db.run_in_transaction(create) : db.run(create);
        log << (outcome == "ok" ? "ok " + title : "fail " + title + ": " + outcome) << std::endl;
      }
      return 0;
    }));
  }
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(spawn([&, r] {
      std::ofstream log(file("reader" + std::to_string(r)));
      const auto deadline = Clock::now() + std::chrono::seconds(90);
      int failures = 0;
      // A search that has to take the write lock (to open a build that
      // writers keep changing) waits for it as long as the busy timeout,
      // which writers taking turns on a loaded machine can outlast: the
      // read is asked again, as a host would, until the deadline.
      auto read = [&](Handle& db, const std::string& query) {
        for (;;) {
          std::string answer = db.rows(query);
          if (!answer.starts_with("error: database is busy") || Clock::now() >= deadline) return answer;
          log << "busy: " << query << std::endl;
        }
      };
      for (int round = 0; !fs::exists(stop) && Clock::now() < deadline; ++round) {
        // Opens a handle anew now and then, while the writers hold the lock.
        Handle db(path);
        if (!db.ok()) {
          log << "fail open: " << db.error() << std::endl;
          ++failures;
          continue;
        }
        for (int q = 0; q < 6; ++q) {
          for (const char* word : {"common", "rare"}) {
            const std::string hits = read(db, std::string("CALL db.index.fulltext.queryNodes('ft', '") + word +
                                                  "', {limit: 5}) YIELD node RETURN node.title");
            std::string wrong;
            for (std::size_t at = 0; at <= hits.size();) {
              const std::size_t next = std::min(hits.find('|', at), hits.size());
              const std::string title = hits.substr(at, next - at);
              if (!title.empty() && title.find(word) == std::string::npos) wrong = title;
              at = next + 1;
            }
            if (hits.starts_with("error: ") || !wrong.empty()) {
              log << "fail search " << word << ": " << hits << std::endl;
              ++failures;
            }
          }
          const std::string count = read(db, "MATCH (n:Doc) RETURN count(n)");
          const std::string near =
              read(db, "CALL db.index.vector.queryNodes('v', 5, [1, 1, 1]) YIELD node RETURN count(node)");
          for (const std::string* answer : {&count, &near}) {
            if (answer->starts_with("error: ")) {
              log << "fail read: " << *answer << std::endl;
              ++failures;
            }
          }
        }
      }
      log << "done" << std::endl;
      return failures == 0 ? 0 : 1;
    }));
  }
  for (pid_t pid : writers) EXPECT_EQ(wait_for(pid), 0);
  std::ofstream(stop) << "stop";
  for (pid_t pid : readers) EXPECT_EQ(wait_for(pid), 0);

  std::vector<std::string> succeeded{"common seed"};
  int failed = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (const std::string& line : lines_of(file("writer" + std::to_string(w)))) {
      if (line.starts_with("ok ")) {
        succeeded.push_back(line.substr(3));
        continue;
      }
      ++failed;
      // SQLite's busy wait running out is the one failure a write may meet.
      EXPECT_NE(line.find("database is busy"), std::string::npos) << line;
    }
  }
  int busy_reads = 0;
  for (int r = 0; r < kReaders; ++r) {
    for (const std::string& line : lines_of(file("reader" + std::to_string(r)))) {
      EXPECT_FALSE(line.starts_with("fail")) << "reader " << r << ": " << line;
      busy_reads += line.starts_with("busy") ? 1 : 0;
    }
  }
  RecordProperty("failed_writes", failed);
  RecordProperty("busy_reads", busy_reads);
  std::sort(succeeded.begin(), succeeded.end());

  Handle db(path);
  ASSERT_TRUE(db.ok()) << db.error();
  const std::string expected = joined(succeeded);
  EXPECT_EQ(db.rows("MATCH (n:Doc) RETURN n.title ORDER BY n.title"), expected);
  EXPECT_EQ(db.rows("CALL db.index.fulltext.queryNodes('ft', 'common rare', {limit: 1000}) YIELD node "
                    "RETURN node.title ORDER BY node.title"),
            expected);
  EXPECT_EQ(db.rows("CALL db.index.vector.queryNodes('v', 1000, [1, 1, 1]) YIELD node RETURN node.title "
                    "ORDER BY node.title"),
            expected);
  // Each document holds its own words.
  for (const std::string& title : succeeded) {
    const std::string word = title.substr(title.find(' ') + 1);
    EXPECT_EQ(db.rows("CALL db.index.fulltext.queryNodes('ft', '" + word + "') YIELD node RETURN node.title"), title);
  }
  EXPECT_EQ(db.sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0");
  EXPECT_EQ(db.sql("SELECT group_concat(state) FROM (SELECT state FROM nuxo_fulltext_index_catalog UNION ALL "
                   "SELECT state FROM nuxo_vector_index_catalog)"),
            "ONLINE,ONLINE");
}

// An open rebuilds a full-text sidecar that is missing, committing part of
// the documents on the way (every NUXO_TEST_KILL_FLUSH documents); its
// process is killed at points spread over the rebuild. The next open finds
// every document, whatever the point.
TEST_F(SidecarProcesses, AnOpenKilledWhileItRebuildsLeavesNoPartOfTheBuildInUse) {
  const int docs = env_int("NUXO_TEST_KILL_DOCS", 400);
  const int rounds = env_int("NUXO_TEST_KILL_ROUNDS", 6);
  const std::string flush = std::to_string(env_int("NUXO_TEST_KILL_FLUSH", 50));
  const std::string path = file("killed.db");
  {
    Handle setup(path);
    ASSERT_TRUE(setup.ok()) << setup.error();
    ASSERT_EQ(setup.run("UNWIND range(1, " + std::to_string(docs) +
                        ") AS i CREATE (:Doc {title: 'common item' + toString(i)})"),
              "ok");
    ASSERT_EQ(setup.run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
  }
  const auto rebuilding_open = [&] {
    setenv("XAPIAN_FLUSH_THRESHOLD", flush.c_str(), 1);
    Handle db(path);
    return db.ok() ? 0 : 1;
  };
  const std::string all = "CALL db.index.fulltext.queryNodes('ft', 'common', {limit: 1000000}) YIELD node "
                          "RETURN count(node)";
  // How long a whole rebuilding open takes.
  fs::remove_all(ft_dir(path));
  const auto t0 = Clock::now();
  ASSERT_EQ(wait_for(spawn(rebuilding_open)), 0);
  const auto whole = Clock::now() - t0;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(ft_dir(path));
    const pid_t pid = spawn(rebuilding_open);
    std::this_thread::sleep_for(whole * (round + 1) / (rounds + 1));
    kill(pid, SIGKILL);
    wait_for(pid);
    Handle db(path);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(db.rows(all), std::to_string(docs)) << "round " << round;
  }
}

// An open while another connection holds the write lock succeeds at once,
// whatever the sidecars need; the work that needs the lock is done by the
// next write, and a read while the lock is held answers from the sidecar as
// it is. The cases: sidecars up to date, a write committed before a crash
// with its full-text update still queued, a full-text sidecar removed, one
// of the earlier layout (the index in its directory itself), a vector file
// removed.
TEST_F(SidecarProcesses, AnOpenNeedsNoWriteLock) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, Handle& db)> prepare;
    const char* word;        // searched in the full-text index
    const char* while_held;  // the answer while the lock is held; null: not asked
    const char* after;       // and after the next write
  };
  const auto to_earlier_layout = [](const std::string& path, Handle&) {
    const fs::path dir = ft_dir(path);
    std::ifstream in(dir / "current");
    std::string build;
    if (!(in >> build)) return;  // already of that layout
    const fs::path built = dir / ("g" + build);
    for (const auto& entry : fs::directory_iterator(built)) fs::rename(entry.path(), dir / entry.path().filename());
    fs::remove(built);
    fs::remove(dir / "current");
  };
  const Case cases[] = {
      {"up to date", [](const std::string&, Handle&) {}, "hello", "hello moon|hello world", "hello moon|hello world"},
      {"queued update",
       [](const std::string&, Handle& db) {
         EXPECT_EQ(db.sql("UPDATE node_property SET value = 'hello mars' WHERE value = 'hello moon' RETURNING 'ok'"),
                   "ok");
         EXPECT_EQ(db.sql("INSERT INTO nuxo_fulltext_dirty(entity_kind, entity_id) SELECT 'NODE', node_id "
                          "FROM node_property WHERE value = 'hello mars' RETURNING 'ok'"),
                   "ok");
       },
       "mars", "", "hello mars"},
      {"full-text sidecar removed", [](const std::string& path, Handle&) { fs::remove_all(ft_dir(path)); }, "hello",
       nullptr, "hello moon|hello world"},
      {"full-text sidecar of the earlier layout", to_earlier_layout, "hello", "hello moon|hello world",
       "hello moon|hello world"},
      {"vector file removed",
       [](const std::string& path, Handle&) {
         for (const auto& entry : fs::directory_iterator(vector_dir(path))) fs::remove_all(entry.path());
       },
       "hello", "hello moon|hello world", "hello moon|hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string(c.name) + ".db");
    {
      Handle setup(path);
      ASSERT_TRUE(setup.ok()) << setup.error();
      ASSERT_EQ(setup.run("CREATE (:Doc {title: 'hello world', emb: [1, 0]}), (:Doc {title: 'hello moon', emb: [0, 1]})"),
                "ok");
      ASSERT_EQ(setup.run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
      ASSERT_EQ(setup.run("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.emb) OPTIONS {indexConfig: {`vector.dimensions`: 2}}"),
                "ok");
      c.prepare(path, setup);
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto t0 = Clock::now();
    auto db = std::make_unique<Handle>(path);
    const auto waited = Clock::now() - t0;
    EXPECT_TRUE(db->ok()) << db->error();
    EXPECT_LT(waited, std::chrono::seconds(2));
    const std::string search = std::string("CALL db.index.fulltext.queryNodes('ft', '") + c.word +
                               "') YIELD node RETURN node.title ORDER BY node.title";
    if (db->ok() && c.while_held != nullptr) {
      EXPECT_EQ(db->rows(search), c.while_held);
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    if (!db->ok()) db = std::make_unique<Handle>(path);
    ASSERT_TRUE(db->ok()) << db->error();

    // The next write does what the open left, before anything reads.
    EXPECT_EQ(db->run("CREATE (:Other)"), "ok");
    EXPECT_TRUE(fs::exists(ft_dir(path) / "current"));
    EXPECT_FALSE(fs::exists(ft_dir(path) / "iamglass"));
    EXPECT_FALSE(fs::is_empty(vector_dir(path)));
    EXPECT_EQ(db->sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0");
    EXPECT_FALSE(fs::exists(fs::path(path + ".nuxo-fts") / ".nuxo-work-pending"));
    EXPECT_FALSE(fs::exists(fs::path(path + ".nuxo-vector") / ".nuxo-work-pending"));
    EXPECT_EQ(db->rows(search), c.after);
    EXPECT_EQ(db->rows("CALL db.index.vector.queryNodes('v', 10, [1, 0]) YIELD node RETURN count(node)"), "2");
    EXPECT_EQ(db->sql("SELECT group_concat(state) FROM (SELECT state FROM nuxo_fulltext_index_catalog UNION ALL "
                      "SELECT state FROM nuxo_vector_index_catalog)"),
              "ONLINE,ONLINE");
  }
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
