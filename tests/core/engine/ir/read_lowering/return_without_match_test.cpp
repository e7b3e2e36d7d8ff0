/*
 * Checks projections that have no MATCH to read from, built by hand as a ReadSegment and turned
 * into SQL. Small builders make the items, and rows() plans the segment and runs its SELECT on the
 * fixture's SQLite connection, so a test can compare the SQL text, the values that come back, or
 * both. Refused projections go straight to the checking function and never reach SQL. The last
 * test prepares statements itself, because it needs to see column names and any text left after
 * the first statement.
 */
#include "core/engine/ir/read_lowering/return_without_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace testing::ir;
using testing::ir::var;
using types::SqlValue;

ReturnItem scalar(E expr, std::string alias) {
  return ReturnItem(ReturnItem::Scalar{std::move(expr), std::move(alias), ScalarPhase::PreAgg});
}
// The percentile is optional for the percentile kinds as well, which lets the refusal test build
// such an aggregate without one.
ReturnItem agg(AggKind kind, AggArg arg, std::string alias, bool distinct = false,
               std::optional<E> percentile = std::nullopt) {
  return ReturnItem(ReturnItem::Agg{AggItem{kind, std::move(arg), std::move(percentile), distinct, std::move(alias)}});
}

ReadSegment projection(std::vector<ReturnItem> items) {
  ReadSegment p;
  // The flag is worked out from the items, so a test cannot set the two at odds. This has to run
  // before the move below, which would leave no items to look at.
  for (const auto& item : items) p.has_aggregates = p.has_aggregates || std::holds_alternative<ReturnItem::Agg>(item.node);
  p.items = std::move(items);
  return p;
}

class ReturnWithoutMatchTest : public SqlEmitterTest {
 protected:
  // All rows of the plan's SELECT, each row its columns' values.
  std::vector<std::vector<SqlValue>> rows(const ReadSegment& p) {
    // An EXPECT with an early return is used because gtest's ASSERT macros only work in functions
    // returning void. A failed plan gives no rows, but the test is already marked failed, so a
    // check for an empty result cannot pass unnoticed.
    auto plan = return_only_plan(p);
    EXPECT_TRUE(plan.ok()) << (plan ? "" : plan.error().message);
    if (!plan) return {};
    // The SELECT is the middle one of three operations, after the begin and before the commit, an
    // order PlanOfAConstant pins. std::get throws if another kind of operation sits there.
    return query_rows(std::get<Op::YieldSelect>(plan->ops[1].kind).select_sql);
  }
};

TEST_F(ReturnWithoutMatchTest, PlanOfAConstant) {
  auto plan = return_only_plan(projection({scalar(int_c(1), "x")}));
  ASSERT_TRUE(plan.ok());
  // Must be fatal: the lines below index the operations 0 to 2.
  ASSERT_EQ(plan->ops.size(), 3u);
  EXPECT_TRUE(plan->ops[0].is<Op::BeginDeferred>());
  const auto& yield = std::get<Op::YieldSelect>(plan->ops[1].kind);
  EXPECT_EQ(yield.select_sql, "SELECT\n  1 AS \"x\"\n");
  EXPECT_EQ(yield.column_kinds, std::vector<std::uint8_t>{0});
  EXPECT_TRUE(plan->ops[2].is<Op::Commit>());
  EXPECT_FALSE(plan->explain);
}

TEST_F(ReturnWithoutMatchTest, AggregatesDistinctOrderAndPaging) {
  // A SELECT without FROM has exactly one row in SQLite, so COUNT(*) is 1 and not 0.
  EXPECT_EQ(rows(projection({agg(AggKind::Count, AggArg::Star{}, "c")})), (std::vector<std::vector<SqlValue>>{{int_value(1)}}));

  // SQLite would read the constant key 3 as a column position.
  auto grouped = projection({scalar(int_c(3), "k"), agg(AggKind::Count, AggArg::Star{}, "c")});
  // The + 0 turns the key into an expression. A bare 3 would name the third of two columns, and
  // SQLite would reject the statement.
  EXPECT_EQ(*return_only_select_sql(grouped), "SELECT\n  3 AS \"k\",\n  COUNT(*) AS \"c\"\n\nGROUP BY (3 + 0)\n");
  EXPECT_EQ(rows(grouped), (std::vector<std::vector<SqlValue>>{{int_value(3), int_value(1)}}));
  auto negative = projection({scalar(int_c(-1), "k"), agg(AggKind::Collect, AggArg::Expr{str_c("a")}, "c")});
  EXPECT_EQ(rows(negative), (std::vector<std::vector<SqlValue>>{{int_value(-1), runtime_list("[\"a\"]")}}));

  // DISTINCT over the single row still has to leave that row in place.
  auto distinct = projection({scalar(int_c(1), "a"), scalar(int_c(2), "b")});
  distinct.distinct = true;
  EXPECT_EQ(*return_only_select_sql(distinct), "SELECT DISTINCT\n  1 AS \"a\",\n  2 AS \"b\"\n");
  EXPECT_EQ(rows(distinct).size(), 1u);

  auto skipped = projection({scalar(int_c(1), "x")});
  skipped.skip = int_c(2);
  // SQLite's grammar has no OFFSET without LIMIT, so a skip alone is written with LIMIT -1, which
  // means no limit. Skipping 2 of 1 row leaves none.
  EXPECT_EQ(*return_only_select_sql(skipped), "SELECT\n  1 AS \"x\"\nLIMIT -1 OFFSET 2\n");
  EXPECT_TRUE(rows(skipped).empty());
  // A skip may also be an expression: 0 + 0 skips nothing and a limit of 5 is above the row count,
  // so the row stays.
  skipped.skip = bin(IRBinOp::Add, int_c(0), int_c(0));
  skipped.limit = int_c(5);
  EXPECT_EQ(rows(skipped).size(), 1u);

  auto ordered = projection({scalar(int_c(1), "x")});
  // The true flag comes out as DESC, and the key refers to the output column by its quoted name.
  ordered.order_by = {SortKey{"x", true}};
  EXPECT_EQ(*return_only_select_sql(ordered), "SELECT\n  1 AS \"x\"\n\nORDER BY nuxo_cypher_sort_key(\"x\") DESC\n");
  EXPECT_EQ(rows(ordered).size(), 1u);

  // Shows that the percentile runs in SQLite and gives one row; its value is not compared.
  auto percentile = projection({agg(AggKind::PercentileDisc, AggArg::Expr{int_c(1)}, "p", false, float_c(0.5))});
  EXPECT_EQ(rows(percentile).size(), 1u);
}

TEST_F(ReturnWithoutMatchTest, ChecksRefuseGraphValuesVariablesAndDistinctPercentiles) {
  struct Refusal {
    ReadSegment projection;
    std::string message;
  };
  // Each entry breaks a single rule, so its message can come from that rule alone. The DISTINCT
  // entry, for one, has a valid percentile of 0.5.
  std::vector<Refusal> refusals;
  refusals.push_back({projection({ReturnItem(ReturnItem::Node{0, "n"})}),
                      "RETURN graph value requires MATCH or OPTIONAL MATCH"});
  refusals.push_back({projection({agg(AggKind::Count, AggArg::NodeId{0}, "c")}),
                      "RETURN aggregate cannot reference a graph variable without MATCH"});
  refusals.push_back({projection({scalar(var("n"), "n")}),
                      "RETURN expression cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND"});
  refusals.push_back({projection({agg(AggKind::Sum, AggArg::Expr{var("n")}, "s")}),
                      "RETURN aggregate expression cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND"});
  refusals.push_back({projection({agg(AggKind::PercentileDisc, AggArg::Expr{int_c(1)}, "p", true, float_c(0.5))}),
                      "DISTINCT is not supported for percentile aggregates"});
  refusals.push_back({projection({agg(AggKind::PercentileCont, AggArg::Expr{int_c(1)}, "p")}),
                      "percentile aggregate requires a percentile argument"});
  refusals.push_back({projection({agg(AggKind::PercentileCont, AggArg::Expr{int_c(1)}, "p", false, var("q"))}),
                      "percentile argument cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND"});
  for (const auto& r : refusals) {
    auto checked = check_return_only_projection(r.projection);
    ASSERT_FALSE(checked.ok()) << r.message;
    // The "Invalid query: " prefix comes from the error's text form, so the table holds the bare
    // messages.
    EXPECT_EQ(query_error_to_text(checked.error()), "Invalid query: " + r.message);
  }
  // The counterpart of the DISTINCT refusal: the same aggregate with the flag off is accepted.
  EXPECT_TRUE(check_return_only_projection(
                  projection({agg(AggKind::PercentileDisc, AggArg::Expr{int_c(1)}, "p", false, float_c(0.5))}))
                  .ok());
}

// Names and texts from the query never change the shape of the SQL.
TEST_F(ReturnWithoutMatchTest, HostileAliasesAndStringsStayInside) {
  // Each string is used as a literal and as a column name at once, since the two are quoted
  // differently in SQL: single quotes for text, double quotes for names.
  const std::vector<std::string> hostile = {"a\"b", "x'); DROP TABLE node; --", "semi;colon", "\"", "'", ""};
  for (const auto& h : hostile) {
    auto p = projection({scalar(str_c(h), h), scalar(int_c(2), "second")});
    auto sql = return_only_select_sql(p);
    ASSERT_TRUE(sql.ok());
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn_.get(), sql->c_str(), static_cast<int>(sql->size()), &stmt, &tail), SQLITE_OK) << *sql;
    // sqlite3_prepare_v2 compiles the first statement only and points tail at what follows. An
    // empty tail means the string did not end the statement early.
    EXPECT_EQ(std::string(tail), "");
    // A second column is there so that a string breaking out of its quotes would also change the
    // count.
    EXPECT_EQ(sqlite3_column_count(stmt), 2);
    EXPECT_EQ(std::string(sqlite3_column_name(stmt, 0)), h);
    // Fatal because column text can only be read while the statement stands on a row.
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), h);
    sqlite3_finalize(stmt);
  }
  // A NUL in a string literal is kept whole; a NUL in a name is refused.
  const std::string nul("a\0b'; --", 8);
  // The string is built with its length, 8, since a plain C string would end at the NUL after the
  // first letter.
  auto literal = return_only_plan(projection({scalar(str_c(nul), "v")}));
  ASSERT_TRUE(literal.ok());
  auto name = return_only_plan(projection({scalar(int_c(1), nul)}));
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(query_error_to_text(name.error()), "Invalid query: names in a query must not contain the NUL character");
  // Running it shows that SQLite gets a whole statement; only the number of rows is compared.
  const auto got = rows(projection({scalar(str_c(nul), "v")}));
  ASSERT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace nuxo::core
