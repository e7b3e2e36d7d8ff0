// Every handle opened from a database keeps it open: nuxo_close and the
// releases of transactions, savepoints, streams, tables and cursors may come
// in any order, each handle works (or refuses with a message) until it is
// released, and the database closes with the last of them. Run under ASan,
// which reports any use of freed memory and any leak.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "capi/script_results.h"
#include "core/database/temp_dir.h"
#include "nuxo.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

// A call that answers or refuses; a refusal carries a message.
void answered_or_refused(int32_t status, char* err, const std::string& what) {
  if (status < 0) {
    EXPECT_NE(err, nullptr) << what << " refused without a message";
  }
  nuxo_string_free(err);
}

// The handles of one scenario, each with a use and a release.
struct Held {
  std::string name;
  std::function<void()> use;
  std::function<void()> release;
};

// Opens the handles afresh, then releases them in `order` (indexes into what
// `open` returns), using every handle still held after each release.
void release_in_order(const std::function<std::vector<Held>()>& open, const std::vector<std::size_t>& order) {
  std::vector<Held> held = open();
  ASSERT_EQ(held.size(), order.size());
  std::vector<bool> alive(held.size(), true);
  std::string trace;
  for (std::size_t i : order) trace += held[i].name + " ";
  SCOPED_TRACE("release order: " + trace);
  for (std::size_t i : order) {
    held[i].release();
    alive[i] = false;
    for (std::size_t k = 0; k < held.size(); ++k) {
      if (alive[k]) held[k].use();
    }
  }
}

// Every order that releases the database first, and, for each place of the
// database in the order, the others in creation order and in reverse.
std::vector<std::vector<std::size_t>> release_orders(std::size_t count) {
  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::size_t> others(count - 1);
  std::iota(others.begin(), others.end(), 1);
  do {
    std::vector<std::size_t> order{0};
    order.insert(order.end(), others.begin(), others.end());
    orders.push_back(order);
  } while (std::next_permutation(others.begin(), others.end()));
  std::iota(others.begin(), others.end(), 1);
  for (int reversed = 0; reversed < 2; ++reversed) {
    for (std::size_t at = 1; at < count; ++at) {
      std::vector<std::size_t> order = others;
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), 0);
      orders.push_back(order);
    }
    std::reverse(others.begin(), others.end());
  }
  return orders;
}

// A stream of two tables, its first table and a cursor on it.
std::vector<Held> stream_handles() {
  nuxo_db* db = nullptr;
  EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_run(db, "CREATE (:N {v: 1}), (:N {v: 2})", nullptr), NUXO_OK);
  nuxo_stream* stream = nullptr;
  EXPECT_EQ(nuxo_exec_start(db, "MATCH (n:N) RETURN n.v ORDER BY n.v; RETURN 2 AS b", &stream, nullptr), NUXO_OK);
  nuxo_table* table = nullptr;
  int32_t has = 0;
  EXPECT_EQ(nuxo_stream_next_table(stream, &table, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 1);
  nuxo_rows* rows = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(table, &rows, nullptr), NUXO_OK);
  return {
      {"db", [] {}, [db] { nuxo_close(db); }},
      {"stream",
       [stream] {
         nuxo_table* next = nullptr;
         int32_t more = 0;
         char* err = nullptr;
         const int32_t status = nuxo_stream_next_table(stream, &next, &more, &err);
         answered_or_refused(status, err, "nuxo_stream_next_table");
         if (status == NUXO_OK && more == 1) nuxo_table_close(next);
       },
       [stream] { nuxo_exec_close(stream); }},
      {"table",
       [table] {
         uint8_t* json = nullptr;
         size_t len = 0;
         char* err = nullptr;
         const int32_t status = nuxo_table_json_rows_malloc(table, 1, &json, &len, &err);
         answered_or_refused(status, err, "nuxo_table_json_rows_malloc");
         if (status == NUXO_OK) nuxo_free(json, len);
       },
       [table] { nuxo_table_close(table); }},
      {"rows",
       [rows] {
         NuxoResultCell cells[2];
         uint64_t n = 0;
         char* err = nullptr;
         const int32_t status = nuxo_rows_next(rows, cells, 2, &n, &err);
         answered_or_refused(status, err, "nuxo_rows_next");
       },
       [rows] { nuxo_rows_close(rows); }},
  };
}

// A host transaction that wrote, a savepoint in it, a stream inside it, the
// stream's first table and a cursor on that table.
std::vector<Held> transaction_handles() {
  nuxo_db* db = nullptr;
  EXPECT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  nuxo_tx* tx = nullptr;
  EXPECT_EQ(nuxo_tx_begin(db, &tx, nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:T)", nullptr), NUXO_OK);
  nuxo_sp* sp = nullptr;
  EXPECT_EQ(nuxo_tx_savepoint(tx, &sp, nullptr), NUXO_OK);
  nuxo_tx_stream* stream = nullptr;
  EXPECT_EQ(nuxo_tx_exec_start(tx, "MATCH (n:T) RETURN count(n) AS c; RETURN 2 AS b", &stream, nullptr), NUXO_OK);
  nuxo_table* table = nullptr;
  int32_t has = 0;
  EXPECT_EQ(nuxo_stream_tx_next_table(stream, &table, &has, nullptr), NUXO_OK);
  EXPECT_EQ(has, 1);
  nuxo_rows* rows = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(table, &rows, nullptr), NUXO_OK);
  return {
      {"db", [] {}, [db] { nuxo_close(db); }},
      {"tx",
       [tx] {
         char* err = nullptr;
         const int32_t status = nuxo_tx_run(tx, "CREATE (:T)", &err);
         answered_or_refused(status, err, "nuxo_tx_run");
       },
       [tx] {
         char* err = nullptr;
         const int32_t status = nuxo_tx_rollback(tx, &err);
         answered_or_refused(status, err, "nuxo_tx_rollback");
       }},
      {"sp", [] {},
       [sp] {
         char* err = nullptr;
         const int32_t status = nuxo_sp_rollback(sp, &err);
         answered_or_refused(status, err, "nuxo_sp_rollback");
       }},
      {"stream",
       [stream] {
         nuxo_table* next = nullptr;
         int32_t more = 0;
         char* err = nullptr;
         const int32_t status = nuxo_stream_tx_next_table(stream, &next, &more, &err);
         answered_or_refused(status, err, "nuxo_stream_tx_next_table");
         if (status == NUXO_OK && more == 1) nuxo_table_close(next);
       },
       [stream] { nuxo_exec_tx_close(stream); }},
      {"table",
       [table] {
         size_t len = 0;
         char* err = nullptr;
         const int32_t status = nuxo_table_ipc_file_len(table, &len, &err);
         answered_or_refused(status, err, "nuxo_table_ipc_file_len");
       },
       [table] { nuxo_table_close(table); }},
      {"rows",
       [rows] {
         NuxoResultCell cells[2];
         uint64_t n = 0;
         char* err = nullptr;
         const int32_t status = nuxo_rows_next(rows, cells, 2, &n, &err);
         answered_or_refused(status, err, "nuxo_rows_next");
       },
       [rows] { nuxo_rows_close(rows); }},
  };
}

TEST(HandleLifetime, StreamTableAndCursorInAnyOrder) {
  std::vector<std::size_t> order{0, 1, 2, 3};
  do {
    release_in_order(stream_handles, order);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(HandleLifetime, TransactionSavepointStreamTableAndCursorInManyOrders) {
  for (const auto& order : release_orders(6)) release_in_order(transaction_handles, order);
}

// The two orders of the report, with what each handle answers after the
// database's close.
TEST(HandleLifetime, HandlesAnswerAfterTheDatabaseIsClosed) {
  core::testing::TempDir dir;
  const std::string path = dir.file("kept.db");
  nuxo_db* db = nullptr;
  ASSERT_EQ(nuxo_open(path.c_str(), &db, nullptr), NUXO_OK);
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:T)", nullptr), NUXO_OK);
  nuxo_close(db);
  char* err = nullptr;
  EXPECT_EQ(nuxo_tx_run(tx, "CREATE (:T)", &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);

  ASSERT_EQ(nuxo_open(path.c_str(), &db, nullptr), NUXO_OK);
  EXPECT_EQ(json_rows_on(db, "MATCH (n:T) RETURN count(n)"), "[[2]]");
  ASSERT_EQ(nuxo_tx_begin(db, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:T)", nullptr), NUXO_OK);
  nuxo_close(db);
  EXPECT_EQ(nuxo_tx_rollback(tx, &err), NUXO_OK) << take_error(err);

  ASSERT_EQ(nuxo_open(path.c_str(), &db, nullptr), NUXO_OK);
  nuxo_stream* stream = nullptr;
  ASSERT_EQ(nuxo_exec_start(db, "MATCH (n:T) RETURN count(n); RETURN 'second'", &stream, nullptr), NUXO_OK);
  nuxo_table* first = nullptr;
  int32_t has = 0;
  ASSERT_EQ(nuxo_stream_next_table(stream, &first, &has, nullptr), NUXO_OK);
  nuxo_close(db);
  uint8_t* json = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_json_rows_malloc(first, 1, &json, &len, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(json), len), "[[2]]");
  nuxo_free(json, len);
  nuxo_table_close(first);
  nuxo_table* second = nullptr;
  ASSERT_EQ(nuxo_stream_next_table(stream, &second, &has, &err), NUXO_OK) << take_error(err);
  ASSERT_EQ(has, 1);
  nuxo_table_close(second);
  nuxo_exec_close(stream);
}

// Tables and cursors closed on a database leave their records for the next
// ones opened on it: a new table or cursor starts clean in a record freed
// while another handle still reads, and the records kept last go with the
// database's last handle.
TEST(HandleLifetime, ClosedTablesAndCursorsMakeRoomForNewOnes) {
  nuxo_db* db = nullptr;
  ASSERT_EQ(nuxo_open(nullptr, &db, nullptr), NUXO_OK);
  auto table_of = [db](const char* script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    EXPECT_EQ(nuxo_exec_one(db, script, &table, &err), NUXO_OK) << take_error(err);
    return table;
  };
  auto cursor_on = [](nuxo_table* table) {
    nuxo_rows* rows = nullptr;
    EXPECT_EQ(nuxo_table_rows_open(table, &rows, nullptr), NUXO_OK);
    return rows;
  };
  // The rows left, cells "," and rows "|" (texts as they are).
  auto rest = [](nuxo_rows* rows) {
    std::string out;
    NuxoResultCell cells[4];
    uint64_t n = 0;
    while (nuxo_rows_next(rows, cells, 4, &n, nullptr) == 1) {
      if (!out.empty()) out += "|";
      for (uint64_t i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        out += cells[i].kind == NUXO_CELL_TEXT
                   ? std::string(reinterpret_cast<const char*>(cells[i].ptr), cells[i].len)
                   : std::to_string(cells[i].int_value);
      }
    }
    return out;
  };
  auto names = [](nuxo_table* table) {
    std::string out;
    for (size_t i = 0; i < nuxo_table_column_count(table); ++i) {
      const uint8_t* ptr = nullptr;
      size_t len = 0;
      EXPECT_EQ(nuxo_table_column_name(table, i, &ptr, &len), NUXO_OK);
      out += (i > 0 ? "," : "") + std::string(reinterpret_cast<const char*>(ptr), len);
    }
    return out;
  };

  nuxo_table* words = table_of("UNWIND ['a', 'b'] AS w RETURN w, size(w) AS n");
  nuxo_rows* reading = cursor_on(words);
  EXPECT_EQ(rest(reading), "a,1|b,1");
  nuxo_table_close(words);
  nuxo_table* letter = table_of("RETURN 'c' AS only");
  nuxo_rows* unread = cursor_on(letter);
  nuxo_table_close(letter);  // its cursor keeps the rows
  nuxo_table* number = table_of("RETURN 7 AS z");
  EXPECT_EQ(names(number), "z");
  nuxo_rows_close(reading);
  nuxo_rows* again = cursor_on(number);
  EXPECT_EQ(rest(again), "7");
  EXPECT_EQ(rest(unread), "c");
  nuxo_rows_close(unread);
  nuxo_rows_close(again);
  nuxo_close(db);
  EXPECT_EQ(names(number), "z") << "a table answers after its database is closed";
  nuxo_table_close(number);
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::testing::capi
