// One call at a time per database handle: calls that meet another call in
// progress are refused with NUXO_ESTATE, closes wait for the call to return
// without blocking, and a host callback's calls back into the handle are
// refused while its own outer call goes on.

#include "capi/handle_borrow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/script_results.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

using nuxo::capi::HandleBorrow;

constexpr const char* kInUse = "database handle is in use by another call";

struct Outcome {
  int32_t status;
  std::string message;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.status << " \"" << o.message << "\""; }

// The status and message of `call(&err)`; no message for a status of 0 or 1.
template <class Call>
Outcome outcome(Call&& call) {
  char* err = nullptr;
  const int32_t status = call(&err);
  if (status >= 0) return {status, ""};
  return {status, take_error(err)};
}

void count_close(void* counter) { ++*static_cast<int*>(counter); }

TEST(HandleBorrow, AClosePendingOnABorrowRunsWhenTheBorrowEnds) {
  HandleBorrow borrow;
  int closed = 0;
  borrow.close_when_free(count_close, &closed);
  EXPECT_EQ(closed, 1) << "a free handle closes at once";

  ASSERT_TRUE(borrow.try_acquire());
  EXPECT_FALSE(borrow.try_acquire()) << "one call at a time";
  borrow.close_when_free(count_close, &closed);
  borrow.close_when_free(count_close, &closed);
  EXPECT_EQ(closed, 1) << "closes wait for the call";
  borrow.release();
  EXPECT_EQ(closed, 3);
  ASSERT_TRUE(borrow.try_acquire()) << "free again";
  borrow.release();
  EXPECT_EQ(closed, 3);
}

// Every outcome a call may have when two threads share a handle: success, or
// a refusal naming the borrow, or one of the runtime's refusals of a
// statement under another reader's open table (the host's interleaving, not a
// race). Nothing else may come back.
bool expected_refusal(const Outcome& o) {
  if (o.status == NUXO_ESTATE) return o.message == kInUse;
  return o.status == NUXO_EERR && (o.message.starts_with("a statement cannot start while") ||
                                   o.message.starts_with("row cursor is no longer valid"));
}

// Two threads on one in-memory handle, each writing, reading tables through
// cursors and streams. Calls are retried while refused; at the end every
// write that succeeded is stored exactly once.
TEST(HandleBorrow, TwoThreadsOnOneHandleNeverInterleaveInsideACall) {
  nuxo_db* db = nullptr;
  ASSERT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  constexpr int kRounds = 60;
  std::atomic<int> in_use_refusals{0};
  std::atomic<bool> start{false};

  auto worker = [&](int id, std::vector<std::string>& faults, int& written) {
    // Runs `call` until it is not refused for the borrow; false (and the
    // fault noted) for an outcome no interleaving may give.
    auto call = [&](const char* what, auto&& f) {
      while (true) {
        const Outcome o = outcome(f);
        if (o.status >= 0) return true;
        if (!expected_refusal(o)) {
          faults.push_back(std::string(what) + ": " + std::to_string(o.status) + " " + o.message);
          return false;
        }
        if (o.status == NUXO_ESTATE) ++in_use_refusals;
        std::this_thread::yield();
      }
    };
    while (!start.load()) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      const std::string create = "CREATE (:T {w: " + std::to_string(id) + ", i: " + std::to_string(i) + "})";
      if (call("run", [&](char** err) { return nuxo_run(db, create.c_str(), err); })) ++written;

      nuxo_table* table = nullptr;
      if (call("exec_one", [&](char** err) {
            return nuxo_exec_one(db, "MATCH (n:T) RETURN n.w AS w ORDER BY n.i LIMIT 3", &table, err);
          })) {
        nuxo_rows* rows = nullptr;
        if (call("rows_open", [&](char** err) { return nuxo_table_rows_open(table, &rows, err); })) {
          NuxoResultCell cells[4];
          uint64_t n = 0;
          int32_t rc = 1;
          while (rc == 1) {
            const Outcome o = outcome([&](char** err) { return nuxo_rows_next(rows, cells, 4, &n, err); });
            rc = o.status;
            if (rc == NUXO_ESTATE && o.message == kInUse) {
              ++in_use_refusals;
              rc = 1;
              std::this_thread::yield();
            } else if (rc < 0) {
              faults.push_back("rows_next: " + o.message);
            }
          }
          nuxo_rows_close(rows);
        }
        nuxo_table_close(table);
      }

      nuxo_stream* stream = nullptr;
      if (call("exec_start", [&](char** err) { return nuxo_exec_start(db, "RETURN 1 AS a; RETURN 2 AS b", &stream, err); })) {
        for (int t = 0; t < 2; ++t) {
          nuxo_table* next = nullptr;
          int32_t has = 0;
          if (call("next_table", [&](char** err) { return nuxo_stream_next_table(stream, &next, &has, err); })) {
            EXPECT_EQ(has, 1);
            nuxo_table_close(next);
          }
        }
        nuxo_exec_close(stream);
      }
      int32_t version = 0;
      call("schema_version", [&](char** err) { return nuxo_schema_version(db, &version, err); });
    }
  };

  std::vector<std::string> faults[2];
  int written[2] = {0, 0};
  std::thread a(worker, 0, std::ref(faults[0]), std::ref(written[0]));
  std::thread b(worker, 1, std::ref(faults[1]), std::ref(written[1]));
  start = true;
  a.join();
  b.join();
  for (const auto& list : faults) {
    for (const auto& fault : list) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(written[0] + written[1], 2 * kRounds);
  EXPECT_EQ(json_rows_on(db, "MATCH (n:T) RETURN n.w AS w, count(*) AS c, count(DISTINCT n.i) AS d ORDER BY w"),
            "[[0,60,60],[1,60,60]]");
  RecordProperty("in_use_refusals", in_use_refusals.load());
  nuxo_close(db);
}

// A 2-dimensional embedder that, on its first query, runs `inside` (the
// calls a host might make from its callback) before it answers.
struct CallbackHost {
  std::function<void()> inside;
  int calls = 0;

  static int32_t call(void* user, const NuxoEmbedderInput*, uint64_t count, uint64_t dims, float* out, uint8_t*,
                      uint64_t) {
    auto& self = *static_cast<CallbackHost*>(user);
    ++self.calls;
    for (uint64_t i = 0; i < count * dims; ++i) out[i] = 1.0f;
    if (self.inside) std::exchange(self.inside, nullptr)();
    return 0;
  }
};

NuxoTextView view(const char* text) { return NuxoTextView{reinterpret_cast<const uint8_t*>(text), std::strlen(text)}; }

class HandleBorrowCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path.c_str(), &db_, nullptr), NUXO_OK);
    ASSERT_EQ(nuxo_register_vector_embedder(db_, view("enc"), &CallbackHost::call, &host_, nullptr, nullptr),
              NUXO_OK);
    char* err = nullptr;
    ASSERT_EQ(nuxo_run(db_,
                       "CREATE (:Doc {text: 'a'}); CREATE VECTOR INDEX e FOR (n:Doc) ON (n.text) OPTIONS "
                       "{indexConfig: {`vector.dimensions`: 2, `vector.similarity_function`: 'euclidean', "
                       "embedder: 'enc'}}",
                       &err),
              NUXO_OK)
        << take_error(err);
    host_.calls = 0;
  }
  void TearDown() override { nuxo_close(db_); }

  static constexpr const char* kQuery =
      "CALL db.index.vector.queryNodes('e', 1, 'a') YIELD node RETURN node.text AS text";

  core::testing::TempDir dir_;
  CallbackHost host_;
  nuxo_db* db_ = nullptr;
};

// The outer call runs to its end; the callback's own calls back into the
// handle, and another thread's calls meanwhile, are refused.
TEST_F(HandleBorrowCallbacks, CallsDuringACallbackAreRefusedAndTheOuterCallAnswers) {
  std::vector<Outcome> nested;
  host_.inside = [&] {
    nested.push_back(outcome([&](char** err) { return nuxo_run(db_, "CREATE (:Nested)", err); }));
    nuxo_table* table = nullptr;
    nested.push_back(outcome([&](char** err) { return nuxo_exec_one(db_, "RETURN 1", &table, err); }));
    int32_t version = 0;
    nested.push_back(outcome([&](char** err) { return nuxo_schema_version(db_, &version, err); }));
    std::thread other(
        [&] { nested.push_back(outcome([&](char** err) { return nuxo_run(db_, "CREATE (:Other)", err); })); });
    other.join();
  };
  EXPECT_EQ(json_rows_on(db_, kQuery), R"([["a"]])");
  EXPECT_EQ(host_.calls, 1);
  const Outcome refused{NUXO_ESTATE, kInUse};
  EXPECT_EQ(nested, (std::vector<Outcome>{refused, refused, refused, refused}));
  EXPECT_EQ(json_rows_on(db_, "MATCH (n) WHERE n:Nested OR n:Other RETURN count(n)"), "[[0]]");
}

// Closes that meet a call in progress (from its callback, or from another
// thread) neither block nor free what the call is using: they take effect
// as the call returns. A consuming call refused the same way still consumes
// its handle.
TEST_F(HandleBorrowCallbacks, ClosesDuringACallTakeEffectWhenItReturns) {
  nuxo_table* earlier = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, "RETURN 1 AS x", &earlier, nullptr), NUXO_OK);
  host_.inside = [&] {
    nuxo_table_close(earlier);
    std::thread other([&] { nuxo_close(db_); });
    other.join();
  };
  EXPECT_EQ(nuxo_run(db_, kQuery, nullptr), NUXO_OK);
  EXPECT_EQ(host_.calls, 1);
  db_ = nullptr;  // closed as the call returned
}

TEST_F(HandleBorrowCallbacks, ARefusedCommitStillConsumesItsTransaction) {
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  // (No write before the query: a vector index does not answer inside a
  // transaction that wrote.)
  std::vector<Outcome> ends;
  host_.inside = [&] { ends.push_back(outcome([&](char** err) { return nuxo_tx_commit(tx, err); })); };
  nuxo_tx_stream* stream = nullptr;
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_exec_start(tx, kQuery, &stream, &err), NUXO_OK) << take_error(err);
  nuxo_table* answer = nullptr;
  int32_t has = 0;
  EXPECT_EQ(nuxo_stream_tx_next_table(stream, &answer, &has, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(has, 1);
  nuxo_table_close(answer);
  nuxo_exec_tx_close(stream);
  EXPECT_EQ(ends, (std::vector<Outcome>{{NUXO_ESTATE, kInUse}}));
  // The transaction was closed once free: the handle takes a new one.
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
