// Folding a read's binds tables into its result SELECT: which fills fold,
// when the row-number sort goes, and when a table is computed once.
#include "core/backends/default/runtime/read_binds_fold.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/staged/binds_fill.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

Op create_op(const std::string& table) {
  return Op{Op::Exec{"DROP TABLE IF EXISTS \"" + table + "\";\nCREATE TEMP TABLE \"" + table +
                     "\"(\n  \"__rn\" INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n"}};
}

Op fill_op(const std::string& table, std::string select, BindsFill::Order order, std::string source = {}) {
  auto fill = std::make_shared<const BindsFill>(
      BindsFill{table, "\"__rn\", \"x\"", select, order, std::move(source), {}, {}, {}, {}});
  return Op{Op::Exec{"INSERT INTO \"" + table + "\"(\"__rn\", \"x\")\n" + select + "\n;\n", {}, std::move(fill)}};
}

StatementPlan plan_of(std::vector<Op> middle, std::string result) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  for (Op& op : middle) plan.ops.push_back(std::move(op));
  plan.ops.push_back(Op{Op::YieldSelect{std::move(result), {0}}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

const std::string kResult = "\nSELECT\n  b.\"x\" AS \"x\"\nFROM \"__binds_2\" b\nORDER BY b.__rn ASC\n\n;\n";
const std::string kFirst = "SELECT ROW_NUMBER() OVER (ORDER BY v) AS \"__rn\", v FROM src";
const std::string kSecond = "WITH\nproj AS (SELECT b.__rn AS __rn0, b.\"x\" * 2 AS \"x\" FROM \"__binds_1\" b)\nSELECT * FROM proj";

std::vector<Op> two_fills(BindsFill::Order first, std::string second = kSecond) {
  std::vector<Op> ops;
  ops.push_back(create_op("__binds_1"));
  ops.push_back(fill_op("__binds_1", kFirst, first));
  ops.push_back(create_op("__binds_2"));
  ops.push_back(fill_op("__binds_2", std::move(second), BindsFill::Order::Input, "__binds_1"));
  return ops;
}

const std::string& result_sql(const StatementPlan& plan) {
  return std::get<Op::YieldSelect>(plan.ops[plan.ops.size() - 2].kind).select_sql;
}

TEST(ReadBindsFold, AChainOfFillsBecomesCtesOfTheResult) {
  StatementPlan plan = plan_of(two_fills(BindsFill::Order::Own), kResult);
  fold_read_binds(plan);
  ASSERT_EQ(plan.ops.size(), 3u);  // the fills and their tables are gone
  const std::string& sql = result_sql(plan);
  EXPECT_EQ(sql,
            "\nWITH\n\"__binds_1\"(\"__rn\", \"x\") AS (\nSELECT * FROM (\n" + kFirst +
                "\n) LIMIT -1 OFFSET 0\n),\n\"__binds_2\"(\"__rn\", \"x\") AS (\nSELECT * FROM (\n" + kSecond +
                "\n) LIMIT -1 OFFSET 0\n)\nSELECT\n  b.\"x\" AS \"x\"\nFROM \"__binds_2\" b\n\n;\n");
}

TEST(ReadBindsFold, TheRowNumberSortStaysUnlessEveryTableKeepsTheOrder) {
  StatementPlan unordered = plan_of(two_fills(BindsFill::Order::None), kResult);
  fold_read_binds(unordered);
  EXPECT_NE(result_sql(unordered).find("ORDER BY b.__rn ASC"), std::string::npos);
  StatementPlan ordered = plan_of(two_fills(BindsFill::Order::Own), kResult);
  fold_read_binds(ordered);
  EXPECT_EQ(result_sql(ordered).find("ORDER BY b.__rn ASC"), std::string::npos);
}

TEST(ReadBindsFold, ATableReadTwiceOrDrawnAtRandomIsComputedOnce) {
  const std::string twice =
      "WITH\nproj AS (SELECT b.__rn AS __rn0, b.\"x\" AS \"x\" FROM \"__binds_1\" b "
      "WHERE b.\"x\" IN (SELECT \"x\" FROM \"__binds_1\"))\nSELECT * FROM proj";
  StatementPlan read_twice = plan_of(two_fills(BindsFill::Order::Own, twice), kResult);
  fold_read_binds(read_twice);
  EXPECT_NE(result_sql(read_twice).find("\"__binds_1\"(\"__rn\", \"x\") AS MATERIALIZED ("), std::string::npos);
  EXPECT_NE(result_sql(read_twice).find("ORDER BY b.__rn ASC"), std::string::npos);
  const std::string random = "WITH\nproj AS (SELECT b.__rn AS __rn0, random() AS \"x\" FROM \"__binds_1\" b)\nSELECT * FROM proj";
  StatementPlan drawn = plan_of(two_fills(BindsFill::Order::Own, random), kResult);
  fold_read_binds(drawn);
  EXPECT_NE(result_sql(drawn).find("\"__binds_2\"(\"__rn\", \"x\") AS MATERIALIZED ("), std::string::npos);
  EXPECT_EQ(result_sql(drawn).find("\"__binds_1\"(\"__rn\", \"x\") AS MATERIALIZED ("), std::string::npos);
}

TEST(ReadBindsFold, AnOpBetweenThatTheFoldCannotSeeThroughEndsIt) {
  // A callback after the last fill may read the table: nothing folds.
  std::vector<Op> ops = two_fills(BindsFill::Order::Own);
  ops.push_back(Op{Op::Callback{[](const Connection&) -> Status<StorageError> { return {}; }}});
  StatementPlan behind_callback = plan_of(std::move(ops), kResult);
  fold_read_binds(behind_callback);
  EXPECT_EQ(behind_callback.ops.size(), 8u);
  EXPECT_EQ(result_sql(behind_callback), kResult);
  // Another statement that reads the first table after the second fill
  // keeps it stored; the second, which numbers its own rows, still folds.
  ops.clear();
  ops.push_back(create_op("__binds_1"));
  ops.push_back(fill_op("__binds_1", kFirst, BindsFill::Order::Own));
  ops.push_back(create_op("__binds_2"));
  ops.push_back(fill_op("__binds_2", "SELECT ROW_NUMBER() OVER (ORDER BY \"x\") AS \"__rn\", \"x\" FROM \"__binds_1\"",
                        BindsFill::Order::Own));
  ops.push_back(Op{Op::Exec{"DROP TABLE IF EXISTS \"__binds_9\";\nCREATE TEMP TABLE \"__binds_9\" AS SELECT * FROM \"__binds_1\";\n"}});
  StatementPlan partly = plan_of(std::move(ops), kResult);
  fold_read_binds(partly);
  EXPECT_EQ(partly.ops.size(), 6u);
  EXPECT_EQ(result_sql(partly).find("\"__binds_1\"(\"__rn\""), std::string::npos);
  EXPECT_NE(result_sql(partly).find("\"__binds_2\"(\"__rn\""), std::string::npos);
}

// A block whose rows a WITH hands to the next block by their order columns
// comes unnumbered and sorted by them, the WITH says it keeps that order,
// and the next block numbers its rows by them; only while every table
// between is read once and that reader reads by the columns.
TEST(ReadBindsFold, RowsHandedOnByTheirOrderColumnsNeedNoRowNumber) {
  const std::string unnumbered = "SELECT NULL AS \"__rn\", v AS \"x\", v AS \"k\" FROM src ORDER BY \"k\"\n";
  const std::string numbered = "SELECT ROW_NUMBER() OVER (ORDER BY s.\"k\", e.id) AS \"__rn\", e.id FROM \"__binds_2\" s";
  const auto keyed = [](Op op, BindsFillKeys keys) {
    describe_fill_keys(op, std::move(keys));
    return op;
  };
  const auto plan = [&](std::string result, bool numbered_reader) {
    std::vector<Op> ops = two_fills(BindsFill::Order::Own);
    ops[1] = keyed(std::move(ops[1]), BindsFillKeys{"\"k\"", {}, unnumbered, {}});
    ops[3] = keyed(std::move(ops[3]), BindsFillKeys{"\"k\"", {}, {}, {}});
    ops.push_back(create_op("__binds_3"));
    const std::string own = "SELECT ROW_NUMBER() OVER (ORDER BY s.\"__rn\", e.id) AS \"__rn\", e.id FROM \"__binds_2\" s";
    ops.push_back(keyed(fill_op("__binds_3", own, BindsFill::Order::Own),
                        BindsFillKeys{{}, numbered_reader ? numbered : std::string(), {}, "__binds_2"}));
    StatementPlan out = plan_of(std::move(ops), std::move(result));
    fold_read_binds(out);
    return result_sql(out);
  };
  const std::string reads_third = "\nSELECT\n  b.\"x\" AS \"x\"\nFROM \"__binds_3\" b\nORDER BY b.__rn ASC\n\n;\n";
  const std::string sql = plan(reads_third, true);
  EXPECT_NE(sql.find("\"__binds_1\"(\"__rn\", \"x\") AS (\n" + unnumbered + "LIMIT -1 OFFSET 0\n)"), std::string::npos)
      << sql;
  EXPECT_NE(sql.find(kSecond + "\n) ORDER BY \"k\" LIMIT -1 OFFSET 0"), std::string::npos) << sql;
  EXPECT_NE(sql.find(numbered), std::string::npos) << sql;
  EXPECT_EQ(sql.find("ORDER BY b.__rn ASC"), std::string::npos) << sql;
  // A reader that numbers by the seed's row numbers, and a WITH table read
  // twice, keep every table numbered.
  for (const std::string& other : {plan(reads_third, false),
                                   plan("\nSELECT\n  b.\"x\" AS \"x\"\nFROM \"__binds_3\" b\n"
                                        "WHERE b.\"x\" IN (SELECT \"x\" FROM \"__binds_2\")\nORDER BY b.__rn ASC\n\n;\n",
                                        true)}) {
    EXPECT_EQ(other.find(unnumbered), std::string::npos) << other;
    EXPECT_EQ(other.find(numbered), std::string::npos) << other;
    EXPECT_NE(other.find(kFirst), std::string::npos) << other;
  }
}

// A block refilled from itself fills "<table>__next" and swaps it in; the
// fold computes both tables under names of their own in place of the swap,
// and a text value that reads like a table name keeps its text.
TEST(ReadBindsFold, ATableRefilledFromItselfFoldsWithoutTheSwap) {
  const std::string carry =
      "WITH\nproj AS (SELECT b.__rn AS __rn0, '__binds_2' AS \"x\" FROM \"__binds_1\" b)\nSELECT * FROM proj";
  const std::string refill = "SELECT ROW_NUMBER() OVER (ORDER BY s.\"__rn\", e.id) AS \"__rn\", e.id FROM \"__binds_2\" s "
                             "JOIN edge e ON e.from_node = s.\"x\"";
  const Op swap{Op::Exec{"\nDROP TABLE \"__binds_2\";\nALTER TABLE \"__binds_2__next\" RENAME TO \"__binds_2\";\n"}};
  const auto refilled = [&](bool callback_between) {
    std::vector<Op> ops = two_fills(BindsFill::Order::Own, carry);
    if (callback_between) ops.push_back(Op{Op::Callback{[](const Connection&) -> Status<StorageError> { return {}; }}});
    ops.push_back(create_op("__binds_2__next"));
    ops.push_back(fill_op("__binds_2__next", refill, BindsFill::Order::Own));
    ops.push_back(swap);
    return plan_of(std::move(ops), kResult);
  };
  StatementPlan plan = refilled(false);
  fold_read_binds(plan);
  ASSERT_EQ(plan.ops.size(), 3u);
  const std::string& sql = result_sql(plan);
  EXPECT_NE(sql.find("\"__binds_2__prev\"(\"__rn\", \"x\") AS (\nSELECT * FROM (\n" +
                     std::string("WITH\nproj AS (SELECT b.__rn AS __rn0, '__binds_2' AS \"x\" FROM \"__binds_1\" b)")),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("\"__binds_2\"(\"__rn\", \"x\") AS (\nSELECT * FROM (\nSELECT ROW_NUMBER() OVER (ORDER BY s.\"__rn\", "
                     "e.id) AS \"__rn\", e.id FROM \"__binds_2__prev\" s "),
            std::string::npos)
      << sql;
  EXPECT_EQ(sql.find("__next"), std::string::npos) << sql;
  EXPECT_EQ(sql.find("ORDER BY b.__rn ASC"), std::string::npos) << sql;
  // A callback after the table the block reads was made may read it by
  // its name: nothing is renamed and the swap stays.
  StatementPlan behind_callback = refilled(true);
  fold_read_binds(behind_callback);
  EXPECT_EQ(behind_callback.ops.size(), 11u);
  EXPECT_EQ(result_sql(behind_callback), kResult);
}

// A table numbered by a key its loops give in order, and a table that keeps
// the order of such a one, sort by their row number in the fold (SQLite
// sees it is no sort), and the result's sort goes.
TEST(ReadBindsFold, KeyedTablesSayTheirOrder) {
  StatementPlan plan = plan_of(two_fills(BindsFill::Order::Key), kResult);
  fold_read_binds(plan);
  const std::string& sql = result_sql(plan);
  EXPECT_NE(sql.find(kFirst + "\n) ORDER BY 1 LIMIT -1 OFFSET 0\n)"), std::string::npos) << sql;
  EXPECT_NE(sql.find(kSecond + "\n) ORDER BY 1 LIMIT -1 OFFSET 0\n)"), std::string::npos) << sql;
  EXPECT_EQ(sql.find("ORDER BY b.__rn ASC"), std::string::npos) << sql;
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
