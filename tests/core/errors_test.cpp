// Display texts of the engine's two error types: the exact text a host reads.
#include "core/errors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Whole texts are compared, so prefixes and their spacing count. An empty message still leaves
// "Invalid query: " with its trailing space.
TEST(ErrorsTest, QueryErrorTexts) {
  struct Case {
    QueryError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {QueryError::invalid_query("unknown label"), "Invalid query: unknown label"},
      {QueryError::io_error("disk full"), "I/O error: disk full"},
      {internal_error("lost plan"), "Internal error: lost plan"},
      // The front end's rendered report passes through without a prefix.
      {QueryError::parse_error("Error: unexpected token\n  at 1:5"), "Error: unexpected token\n  at 1:5"},
      {QueryError::invalid_query(""), "Invalid query: "},
      {not_built_yet("UNION"), "not built yet: UNION"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_error_to_text(c.error), c.text);
}

// E::sqlite takes the primary code, the extended code and SQLite's message. Busy and read-only
// primaries replace the message with a fixed text, also when the extended code is
// SQLITE_BUSY_SNAPSHOT. The plain SQLITE_ERROR case shows its message as it is. Where the
// constraint case has no message, the extended code and sqlite3_errstr fill in:
// SQLITE_CONSTRAINT_FUNCTION is 19 + 4 * 256 = 1043.
TEST(ErrorsTest, StorageErrorTexts) {
  using E = StorageError;
  struct Case {
    StorageError error;
    std::string text;
  };
  // In the double-braced rows the inner braces build one alternative and the outer ones the
  // StorageError around it. The value -9000000000 does not fit 32 bits, so its row also shows that
  // the number is not narrowed on the way to the text.
  const std::vector<Case> cases = {
      {E::sqlite(SQLITE_ERROR, SQLITE_ERROR, "no such table: nodes"), "no such table: nodes"},
      {E::sqlite(SQLITE_BUSY, SQLITE_BUSY, "database is locked"), "database is busy: another connection holds the write lock"},
      {E::sqlite(SQLITE_BUSY, SQLITE_BUSY_SNAPSHOT, ""), "database is busy: another connection holds the write lock"},
      {E::sqlite(SQLITE_READONLY, SQLITE_READONLY, "attempt to write a readonly database"),
       "database handle is read-only: it cannot write"},
      {E::sqlite(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FUNCTION, ""),
       std::string("Error code 1043: ") + sqlite3_errstr(SQLITE_CONSTRAINT_FUNCTION)},
      {E::engine("schema version 12 is newer"), "schema version 12 is newer"},
      {{E::NoRows{}}, "Query returned no rows"},
      {{E::MoreThanOneRow{}}, "Query returned more than one row"},
      {{E::ExecuteReturnedResults{}}, "Execute returned results - did you mean to call query?"},
      {{E::InvalidColumnIndex{7}}, "Invalid column index: 7"},
      {{E::InvalidColumnName{"age"}}, "Invalid column name: age"},
      {{E::InvalidColumnType{2, "name", "Integer"}}, "Invalid column type Integer at index: 2, name: name"},
      {{E::ConversionFailure{3, "Text", "invalid UTF-8"}}, "Conversion error from type Text at index: 3, invalid UTF-8"},
      {{E::IntegerOutOfRange{1, -9000000000}}, "Integer -9000000000 out of range at index 1"},
      {{E::ParameterCount{1, 2}}, "Wrong number of parameters passed to query. Got 1, needed 2"},
      {{E::MultipleStatements{}}, "Multiple statements provided"},
      {{E::InvalidPath{"/no/such"}}, "Invalid path: /no/such"},
      {{E::ChangedRows{3}}, "Query changed 3 rows"},
      {{E::SingleThreaded{}}, "SQLite was compiled or configured for single-threaded use only"},
  };
  for (const auto& c : cases) EXPECT_EQ(storage_error_to_text(c.error), c.text);
}

// The inner wrap adds "database error: " and the outer one is the "Internal error: " of the
// Internal kind. SQLite's errors and the engine's own take the same path.
TEST(ErrorsTest, StorageFailureDuringPlanningIsWrappedTwice) {
  auto e = query_error_from_storage(StorageError::sqlite(SQLITE_ERROR, SQLITE_ERROR, "no such column: x"));
  EXPECT_EQ(e.kind, QueryError::Kind::Internal);
  EXPECT_EQ(query_error_to_text(e), "Internal error: database error: no such column: x");
  auto engine = query_error_from_storage(StorageError::engine("bad sidecar"));
  EXPECT_EQ(query_error_to_text(engine), "Internal error: database error: bad sidecar");
}

// A host retries a busy database and needs a writable handle for writes: both
// keep their own text when they happen while a statement is planned.
TEST(ErrorsTest, BusyAndReadOnlyStayBareDuringPlanning) {
  auto busy = query_error_from_storage(StorageError::sqlite(SQLITE_BUSY, SQLITE_BUSY, "database is locked"));
  // Busy instead of Internal, and the text carries neither of the two prefixes from the test
  // above. SQLite's own "database is locked" is replaced just as in storage_error_to_text.
  EXPECT_EQ(busy.kind, QueryError::Kind::Busy);
  EXPECT_EQ(query_error_to_text(busy), "database is busy: another connection holds the write lock");
  auto read_only = query_error_from_storage(StorageError::sqlite(SQLITE_READONLY, SQLITE_READONLY, "attempt to write"));
  // A separate kind from Busy, so a host can tell the case where a retry may help from the one
  // where it needs another handle.
  EXPECT_EQ(read_only.kind, QueryError::Kind::ReadOnly);
  EXPECT_EQ(query_error_to_text(read_only), "database handle is read-only: it cannot write");
}

}  // namespace
}  // namespace nuxo::core
