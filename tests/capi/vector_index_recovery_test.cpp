// A vector sidecar file is used only once it is whole and names its own
// generation: a killed rebuild is redone, a file of another generation is
// rebuilt, and a reader never writes the file a writer may be writing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "capi/file_storage_test.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sidecar_mapping.h"
#include "core/backends/default/index/vector_sync.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// splitmix64 of i as a point of four coordinates below 2^16.
std::string point(int i) {
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return "[" + std::to_string(z & 0xFFFF) + ", " + std::to_string((z >> 16) & 0xFFFF) + ", " +
         std::to_string((z >> 32) & 0xFFFF) + ", " + std::to_string(z >> 48) + "]";
}

class VectorIndexRecovery : public FileStorageTest {
 protected:
  void TearDown() override {
    core::set_vector_drain_floor(core::kVectorDrainFloor);
    unsetenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES");
    FileStorageTest::TearDown();
  }
  fs::path dir() const { return fs::path(path_ + ".nuxo-vector") / "76"; }
  fs::path file_of(std::int64_t generation) const {
    char token[32];
    std::snprintf(token, sizeof(token), "g%016llx", static_cast<unsigned long long>(generation));
    return dir() / ("index-" + std::string(token) + ".usearch");
  }
  // Nodes 1 to n at point(i), under a euclidean index.
  void load(int n) {
    for (int start = 1; start <= n; start += 500) {
      std::string rows;
      for (int i = start; i < start + 500 && i <= n; ++i)
        rows += (rows.empty() ? "" : ", ") + ("[" + std::to_string(i) + ", " + point(i) + "]");
      ASSERT_EQ(run("UNWIND [" + rows + "] AS p CREATE (:Pt {i: p[0], vec: p[1]})"), "ok");
    }
    ASSERT_EQ(run("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 4, "
                  "`vector.similarity_function`: 'euclidean'}}"),
              "ok");
  }
  std::string state() {
    return sql("SELECT state, generation FROM nuxo_vector_index_catalog WHERE index_name = 'v'");
  }
  // "ok" when the nodes first to last (step `step`) come back first for
  // their own vector, else what came back.
  std::string nearest_of(int first, int last, int step) {
    std::string query, expected;
    for (int i = first; i <= last; i += step) {
      query += std::string(query.empty() ? "" : " UNION ALL ") + "CALL db.index.vector.queryNodes('v', 1, " +
               point(i) + ") YIELD node RETURN node.i AS i";
      expected += (expected.empty() ? "" : "|") + std::to_string(i);
    }
    const std::string found = rows(query.c_str());
    return found == expected ? "ok" : found;
  }
  // Files of the index directory other than generation files.
  std::string other_files() {
    std::string out;
    for (const auto& entry : fs::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".usearch")) out += (out.empty() ? "" : ",") + name;
    }
    return out;
  }
};

// The open rebuilds a lost file; a process killed at any moment of that
// rebuild leaves nothing that a later open accepts half-made: the next open
// redoes the rebuild (or finds it published whole) and removes what the
// killed one left aside.
TEST_F(VectorIndexRecovery, KillingTheOpenDuringARebuildLeavesNoHalfIndex) {
  constexpr int kNodes = 1000;
  constexpr int kRounds = 20;
  load(kNodes);
  nuxo_close(db_);
  db_ = nullptr;
  std::mt19937 rng(73);
  double rebuild_ms = 0;
  int redone = 0;
  for (int round = 0; round <= kRounds; ++round) {
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path().extension() == ".usearch") fs::remove(entry.path());
    }
    const auto started = Clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      nuxo_db* db = nullptr;
      _exit(nuxo_open(path_.c_str(), &db, nullptr) == NUXO_OK ? 0 : 1);
    }
    // Round 0 measures a whole rebuild; the others kill somewhere in it.
    if (round > 0) {
      const auto delay = std::uniform_real_distribution<double>(0.0, rebuild_ms * 1.2)(rng);
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(delay * 1000)));
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (round == 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      rebuild_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
    const std::string before = [&] {
      nuxo_db* peek = nullptr;
      EXPECT_EQ(nuxo_open_existing_readonly(path_.c_str(), &peek, nullptr), NUXO_OK);
      db_ = peek;
      const std::string s = state();
      nuxo_close(peek);
      db_ = nullptr;
      return s;
    }();
    char* err = nullptr;
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, &err), NUXO_OK) << "round " << round << ": " << take_error(err);
    if (state() != before) ++redone;
    EXPECT_EQ(state().substr(0, 7), "ONLINE,") << "round " << round;
    EXPECT_EQ(other_files(), "") << "round " << round;
    EXPECT_EQ(nearest_of(1 + round, kNodes, 97), "ok") << "round " << round;
    nuxo_close(db_);
    db_ = nullptr;
  }
  // Some kills came before the publication, which the next open redid.
  EXPECT_GT(redone, 0);
  ASSERT_EQ(nuxo_open(path_.c_str(), &db_, nullptr), NUXO_OK);
}

// A file holding an older generation under the current generation's name
// (restored or copied over it) misses what came after: the open rebuilds it.
TEST_F(VectorIndexRecovery, AFileOfAnotherGenerationIsRebuiltAtOpen) {
  core::set_vector_drain_floor(0);
  load(20);
  ASSERT_EQ(run("CREATE (:Pt {i: 21, vec: " + point(21) + "})"), "ok");
  ASSERT_EQ(state(), "ONLINE,2");
  fs::copy_file(file_of(1), file_of(2), fs::copy_options::overwrite_existing);
  reopen();
  EXPECT_EQ(state(), "ONLINE,3");
  EXPECT_EQ(nearest_of(1, 21, 1), "ok");
}

// A query that finds the file unusable while another connection holds the
// write lock scores the stored vectors itself: it writes no file (a writer
// may be writing one under the same name) and publishes nothing. The next
// open, with the lock, rebuilds the file.
TEST_F(VectorIndexRecovery, AReaderLeavesTheRebuildToTheWriter) {
  load(300);
  fs::remove(file_of(1));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(nearest_of(1, 300, 13), "ok");
  EXPECT_EQ(rows(("CALL db.index.vector.queryNodes('v', 3, " + point(5) + ") YIELD node RETURN node.i LIMIT 1")
                     .c_str()),
            "5");
  EXPECT_FALSE(fs::exists(dir()) && !fs::is_empty(dir()));
  EXPECT_EQ(state(), "ONLINE,1");
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  reopen();
  EXPECT_EQ(state(), "ONLINE,2");
  EXPECT_TRUE(fs::exists(file_of(2)));
  EXPECT_EQ(nearest_of(2, 300, 11), "ok");
}

// An open that cannot rebuild a lost file fails and leaves the index FAILED
// with the error (written after its transaction is rolled back); an open
// that can rebuild it brings it back ONLINE.
TEST_F(VectorIndexRecovery, AnOpenThatCannotRebuildLeavesTheIndexFailed) {
  load(20);
  nuxo_close(db_);
  db_ = nullptr;
  // A file where the index's directory was: no file can be written in it.
  fs::remove_all(dir());
  std::ofstream(dir()) << "in the way";
  char* err = nullptr;
  ASSERT_NE(nuxo_open(path_.c_str(), &db_, &err), NUXO_OK);
  const std::string error = take_error(err);
  EXPECT_NE(error.find("vector sidecar"), std::string::npos) << error;
  db_ = nullptr;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT state, failure_message FROM nuxo_vector_index_catalog", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "FAILED");
  const unsigned char* message = sqlite3_column_text(stmt, 1);
  EXPECT_TRUE(message != nullptr && error.find(reinterpret_cast<const char*>(message)) != std::string::npos)
      << (message != nullptr ? reinterpret_cast<const char*>(message) : "null") << " / " << error;
  sqlite3_finalize(stmt);
  sqlite3_close(raw);

  fs::remove(dir());
  reopen();
  EXPECT_EQ(state(), "ONLINE,2");
  EXPECT_EQ(nearest_of(1, 20, 1), "ok");
}

// A drain changes the index its thread kept from its own last save only
// while the catalog names that very file: a drain rolled back leaves its
// points nowhere, and a file another connection wrote since (a new
// generation, or the rolled-back generation written again under the same
// name) is loaded, so every committed node is indexed exactly once.
TEST_F(VectorIndexRecovery, ADrainKeepsItsIndexOnlyForTheFileItSaved) {
  core::set_vector_drain_floor(0);
  load(200);
  // Nodes first.. first + n - 1 in one statement (each drains the queue).
  auto create = [&](int first, int n) {
    std::string list;
    for (int i = first; i < first + n; ++i)
      list += (list.empty() ? "" : ", ") + ("[" + std::to_string(i) + ", " + point(i) + "]");
    return "UNWIND [" + list + "] AS p CREATE (:Pt {i: p[0], vec: p[1]})";
  };
  auto on_other_thread = [&](const std::string& write) {
    std::string outcome;
    std::thread([&] {
      nuxo_db* other = nullptr;
      char* err = nullptr;
      outcome = nuxo_open(path_.c_str(), &other, &err) == NUXO_OK && nuxo_run(other, write.c_str(), &err) == NUXO_OK
                    ? "ok"
                    : "error: " + take_error(err);
      nuxo_close(other);
    }).join();
    return outcome;
  };
  // The write with a node that index w cannot take: v drains first (its
  // file is saved), then w fails the statement, which is rolled back.
  ASSERT_EQ(run("CREATE VECTOR INDEX w FOR (n:Bad) ON (n.w) OPTIONS {indexConfig: {`vector.dimensions`: 4}}"), "ok");
  auto rolled_back = [&](const std::string& write, int generation) {
    EXPECT_NE(run(write + " CREATE (:Bad {w: [1, 2, 3]})"), "ok");
    EXPECT_TRUE(fs::exists(file_of(generation))) << "the drain saved its file";
  };
  // The file of `generation` is current and holds a point for each node
  // and no other; the nodes from 190 on come back first for their vector.
  auto indexed = [&](int generation, int last) {
    auto file = core::map_vector_sidecar(file_of(generation).string(), "test");
    if (!file) return "error: " + file.error();
    const std::string points = std::to_string(file->parts().points);
    const std::string nodes = rows("MATCH (n:Pt) RETURN count(n) AS c");
    if (state() != "ONLINE," + std::to_string(generation)) return "state " + state();
    if (points != nodes) return points + " points for " + nodes + " nodes";
    for (int first = 190; first <= last; first += 30) {
      if (std::string found = nearest_of(first, std::min(last, first + 29), 1); found != "ok") return found;
    }
    return std::string("ok");
  };
  // Whether this thread's drain changed the index it kept or loaded the file.
  auto drain = [&](const std::string& write) {
    const std::uint64_t before = core::vector_updates_kept_in_memory();
    const std::string outcome = run(write);
    if (outcome != "ok") return outcome;
    return std::string(core::vector_updates_kept_in_memory() > before ? "kept" : "loaded");
  };
  EXPECT_EQ(drain(create(201, 10)), "loaded");  // 2
  EXPECT_EQ(drain(create(211, 10)), "kept");    // 3
  EXPECT_EQ(indexed(3, 220), "ok");

  rolled_back(create(10'001, 10), 4);
  EXPECT_EQ(drain(create(221, 11)), "loaded");  // 4 again
  EXPECT_EQ(drain(create(232, 10)), "kept");    // 5
  EXPECT_EQ(indexed(5, 241), "ok");

  ASSERT_EQ(on_other_thread(create(242, 12)), "ok");  // 6
  EXPECT_EQ(drain(create(254, 10)), "loaded");        // 7
  EXPECT_EQ(indexed(7, 263), "ok");

  // This thread keeps 8, rolled back; the other connection writes 8 again.
  rolled_back(create(10'101, 10), 8);
  ASSERT_EQ(on_other_thread(create(264, 13)), "ok");  // 8 again
  EXPECT_EQ(drain(create(277, 10)), "loaded");        // 9
  EXPECT_EQ(drain(create(287, 10)), "kept");          // 10
  EXPECT_EQ(indexed(10, 296), "ok");

  // Removed nodes stay in the kept graph; the next drain reads their lists.
  EXPECT_EQ(drain("MATCH (n:Pt) WHERE n.i <= 12 DELETE n"), "kept");  // 11
  EXPECT_EQ(drain(create(297, 10)), "kept");                           // 12
  EXPECT_EQ(indexed(12, 306), "ok");

  // With the cache of opened indexes, which holds the same index: a drain
  // takes it from the cache before changing it, so a query after a
  // rolled-back drain (of removals) loads the file the catalog names.
  setenv("NUXO_VECTOR_INDEX_CACHE_MAX_ENTRIES", "4", 1);
  EXPECT_EQ(drain(create(307, 10)), "kept");  // 13
  EXPECT_EQ(indexed(13, 316), "ok");
  EXPECT_EQ(drain(create(317, 10)), "kept");  // 14
  rolled_back("MATCH (n:Pt) WHERE n.i > 316 DELETE n", 15);
  EXPECT_EQ(indexed(14, 326), "ok");
  EXPECT_EQ(drain(create(327, 10)), "loaded");  // 15 again
  EXPECT_EQ(indexed(15, 336), "ok");
}

// Drains that go on with the index and tables kept from the last one: a
// node whose vector a point holds joins that point, whether the point came
// from the file or from a kept drain, and one that moves away leaves it.
TEST_F(VectorIndexRecovery, KeptDrainsShareThePointsOfEqualVectors) {
  core::set_vector_drain_floor(0);
  load(40);
  auto create = [](int first, int last, int at) {
    std::string list;
    for (int i = first; i <= last; ++i)
      list += (list.empty() ? "" : ", ") + ("[" + std::to_string(i) + ", " + point(i - first + at) + "]");
    return "UNWIND [" + list + "] AS p CREATE (:Pt {i: p[0], vec: p[1]})";
  };
  auto drain = [&](const std::string& write) {
    const std::uint64_t before = core::vector_updates_kept_in_memory();
    const std::string outcome = run(write);
    if (outcome != "ok") return outcome;
    return std::string(core::vector_updates_kept_in_memory() > before ? "kept" : "loaded");
  };
  auto points = [&]() -> std::string {
    const std::string generation = sql("SELECT generation FROM nuxo_vector_index_catalog WHERE index_name = 'v'");
    auto file = core::map_vector_sidecar(file_of(std::stoll(generation)).string(), "test");
    if (!file) return "error: " + file.error();
    return std::to_string(file->parts().points);
  };
  // The nodes that come back first for point(at), nearest first then by i.
  auto holders = [&](int at, int k) {
    return rows(("CALL db.index.vector.queryNodes('v', " + std::to_string(k) + ", " + point(at) +
                 ") YIELD node, score WITH node, score WHERE score = 0 RETURN node.i AS i ORDER BY i")
                    .c_str());
  };
  EXPECT_EQ(drain(create(41, 45, 41)), "loaded");
  EXPECT_EQ(points(), "45");
  // Copies of points of the file and of points the last drain added.
  EXPECT_EQ(drain(create(101, 103, 1)), "kept");
  EXPECT_EQ(drain(create(141, 143, 41)), "kept");
  EXPECT_EQ(points(), "45");
  EXPECT_EQ(holders(2, 3), "2|102");
  EXPECT_EQ(holders(42, 3), "42|142");
  // A shared point's first node moves away (queued: one change is below the
  // share that drains): the point carries on under the other; a copy of the
  // moved node's new vector joins it at the next drain.
  EXPECT_EQ(run("MATCH (n:Pt {i: 42}) SET n.vec = " + point(500)), "ok");
  EXPECT_EQ(drain(create(600, 600, 500)), "kept");
  EXPECT_EQ(points(), "46");
  EXPECT_EQ(holders(42, 3), "142");
  EXPECT_EQ(holders(500, 3), "42|600");
  EXPECT_EQ(rows("MATCH (n:Pt) RETURN count(n) AS c"), "52");
}

// The indexes that drains kept for their next update go when the last
// handle of their database closes, whichever thread kept them; a thread
// whose database was closed under it carries on with another.
TEST_F(VectorIndexRecovery, ClosingTheLastHandleLetsGoOfTheKeptIndexes) {
  core::set_vector_drain_floor(0);
  load(40);
  const std::size_t before = core::vector_indexes_kept_for_updates();
  auto create = [](int first) {
    std::string list;
    for (int i = first; i < first + 5; ++i) list += (list.empty() ? "" : ", ") + point(i);
    return "UNWIND [" + list + "] AS p CREATE (:Pt {vec: p})";
  };
  auto open_and_index = [&](const std::string& path, nuxo_db*& db) {
    char* err = nullptr;
    if (nuxo_open(path.c_str(), &db, &err) != NUXO_OK) return "open: " + take_error(err);
    for (const std::string& script :
         {std::string("CREATE VECTOR INDEX v FOR (n:Pt) ON (n.vec) OPTIONS {indexConfig: {`vector.dimensions`: 4}}"),
          create(100), create(200)}) {
      if (nuxo_run(db, script.c_str(), &err) != NUXO_OK) return script + ": " + take_error(err);
    }
    return std::string("ok");
  };
  ASSERT_EQ(run(create(41)), "ok");
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before + 1);
  // Another handle of the same file comes and goes: the entry stays.
  {
    nuxo_db* second = nullptr;
    ASSERT_EQ(nuxo_open(path_.c_str(), &second, nullptr), NUXO_OK);
    nuxo_close(second);
  }
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before + 1);

  // A thread keeps an index of a second database, whose handle this thread
  // closes while the other waits; that thread then indexes a third one.
  std::promise<nuxo_db*> opened;
  std::promise<void> closed;
  std::string first_outcome, second_outcome;
  std::size_t while_working = 0;
  std::thread worker([&] {
    nuxo_db* db = nullptr;
    first_outcome = open_and_index(dir_.file("second.db"), db);
    opened.set_value(db);
    closed.get_future().wait();
    nuxo_db* third = nullptr;
    second_outcome = open_and_index(dir_.file("third.db"), third);
    while_working = core::vector_indexes_kept_for_updates();
    nuxo_close(third);
  });
  nuxo_db* second = opened.get_future().get();
  EXPECT_EQ(first_outcome, "ok");
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before + 2);
  nuxo_close(second);
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before + 1);
  closed.set_value();
  worker.join();
  EXPECT_EQ(second_outcome, "ok");
  EXPECT_EQ(while_working, before + 2);
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before + 1);

  nuxo_close(db_);
  db_ = nullptr;
  EXPECT_EQ(core::vector_indexes_kept_for_updates(), before);
  reopen();
  EXPECT_EQ(nearest_of(1, 40, 13), "ok");
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
