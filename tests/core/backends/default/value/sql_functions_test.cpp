/*
 * Covers how functions are installed on a SQLite connection and how the shared callbacks carry
 * arguments into C++ bodies and bring results or errors back. The first tests query and use the
 * installed table. FrameTest then registers small bodies of its own on the same connection, so
 * argument passing, accumulator handling and error codes can be observed without the logic of a
 * real value function. Errors are read from the failed statement, as a caller of SQLite would see
 * them.
 */
#include "core/backends/default/value/sql_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/value/function_frame.h"
#include "sql_function_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::eval_sql;
using testing::SqlFunctionTest;
using testing::SqlOutcome;
using types::SqlValue;

TEST_F(SqlFunctionTest, EveryTableRowIsInstalledWithItsArgumentCountKindAndFlags) {
  for (const FunctionSpec& entry : sql_function_table()) {
    // Name and argument count together pick the row, since SQLite keeps functions of one name but
    // different counts apart.
    const std::string sql = "SELECT type, flags FROM pragma_function_list WHERE name = '" +
                            std::string(entry.name) + "' AND narg = " + std::to_string(entry.n_args);
    SqlOutcome type = eval_sql(conn_.get(), sql);
    // A function that wasn't installed gives no row, which eval_sql reports as not ok.
    ASSERT_TRUE(type.ok) << entry.name << " " << entry.n_args << ": " << type.message;
    EXPECT_EQ(type.value, SqlValue(std::string(entry.aggregate != nullptr ? "a" : "s"))) << entry.name;
    // SQLite reports further flag bits of its own, so the mask keeps just the two under test. A
    // flag that is set without being in the table fails as well as one that is missing.
    const std::string flags_sql = "SELECT flags & " + std::to_string(kDeterministicInnocuous) +
                                  " FROM pragma_function_list WHERE name = '" + std::string(entry.name) +
                                  "' AND narg = " + std::to_string(entry.n_args);
    EXPECT_EQ(eval_sql(conn_.get(), flags_sql).value, SqlValue(std::int64_t{entry.flags})) << entry.name;
  }
}

TEST_F(SqlFunctionTest, WrongArgumentCountIsRefusedWhenPrepared) {
  // SQLite finds no overload taking one argument and refuses the statement before a function body
  // runs.
  SqlOutcome out = eval("nuxo_cypher_eq(1)");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "wrong number of arguments to function nuxo_cypher_eq()");
}

TEST_F(SqlFunctionTest, DeterministicFunctionsServeInExpressionIndexesAndPartialIndexes) {
  // SQLite rejects non-deterministic functions in index expressions and in the WHERE clause of a
  // partial index, so losing the flag would make this script fail.
  ASSERT_TRUE(conn_.exec("CREATE TABLE t(a, b);"
                         "CREATE INDEX t_eq ON t(nuxo_cypher_eq(a, b));"
                         "CREATE INDEX t_part ON t(a) WHERE nuxo_cypher_lt(a, b) = 1;"
                         "INSERT INTO t VALUES (1, 1.0), (2, 3);")
                  .ok());
  // Of the two rows, (1, 1.0) isn't less and (2, 3) is, hence 1.
  EXPECT_EQ(value_of("count(*) FROM t WHERE nuxo_cypher_lt(a, b) = 1"), SqlValue(std::int64_t{1}));
}

// Bodies registered only for these tests, to exercise the frame itself.
FunctionResult describe_argument(SqlArgs args, int param) {
  // Indexed by the number of the storage class, so the order here must match the order of that
  // enum.
  static constexpr const char* kClasses[] = {"null", "integer", "real", "text", "blob"};
  std::string out = kClasses[static_cast<int>(args[0].storage_class())];
  if (const auto* b = std::get_if<std::span<const std::uint8_t>>(&args[0])) out += ":" + std::to_string(b->size());
  if (const auto* t = std::get_if<std::string_view>(&args[0])) out += ":" + std::string(*t);
  // Builds class, then size or text if there is one, then bound parameter and argument count:
  // probe('12') gives "text:12/7/1".
  return SqlValue(out + "/" + std::to_string(param) + "/" + std::to_string(args.size()));
}
FunctionResult empty_blob(SqlArgs, int) { return SqlValue(std::vector<std::uint8_t>{}); }
FunctionResult failing(SqlArgs args, int) {
  // The argument count picks the kind of error: one argument gives a plain function error, more
  // give an error with its own SQLite code.
  if (args.size() == 1) return Err(function_error("TypeError: fixed message"));
  return Err(sqlite_function_error(SQLITE_BUSY, "busy inside"));
}

struct CountAcc {
  std::int64_t rows = 0;
  std::vector<std::string> held;  // heap memory the frame must release
};
// A text is copied into the accumulator because it has to outlast this row. "boom" fails before
// the row is counted, leaving earlier copies for the frame to free.
Status<SqlFunctionError> count_step(CountAcc& acc, SqlArgs args, int) {
  if (std::holds_alternative<std::string_view>(args[0])) {
    if (std::get<std::string_view>(args[0]) == "boom") return Err(function_error("ArgumentError: boom"));
    acc.held.emplace_back(std::get<std::string_view>(args[0]));
  }
  ++acc.rows;
  return {};
}
FunctionResult count_finish(CountAcc* acc, int param) {
  // A null accumulator means no row was stepped; -1 keeps that apart from a real count.
  if (acc == nullptr) return SqlValue(std::int64_t{-1});
  return SqlValue(acc->rows * 100 + param);
}
constexpr AggregateBody kCountBody = typed_aggregate<CountAcc, count_step, count_finish>();

class FrameTest : public SqlFunctionTest {
 protected:
  void SetUp() override {
    SqlFunctionTest::SetUp();
    // A count of -1 lets a function take any number of arguments. The 7 and 3 are the bound
    // parameters that show up in the results below. These entries live just for the loop, so
    // registration must not keep a pointer to one.
    for (const FunctionSpec& entry : {scalar_function("probe", -1, describe_argument, 7),
                                     scalar_function("empty_blob", 0, empty_blob),
                                     scalar_function("failing", -1, failing),
                                     aggregate_function("counting", 1, &kCountBody, 3)}) {
      ASSERT_TRUE(register_function(conn_.get(), entry).ok());
    }
  }
};

TEST_F(FrameTest, ArgumentsArriveUnconvertedWithTheBoundParameter) {
  EXPECT_EQ(value_of("probe(NULL)"), SqlValue(std::string("null/7/1")));
  EXPECT_EQ(value_of("probe(X'')"), SqlValue(std::string("blob:0/7/1")));
  EXPECT_EQ(value_of("probe('12')"), SqlValue(std::string("text:12/7/1")));
  EXPECT_EQ(value_of("probe(1.5, 1, 2, 3, 4, 5, 6, 7)"), SqlValue(std::string("real/7/8")));
}

TEST_F(FrameTest, EmptyByteResultIsAZeroLengthBlobNotNull) {
  // An empty vector may have a null data pointer, which SQLite's blob result call would turn into
  // NULL. "blob0" is the type followed by the length.
  EXPECT_EQ(value_of("typeof(empty_blob()) || length(empty_blob())"), SqlValue(std::string("blob0")));
}

TEST_F(FrameTest, BodyErrorsEndTheStatementWithCode1043OrTheirOwnSqliteCode) {
  SqlOutcome own = eval("failing(1)");
  EXPECT_FALSE(own.ok);
  EXPECT_EQ(own.extended_code, SQLITE_CONSTRAINT_FUNCTION);
  // The number is pinned beside the name: SQLITE_CONSTRAINT is 19 and this extended code adds 4 *
  // 256, giving 1043.
  EXPECT_EQ(own.extended_code, 1043);
  EXPECT_EQ(own.message, "TypeError: fixed message");

  SqlOutcome sqlite = eval("failing(1, 2)");
  EXPECT_EQ(sqlite.extended_code, SQLITE_BUSY);
  EXPECT_EQ(sqlite.message, "busy inside");
}

TEST_F(FrameTest, AggregateFrameStepsFinishesAndReportsStepErrors) {
  ASSERT_TRUE(conn_.exec("CREATE TABLE v(x); INSERT INTO v VALUES (1), ('a'), ('b'), ('boom'), ('c');").ok());
  // Rows 1, 'a' and 'b' are stepped, so the result is 3 * 100 plus the parameter 3.
  EXPECT_EQ(value_of("counting(x) FROM v WHERE rowid <= 3"), SqlValue(std::int64_t{303}));
  EXPECT_EQ(value_of("counting(x) FROM v WHERE 0"), SqlValue(std::int64_t{-1}));
  // The failing group still holds an accumulator, which must be released.
  SqlOutcome out = eval("counting(x) FROM v");
  EXPECT_EQ(out.extended_code, 1043);
  EXPECT_EQ(out.message, "ArgumentError: boom");
}

TEST_F(FrameTest, MissingStateIsAnSqlErrorNotAProcessExit) {
  sqlite3* db = conn_.get();
  // Registers the callbacks directly with a null user data pointer, where they would otherwise
  // find the body to run.
  ASSERT_EQ(sqlite3_create_function_v2(db, "stateless", 1, kDeterministicInnocuous, nullptr,
                                       &sql_scalar_callback, nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_create_function_v2(db, "stateless_agg", 1, kDeterministicInnocuous, nullptr, nullptr,
                                       &sql_aggregate_step, &sql_aggregate_final, nullptr),
            SQLITE_OK);
  // The last case has no rows, so SQLite calls the final callback without a step; that callback
  // has to check for the missing state by itself.
  const struct {
    const char* expr;
    const char* message;
  } cases[] = {
      {"stateless(1)", "Internal error - null function pointer"},
      {"stateless_agg(1)", "Internal error - null aggregate pointer"},
      {"stateless_agg(x) FROM (SELECT 1 AS x WHERE 0)", "Internal error - null aggregate pointer"},
  };
  for (const auto& c : cases) {
    SqlOutcome out = eval(c.expr);
    EXPECT_FALSE(out.ok) << c.expr;
    EXPECT_EQ(out.extended_code, 1043) << c.expr;
    EXPECT_EQ(out.message, c.message) << c.expr;
  }
}

TEST_F(FrameTest, RefusedRegistrationGivesSqlitesMessage) {
  // SQLite limits function names to 255 bytes, so 300 are refused as misuse, and the text of that
  // code is what comes back.
  const std::string long_name(300, 'f');
  auto status = register_function(conn_.get(), scalar_function(long_name.c_str(), 1, empty_blob));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "bad parameter or other API misuse");
}

TEST_F(FrameTest, RegisteringAgainReplacesTheEntry) {
  // SetUp has already registered the table on this connection, so this is the second time; SQLite
  // replaces a function of the same name and argument count.
  ASSERT_TRUE(register_sql_functions(conn_.get()).ok());
  EXPECT_EQ(value_of("nuxo_cypher_eq(1, 1)"), SqlValue(std::int64_t{1}));
}

}  // namespace
}  // namespace nuxo::core
