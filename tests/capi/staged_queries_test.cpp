// Statements that the native reads decline answer through the staged
// pipeline: binds tables filled by UNWIND and WITH, read by the RETURN
// SELECT, every statement in one transaction. Scripts are given in their
// analysed form (capi/analysed_front_end.h).
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "capi/analysed_front_end.h"
#include "capi/handles.h"
#include "core/engine/analysed_builders.h"
#include "nuxo.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::core::testing;
using nuxo::testing::AnalysedFrontEnd;

ExprE is_not_null(ExprE a) { return operation(ComparisonOp::IsNotNull, std::move(a)); }
ExprE lit_int(std::int64_t v) { return lit(v); }
ExprE item(const std::string& name) { return as(var(name), name); }
Clause ret(std::vector<ExprE> items) { return Clause{return_(std::move(items))}; }
Clause with_clause(std::vector<ExprE> items) { return Clause{with_(std::move(items))}; }
ExprE range(ExprE a, ExprE b, ExprE step) { return call("range", {std::move(a), std::move(b), std::move(step)}); }

class CapiStaged : public nuxo::testing::AnalysedScriptTest {
 protected:
  std::string json(const std::string& script) { return json_rows(script.c_str()); }

  std::string run(const std::string& text, std::vector<Clause> clauses) {
    front_end_->define(text, std::move(clauses));
    return json(text);
  }

  std::vector<std::string> column_names(const std::string& script) {
    nuxo_table* table = nullptr;
    EXPECT_EQ(nuxo_exec_one(db_, script.c_str(), &table, nullptr), NUXO_OK);
    std::vector<std::string> names;
    for (std::size_t i = 0; table != nullptr && i < nuxo_table_column_count(table); ++i) {
      const std::uint8_t* ptr = nullptr;
      std::size_t len = 0;
      EXPECT_EQ(nuxo_table_column_name(table, i, &ptr, &len), NUXO_OK);
      names.emplace_back(reinterpret_cast<const char*>(ptr), len);
    }
    nuxo_table_close(table);
    return names;
  }

  // Temporary tables whose name begins with "__binds_".
  int binds_tables() {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_->db->connection().get(),
                                 "SELECT count(*) FROM sqlite_temp_master WHERE name LIKE '\\_\\_binds\\_%' ESCAPE '\\'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }
};

TEST_F(CapiStaged, ComputedItemOverAnUnwind) {
  front_end_->define("UNWIND [1] AS x RETURN (x IS NOT NULL)",
                     {unwind(ints({1}), "x"), ret({as(is_not_null(var("x")), "(x IS NOT NULL)")})});
  EXPECT_EQ(column_names("UNWIND [1] AS x RETURN (x IS NOT NULL)"), std::vector<std::string>{"(x IS NOT NULL)"});
  EXPECT_EQ(json("UNWIND [1] AS x RETURN (x IS NOT NULL)"), "[[true]]");
  EXPECT_EQ(run("UNWIND [1, 2, 3] AS x RETURN x * 2",
                {unwind(ints({1, 2, 3}), "x"), ret({as(mul(var("x"), lit_int(2)), "x * 2")})}),
            "[[2],[4],[6]]");
}

TEST_F(CapiStaged, WithChains) {
  EXPECT_EQ(run("WITH 1 AS a RETURN a * 2",
                {with_clause({as(lit_int(1), "a")}), ret({as(mul(var("a"), lit_int(2)), "a * 2")})}),
            "[[2]]");
  EXPECT_EQ(run("WITH 1 AS a, 2 AS b WITH a + b AS c RETURN c",
                {with_clause({as(lit_int(1), "a"), as(lit_int(2), "b")}),
                 with_clause({as(add(var("a"), var("b")), "c")}), ret({item("c")})}),
            "[[3]]");
  With top = with_({as(mul(var("x"), lit_int(10)), "y")});
  top.order_by.push_back(desc(var("y")));
  top.limit = Limit{lit_int(2)};
  EXPECT_EQ(run("UNWIND [3,1,2] AS x WITH x * 10 AS y ORDER BY y DESC LIMIT 2 RETURN y",
                {unwind(ints({3, 1, 2}), "x"), Clause{top}, ret({item("y")})}),
            "[[30],[20]]");
  With distinct = with_({item("x")});
  distinct.distinct = true;
  EXPECT_EQ(run("UNWIND [1,1,2] AS x WITH DISTINCT x RETURN x",
                {unwind(ints({1, 1, 2}), "x"), Clause{distinct}, ret({item("x")})}),
            "[[1],[2]]");
  // Rows follow the list, not the values.
  EXPECT_EQ(run("UNWIND [3, 1, 2] AS x WITH x RETURN x",
                {unwind(ints({3, 1, 2}), "x"), with_clause({item("x")}), ret({item("x")})}),
            "[[3],[1],[2]]");
  EXPECT_EQ(run("UNWIND ['b', 'a'] AS s UNWIND [2, 1] AS n WITH s, n RETURN s + n",
                {unwind(list({lit("b"), lit("a")}), "s"), unwind(ints({2, 1}), "n"), with_clause({item("s"), item("n")}),
                 ret({as(add(var("s"), var("n")), "s + n")})}),
            R"([["b2"],["b1"],["a2"],["a1"]])");
}

TEST_F(CapiStaged, PartsNotBuiltYet) {
  With filtered = with_({item("x")});
  filtered.where_ = Where{gt(var("x"), lit_int(0))};
  EXPECT_EQ(run("UNWIND [1] AS x WITH x WHERE x > 0 RETURN x", {unwind(ints({1}), "x"), Clause{filtered}, ret({item("x")})}),
            "error: not built yet: WITH ... WHERE in staged blocks");
  EXPECT_EQ(run("UNWIND [1, 2] AS x WITH count(x) AS c RETURN c",
                {unwind(ints({1, 2}), "x"), with_clause({as(call("count", {var("x")}), "c")}), ret({item("c")})}),
            "error: not built yet: aggregates in staged blocks");
}

TEST_F(CapiStaged, SkipAndLimitTakeNonNegativeIntegers) {
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {lit_int(-1), "error: Invalid query: LIMIT must be a non-negative integer"},
      {lit(1.5), "error: Invalid query: LIMIT must be a non-negative integer"},
      {lit_int(1), "[[3]]"},
  };
  int n = 0;
  for (const auto& [limit, expected] : cases) {
    With w = with_({item("x")});
    w.limit = Limit{limit};
    EXPECT_EQ(run("limit " + std::to_string(n++), {unwind(ints({3, 1}), "x"), Clause{w}, ret({item("x")})}), expected);
  }
  With skipped = with_({item("x")});
  skipped.skip = Skip{lit_int(-2)};
  EXPECT_EQ(run("skip", {unwind(ints({3, 1}), "x"), Clause{skipped}, ret({item("x")})}),
            "error: Invalid query: SKIP must be a non-negative integer");
}

TEST_F(CapiStaged, UnwindSources) {
  const std::vector<std::tuple<std::string, ExprE, std::string>> cases = {
      {"[1,2,3]", ints({1, 2, 3}), "[[2],[4],[6]]"},
      {"[10,7,4,1]", ints({10, 7, 4, 1}), "[[20],[14],[8],[2]]"},
      {"[1,2,4]", ints({1, 2, 4}), "[[2],[4],[8]]"},
      {"[]", list({}), "[]"},
      {"range(1,10,3)", range(lit_int(1), lit_int(10), lit_int(3)), "[[2],[8],[14],[20]]"},
      {"range(10,1,-4)", range(lit_int(10), lit_int(1), lit_int(-4)), "[[20],[12],[4]]"},
  };
  for (const auto& [name, source, expected] : cases) {
    EXPECT_EQ(run("UNWIND " + name + " AS x RETURN x * 2", {unwind(source, "x"), ret({as(mul(var("x"), lit_int(2)), "d")})}),
              expected)
        << name;
  }
  // Bounds that a carried row decides: one walk per row.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>> walks = {
      {1, 10, 3, "[[1],[4],[7],[10]]"}, {10, 1, -4, "[[10],[6],[2]]"}, {1, 3, 0, "[]"}, {5, 1, 1, "[]"}};
  for (const auto& [start, end, step, expected] : walks) {
    EXPECT_EQ(run("walk " + std::to_string(start) + " " + std::to_string(step),
                  {with_clause({as(lit_int(start), "a"), as(lit_int(end), "b"), as(lit_int(step), "c")}),
                   unwind(range(var("a"), var("b"), var("c")), "x"), ret({as(add(var("x"), lit_int(0)), "x")})}),
              expected)
        << start << " " << end << " " << step;
  }
  EXPECT_EQ(run("UNWIND [[inf]] AS x RETURN x",
                {unwind(list({list({lit(std::numeric_limits<double>::infinity())})}), "x"),
                 ret({as(add(var("x"), list({})), "x")})}),
            "error: Invalid query: unsupported Stage3 shape: non-finite float literal");
  EXPECT_EQ(run("UNWIND [[1, 'it''s'], {k: 'v'}] AS x RETURN x",
                {unwind(list({list({lit_int(1), lit("it's")}), map({{"k", lit("v")}})}), "x"),
                 with_clause({item("x")}), ret({item("x")})}),
            R"([[[1,"it's"]],[{"k":"v"}]])");
  // A list computed per row, its elements read by a later UNWIND.
  EXPECT_EQ(run("UNWIND [[1, 2], [3]] AS l UNWIND l AS x RETURN x",
                {unwind(list({ints({1, 2}), ints({3})}), "l"), unwind(var("l"), "x"),
                 ret({as(add(var("x"), lit_int(0)), "x")})}),
            "[[1],[2],[3]]");
}

TEST_F(CapiStaged, FailingStatementLeavesNothingBehind) {
  // The first binds table is filled; the WITH's statement then fails on the
  // second row.
  With failing = with_({as(div(lit_int(1), var("x")), "y")});
  failing.distinct = true;
  EXPECT_EQ(run("UNWIND [1, 'a'] AS x WITH DISTINCT 1 / x AS y RETURN y",
                {unwind(list({lit_int(1), lit("a")}), "x"), Clause{failing}, ret({item("y")})})
                .rfind("error: ", 0),
            0u);
  EXPECT_EQ(binds_tables(), 0);
  EXPECT_NE(sqlite3_get_autocommit(db_->db->connection().get()), 0);
  EXPECT_EQ(run("WITH 2 AS a RETURN a * 2", {with_clause({as(lit_int(2), "a")}), ret({as(mul(var("a"), lit_int(2)), "r")})}),
            "[[4]]");
}

// Every expression of the RETURN-only table gives the same value when a WITH
// carries it, through a binds table or not.
TEST_F(CapiStaged, WithCarriesWhatReturnComputes) {
  const std::vector<std::tuple<std::string, ExprE, std::string>> cases = {
      {"1+2+3", add(add(lit_int(1), lit_int(2)), lit_int(3)), "[[6]]"},
      {"'a'+'b'+'c'", add(add(lit("a"), lit("b")), lit("c")), R"([["abc"]])"},
      {"simple CASE", CaseE{SCase{lit_int(2), {When{lit_int(1), lit("one")}, When{lit_int(2), lit("two")}}, lit("many")}},
       R"([["two"]])"},
      {"searched CASE", CaseE{GCase{{When{gt(lit_int(1), lit_int(2)), lit("a")}}, lit("b")}}, R"([["b"]])"},
      {"comprehension", comprehension("x", ints({1, 2, 3}), gt(var("x"), lit_int(1)), mul(var("x"), lit_int(10))),
       "[[[20,30]]]"},
      {"date", call("date", {lit("2020-01-02")}), R"([["2020-01-02"]])"},
      {"duration", call("duration", {lit("P1DT2H")}), R"([["P1DT2H"]])"},
      {"list", list({lit_int(1), lit("x"), null(), list({lit(true)})}), R"([[[1,"x",null,[true]]]])"},
      {"map", map({{"b", lit_int(1)}, {"a", list({lit(2.5)})}}), R"([[{"a":[2.5],"b":1}]])"},
      {"null", null(), "[[null]]"},
      {"boolean", and_(lit(true), not_(lit(false))), "[[true]]"},
      {"float", div(lit(7.0), lit_int(2)), "[[3.5]]"},
  };
  for (const auto& [name, e, expected] : cases) {
    EXPECT_EQ(run("RETURN " + name, {ret({as(e, "v")})}), expected) << name;
    EXPECT_EQ(run("WITH " + name, {with_clause({as(e, "v")}), ret({item("v")})}), expected) << name;
    With distinct = with_({as(e, "v")});
    distinct.distinct = true;
    EXPECT_EQ(run("WITH DISTINCT " + name, {Clause{distinct}, ret({item("v")})}), expected) << name;
    EXPECT_EQ(run("UNWIND WITH " + name, {unwind(ints({1}), "one"), with_clause({as(e, "v")}), with_clause({item("v")}),
                                          ret({item("v")})}),
              expected)
        << name;
  }
}

}  // namespace
