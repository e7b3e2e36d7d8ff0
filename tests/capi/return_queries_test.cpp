// RETURN without MATCH through the C functions, each script standing for its
// analysed clauses: the plan of a constant query, aggregates and paging,
// expressions of every family, parameters of every kind, run-time errors and
// the result forms (rows, batches, JSON rows).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "capi/analysed_front_end.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace {

using namespace nuxo;
using namespace nuxo::core;
using namespace nuxo::ql::analyzer;
using namespace nuxo::testing;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE i(std::int64_t v) { return value(IntV{v}); }
ExprE f(double v) { return value(FloatV{v}); }
ExprE s(std::string v) { return value(StringV{std::move(v)}); }
ExprE null() { return value(NullV{}); }
ExprE var(std::string name) { return ExprE(VarE{std::move(name)}); }
ExprE call(std::string name, std::vector<ExprE> args, bool distinct = false) {
  return ExprE(FunctionE{std::move(name), std::move(args), distinct});
}
ExprE list(std::vector<ExprE> items) { return ExprE(ListE{std::move(items)}); }
ExprE arith(ArithmeticOp op, ExprE a, ExprE b) { return operation(op, std::move(a), std::move(b)); }
ExprE cmp(ComparisonOp op, ExprE a, ExprE b) { return ExprE(ComparisonOpE{op, {std::move(a), std::move(b)}}); }
ExprE boolean(BooleanOp op, ExprE a, ExprE b) { return ExprE(BooleanOpE{op, {std::move(a), std::move(b)}}); }
ExprE index(ExprE l, ExprE at) { return ExprE(GeneralOpE{ListAccess{std::move(l), std::move(at)}}); }
ExprE as(ExprE e, std::string name) { return ExprE(AliasE{std::move(e), std::move(name)}); }

Return return_of(std::vector<ExprE> items) { return Return{std::move(items), false, {}, std::nullopt, std::nullopt}; }
std::vector<Clause> only(Return r) { return {Clause{std::move(r)}}; }

class CapiReturn : public AnalysedScriptTest {
 protected:
  // Defines the single-RETURN script `text` with one item named "v".
  void define_value(const std::string& text, ExprE e) { front_end_->define(text, only(return_of({as(std::move(e), "v")}))); }

  std::string value_of(const std::string& text, ExprE e) {
    define_value(text, std::move(e));
    return rows(text.c_str());
  }
};

TEST_F(CapiReturn, ConstantQueryPlan) {
  auto plan = lower_return_only_ir(*db_->db, only(return_of({as(i(1), "x")})));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  ASSERT_EQ(plan->ops.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Op::BeginDeferred>(plan->ops[0].kind));
  const auto& yield = std::get<Op::YieldSelect>(plan->ops[1].kind);
  EXPECT_EQ(yield.select_sql, "SELECT\n  1 AS \"x\"\n");
  EXPECT_EQ(yield.column_kinds, (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(std::holds_alternative<Op::Commit>(plan->ops[2].kind));

  front_end_->define("RETURN 1 AS x", only(return_of({as(i(1), "x")})));
  EXPECT_EQ(rows("RETURN 1 AS x"), "1");
}

TEST_F(CapiReturn, AggregatesDistinctAndPaging) {
  front_end_->define("RETURN count(*) AS c", only(return_of({as(call("count", {var("*")}), "c")})));
  EXPECT_EQ(rows("RETURN count(*) AS c"), "1");
  front_end_->define("RETURN 3 AS k, count(*) AS c",
                     only(return_of({as(i(3), "k"), as(call("count", {var("*")}), "c")})));
  EXPECT_EQ(rows("RETURN 3 AS k, count(*) AS c"), "3,1");
  Return skipped = return_of({as(i(1), "x")});
  skipped.skip = Skip{i(2)};
  front_end_->define("RETURN 1 AS x SKIP 2", only(skipped));
  EXPECT_EQ(rows("RETURN 1 AS x SKIP 2"), "");
  Return distinct = return_of({as(i(1), "a"), as(i(2), "b")});
  distinct.distinct = true;
  front_end_->define("RETURN DISTINCT 1 AS a, 2 AS b", only(distinct));
  EXPECT_EQ(rows("RETURN DISTINCT 1 AS a, 2 AS b"), "1,2");
  front_end_->define("RETURN collect(x) AS c",
                     only(return_of({as(call("collect", {list({i(1)})}), "c")})));
  EXPECT_EQ(rows("RETURN collect(x) AS c"), "[[1]]");
}

TEST_F(CapiReturn, Expressions) {
  struct Case {
    std::string text;
    ExprE expr;
    std::string expected;
  };
  const ExprE comprehension(ListComprehensionE{Iterator{"x", list({i(1), i(2), i(3)})},
                                               cmp(ComparisonOp::GreaterThan, var("x"), i(1)),
                                               arith(ArithmeticOp::Mul, var("x"), i(10))});
  const std::vector<Case> cases = {
      {"RETURN [x IN [1,2,3] WHERE x > 1 | x * 10]", comprehension, "[20,30]"},
      {"RETURN 1 + 2", arith(ArithmeticOp::Plus, i(1), i(2)), "3"},
      {"RETURN 7 / 2", arith(ArithmeticOp::Div, i(7), i(2)), "3"},
      {"RETURN -7 % 3", arith(ArithmeticOp::Mod, i(-7), i(3)), "-1"},
      {"RETURN 7.5 % 2", arith(ArithmeticOp::Mod, f(7.5), i(2)), "1.5f"},
      {"RETURN 2 ^ 3", arith(ArithmeticOp::Pow, i(2), i(3)), "8f"},
      {"RETURN 'a' + 1", arith(ArithmeticOp::Plus, s("a"), i(1)), "a1"},
      {"RETURN 1 + null", arith(ArithmeticOp::Plus, i(1), null()), "null"},
      {"RETURN 1 < 2 < 3",
       boolean(BooleanOp::And, cmp(ComparisonOp::LessThan, i(1), i(2)), cmp(ComparisonOp::LessThan, i(2), i(3))),
       "true"},
      {"RETURN [1,2,3][-1]", index(list({i(1), i(2), i(3)}), i(-1)), "3"},
      {"RETURN head([])", call("head", {list({})}), "null"},
      {"RETURN 3 IN [1, null]", boolean(BooleanOp::In, i(3), list({i(1), null()})), "null"},
      {"RETURN range(1, 5, 2)", call("range", {i(1), i(5), i(2)}), "[1,3,5]"},
      {"RETURN reverse('abc')", call("reverse", {s("abc")}), "cba"},
      {"RETURN toString(3.0)", call("toString", {f(3.0)}), "3.0"},
      {"RETURN date('2020-01-15')", call("date", {s("2020-01-15")}), "2020-01-15"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c.text, c.expr), c.expected) << c.text;
}

TEST_F(CapiReturn, RunTimeAndCompileTimeErrors) {
  EXPECT_EQ(value_of("RETURN date(5)", call("date", {i(5)})),
            "error: Invalid query: date() argument must be a string, date, localdatetime, or datetime");
  EXPECT_EQ(value_of("RETURN percentileDisc(DISTINCT 1, 0.5)", call("percentileDisc", {i(1), f(0.5)}, true)),
            "error: Invalid query: DISTINCT is not supported for percentile aggregates");
  EXPECT_EQ(value_of("RETURN n", var("n")).rfind("error: ", 0), 0u);
}

TEST_F(CapiReturn, Parameters) {
  define_value("RETURN $v AS v", ExprE(ParameterE{"v"}));
  nuxo_query_params* params = nuxo_query_params_new();
  const std::string name = "v";
  const NuxoExecOptions with{0, 0, params};
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "true"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5", "1.5f"},
      {"\"it's \\\"q\\\"\"", "it's \"q\""},
      {"[]", "[]"},
      {"[true, false]", "[true,false]"},
      {"[1, 2]", "[1,2]"},
      {"[1.5, 2.5]", "[1.5,2.5]"},
      {"[\"a\", \"b\"]", "[\"a\",\"b\"]"},
      {"[1, \"a\", null]", "[1,\"a\",null]"},
      {"{\"m\": {\"k\": [1]}}", "{\"m\":{\"k\":[1]}}"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(nuxo_query_params_set_json(params, text_view(name), text_view(c.json), nullptr), NUXO_OK) << c.json;
    EXPECT_EQ(rows("RETURN $v AS v", &with), c.expected) << c.json;
  }
  EXPECT_EQ(front_end_->compilations, 1);
  nuxo_query_params_free(params);
  EXPECT_EQ(rows("RETURN $v AS v"), "error: missing query parameter $v");
}

TEST_F(CapiReturn, ResultForms) {
  front_end_->define("RETURN 1, 'a\"b', null", only(return_of({as(i(1), "1"), as(s("a\"b"), "'a\"b'"), as(null(), "null")})));
  EXPECT_EQ(json_rows("RETURN 1, 'a\"b', null"), "[[1,\"a\\\"b\",null]]");

  const NuxoExecOptions no_rows{1, 0, nullptr};
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one_with_options(db_, "RETURN 1, 'a\"b', null", &no_rows, &table, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_table_column_count(table), 3u);
  const uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_column_name(table, 1, &ptr, &len), NUXO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), "'a\"b'");
  nuxo_table_close(table);
  EXPECT_EQ(rows("RETURN 1, 'a\"b', null", &no_rows), "");
}

// Names and texts that would break out of a quoted identifier or literal
// stay inside it: the SELECT keeps one item line per item and the values come
// back unchanged.
TEST_F(CapiReturn, HostileAliasesAndStrings) {
  const std::string alias = "x\"; DROP TABLE node; --";
  const std::string text = std::string("it's'); DROP TABLE node; --\"") + '\0' + "tail";
  auto plan = lower_return_only_ir(*db_->db, only(return_of({as(s(text), alias)})));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  const auto& sql = std::get<Op::YieldSelect>(plan->ops[1].kind).select_sql;
  EXPECT_EQ(sql.find('\0'), std::string::npos);
  EXPECT_TRUE(sql.ends_with(" AS \"x\"\"; DROP TABLE node; --\"\n")) << sql;

  front_end_->define("hostile", only(return_of({as(s(text), alias)})));
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, "hostile", &table, nullptr), NUXO_OK);
  const uint8_t* ptr = nullptr;
  size_t len = 0;
  ASSERT_EQ(nuxo_table_column_name(table, 0, &ptr, &len), NUXO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr), len), alias);
  nuxo_rows* cursor = nullptr;
  ASSERT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  NuxoResultCell cell;
  std::uint64_t n = 0;
  ASSERT_EQ(nuxo_rows_next(cursor, &cell, 1, &n, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cell.ptr), cell.len), text);
  nuxo_rows_close(cursor);
  nuxo_table_close(table);

  const std::string nul_alias = std::string("a") + '\0' + "b";
  auto refused = lower_return_only_ir(*db_->db, only(return_of({as(i(1), nul_alias)})));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "names in a query must not contain the NUL character");
}

}  // namespace
