/*
 * Covers reads that turn UNWIND over constant lists into a single SELECT. Tests build clauses by
 * hand with the small factories below and pass them to unwind_list_read. They then either run the
 * SELECT from the returned plan on the fixture's database and compare a column, or check that no
 * plan came back. The final test goes through lower_return_only_ir on an opened database instead,
 * and looks at the shape of the op list or at the error text.
 */
#include "core/backends/default/runtime/unwind_list_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/sql/sql_emitter_fixture.h"
#include "core/database/database.h"
#include "core/engine/ir/read_lowering/read_lowering.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;
using testing::int_value;
using testing::real;
using testing::text;
using types::SqlValue;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
// The item is returned under its own name. The name is used twice, so it is copied and not moved.
ExprE item(std::string name) { return ExprE(AliasE{ExprE(VarE{name}), name}); }
ExprE call(std::string name, std::vector<ExprE> args) { return ExprE(FunctionE{std::move(name), std::move(args), false}); }
Clause unwind(ExprE e, std::string var) { return Clause{Unwind{std::move(e), std::move(var)}}; }
// A plain RETURN without ordering, skip or limit; tests that need one of these set the field
// afterwards through std::get<Return>.
Clause ret(std::vector<ExprE> items) { return Clause{Return{std::move(items), false, {}, std::nullopt, std::nullopt}}; }
ExprE ints(std::vector<std::int64_t> v) { return value(IntListV{std::move(v)}); }

class UnwindListReadTest : public testing::SqlEmitterTest {
 protected:
  const FunctionRegistry registry_ = build_function_registry();
  // The first column of every row, or a marker when the read declines.
  std::vector<SqlValue> column(const std::vector<Clause>& clauses, int index = 0) {
    auto plan = unwind_list_read(registry_, clauses);
    // A declined read records a failure and then gives an empty list, so a test that expects no
    // rows cannot pass by accident when there is no plan.
    EXPECT_TRUE(plan.has_value());
    if (!plan) return {};
    EXPECT_EQ(plan->ops.size(), 3u);
    std::vector<SqlValue> out;
    // The SELECT is the middle one of the three ops, hence the fixed index 1.
    for (auto& row : query_rows(std::get<Op::YieldSelect>(plan->ops[1].kind).select_sql)) {
      out.push_back(std::move(row[static_cast<std::size_t>(index)]));
    }
    return out;
  }
};

std::vector<SqlValue> ints_of(std::vector<std::int64_t> v) {
  std::vector<SqlValue> out;
  for (auto i : v) out.push_back(int_value(i));
  return out;
}

TEST_F(UnwindListReadTest, RowsKeepTheOrderOfTheLists) {
  // The values are out of order on purpose: a read that sorted by value would give 1, 2, 3 here.
  EXPECT_EQ(column({unwind(ints({3, 1, 2}), "x"), ret({item("x")})}), ints_of({3, 1, 2}));

  Clause ordered = ret({item("x")});
  // An explicit ORDER BY takes precedence over the order of the list.
  std::get<Return>(ordered.node).order_by.push_back(OrderBy{ExprE(VarE{"x"}), SortOrder::Asc});
  EXPECT_EQ(column({unwind(ints({3, 1, 2}), "x"), ordered}), ints_of({1, 2, 3}));

  // Two lists cross in clause order.
  const std::vector<Clause> cross = {unwind(call("range", {value(IntV{1}), value(IntV{3})}), "a"),
                                     unwind(ExprE(ListE{{value(StringV{"x"}), value(StringV{"y"})}}), "b"),
                                     ret({item("a"), item("b")})};
  // The first UNWIND is the outer loop: a stays at 1 while b runs through x and y, then a moves on
  // to 2.
  EXPECT_EQ(column(cross, 0), ints_of({1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(column(cross, 1), (std::vector<SqlValue>{text("x"), text("y"), text("x"), text("y"), text("x"), text("y")}));

  // The function name matches in upper case too. The end is inclusive and a negative step walks
  // down: 5, 3, 1.
  EXPECT_EQ(column({unwind(call("RANGE", {value(IntV{5}), value(IntV{1}), value(IntV{-2})}), "x"), ret({item("x")})}),
            ints_of({5, 3, 1}));
  EXPECT_TRUE(column({unwind(ExprE(ListE{}), "x"), ret({item("x")})}).empty());

  Clause skipped = ret({item("x")});
  // SKIP takes a constant expression, not just a literal: 1 + 1 drops the first two of three rows
  // and leaves 3.
  std::get<Return>(skipped.node).skip = Skip{operation(ArithmeticOp::Plus, value(IntV{1}), value(IntV{1}))};
  EXPECT_EQ(column({unwind(ints({1, 2, 3}), "x"), skipped}), ints_of({3}));

  // Floats stay floats; booleans are the stored booleans.
  EXPECT_EQ(column({unwind(ExprE(ListE{{value(FloatV{3.0}), value(BoolV{true}), value(NullV{})}}), "x"),
                    ret({item("x")})}),
            (std::vector<SqlValue>{real(3.0), testing::blob_value({0x01}), SqlValue()}));
  EXPECT_EQ(column({unwind(ints({7}), "x"), ret({ExprE(AliasE{operation(ArithmeticOp::Plus, ExprE(VarE{"x"}),
                                                                         value(IntV{1})),
                                                               "y"})})}),
            ints_of({8}));
}

TEST_F(UnwindListReadTest, UnsupportedShapesDecline) {
  // Asks just whether a plan comes back; no SQL is run, so even the ten-million range below costs
  // no rows.
  const auto declines = [this](std::vector<Clause> clauses) { return !unwind_list_read(registry_, clauses).has_value(); };
  // A step of 0 would never reach the end.
  EXPECT_TRUE(declines({unwind(call("range", {value(IntV{1}), value(IntV{3}), value(IntV{0})}), "x"), ret({item("x")})}));
  // The size limit is ten million values: this range holds one more and is declined, while the
  // next one holds exactly that many and is accepted.
  EXPECT_TRUE(declines({unwind(call("range", {value(IntV{1}), value(IntV{10000001})}), "x"), ret({item("x")})}));
  EXPECT_FALSE(declines({unwind(call("range", {value(IntV{1}), value(IntV{10000000})}), "x"), ret({item("x")})}));
  // This range holds 2^64 values, a count that wraps to 0 in 64 bits and would then look small
  // enough. The size check has to hold without that overflow.
  EXPECT_TRUE(declines({unwind(call("range", {value(IntV{INT64_MIN}), value(IntV{INT64_MAX})}), "x"), ret({item("x")})}));
  // One element that is a variable is enough to make the list not constant.
  EXPECT_TRUE(declines({unwind(ExprE(ListE{{value(IntV{1}), ExprE(VarE{"n"})}}), "y"), ret({item("y")})}));
  // Both clauses bind x, so the name in the RETURN would have two sources.
  EXPECT_TRUE(declines({unwind(ints({1, 2}), "x"), unwind(ints({3}), "x"), ret({item("x")})}));
  // Items beyond the native forms go through the general writer, unless
  // the RETURN orders by them.
  const ExprE doubled = ExprE(AliasE{operation(ArithmeticOp::Mul, ExprE(VarE{"x"}), value(IntV{2})), "y"});
  EXPECT_FALSE(declines({unwind(ints({1}), "x"), ret({doubled})}));
  Clause ordered = ret({doubled});
  // The sort key y is the alias of the computed item itself, which is what makes this case differ
  // from the accepted one above.
  std::get<Return>(ordered.node).order_by.push_back(OrderBy{ExprE(VarE{"y"})});
  EXPECT_TRUE(declines({unwind(ints({1}), "x"), ordered}));
  // A single infinite element makes the whole list decline.
  EXPECT_TRUE(declines({unwind(value(FloatListV{{1.0, std::numeric_limits<double>::infinity()}}), "x"), ret({item("x")})}));
  EXPECT_TRUE(declines({unwind(ints({1}), "x"), ret({})}));
  Clause negative_limit = ret({item("x")});
  // SQLite reads a negative LIMIT as no limit, so passing -1 through would return all the rows.
  std::get<Return>(negative_limit.node).limit = Limit{value(IntV{-1})};
  EXPECT_TRUE(declines({unwind(ints({1}), "x"), negative_limit}));
}

// A comprehension over a constant range is the range walked, each kept
// value mapped as it comes; one reading another UNWIND's variable, or over
// anything but a constant range, is left to the staged road.
TEST_F(UnwindListReadTest, RangeComprehensionsWalkTheRange) {
  // The loop variable is fixed to x, which the condition and the transform below refer to. Either
  // of them may be left out.
  const auto comprehension = [](ExprE source, std::optional<ExprE> condition, std::optional<ExprE> transform) {
    ListComprehensionE c{Iterator{"x", Box<ExprE>(std::move(source))}, std::nullopt, std::nullopt};
    if (condition) c.condition = Box<ExprE>(std::move(*condition));
    if (transform) c.transform = Box<ExprE>(std::move(*transform));
    return ExprE(std::move(c));
  };
  const ExprE range = call("range", {value(IntV{1}), value(IntV{6})});
  const ExprE x = ExprE(VarE{"x"});
  const ExprE even = operation(ComparisonOp::Equals, operation(ArithmeticOp::Mod, x, value(IntV{2})), value(IntV{0}));
  const ExprE tenfold = operation(ArithmeticOp::Mul, x, value(IntV{10}));
  EXPECT_EQ(column({unwind(comprehension(range, std::nullopt, tenfold), "y"), ret({item("y")})}),
            ints_of({10, 20, 30, 40, 50, 60}));
  // The condition tests the value from the range, before the transform: 2, 4 and 6 pass and become
  // 20, 40 and 60. Tested after the transform, all six values would be even and stay.
  EXPECT_EQ(column({unwind(comprehension(range, even, tenfold), "y"), ret({item("y")})}), ints_of({20, 40, 60}));
  EXPECT_EQ(column({unwind(comprehension(range, even, std::nullopt), "y"), ret({item("y")})}), ints_of({2, 4, 6}));
  // With the default step, a range from 3 to 1 is empty. It still gets a plan, one that returns no
  // rows.
  EXPECT_TRUE(column({unwind(comprehension(call("range", {value(IntV{3}), value(IntV{1})}), std::nullopt, tenfold), "y"),
                      ret({item("y")})})
                  .empty());
  // Floats and lists come as the built list would hold them.
  EXPECT_EQ(column({unwind(comprehension(range, even, operation(ArithmeticOp::Mul, x, value(FloatV{0.5}))), "y"),
                    ret({item("y")})}),
            (std::vector<SqlValue>{real(1.0), real(2.0), real(3.0)}));

  const auto declines = [this](std::vector<Clause> clauses) { return !unwind_list_read(registry_, clauses).has_value(); };
  EXPECT_TRUE(declines({unwind(ints({1, 2}), "a"),
                        unwind(comprehension(range, std::nullopt, operation(ArithmeticOp::Plus, x, ExprE(VarE{"a"}))), "y"),
                        ret({item("y")})}));
  EXPECT_TRUE(declines({unwind(comprehension(ints({1, 2}), std::nullopt, tenfold), "y"), ret({item("y")})}));
  // The size limit holds for the range under a comprehension as well, one value over ten million
  // here.
  EXPECT_TRUE(declines(
      {unwind(comprehension(call("range", {value(IntV{1}), value(IntV{10000001})}), std::nullopt, tenfold), "y"),
       ret({item("y")})}));
}

TEST_F(UnwindListReadTest, NamesAreQuoted) {
  // The double quote would end a quoted identifier early, and the rest would close the VALUES list
  // and comment out what follows.
  const std::string hostile = "a\"b'); --";
  auto plan = unwind_list_read(registry_, std::vector<Clause>{unwind(ints({1}), hostile), ret({item(hostile)})});
  ASSERT_TRUE(plan.has_value());
  const auto& sql = std::get<Op::YieldSelect>(plan->ops[1].kind).select_sql;
  // The variable's name appears just once, as the output alias with its double quote doubled; the
  // table gets the generated name u_0. In (0, 1) the 0 is the position in the list and the 1 is
  // the value, and sorting by that position is what keeps the list's order.
  EXPECT_EQ(sql,
            "WITH \"u_0\"(ord, value) AS (VALUES (0, 1))\nSELECT \"u_0\".value AS \"a\"\"b'); --\"\nFROM "
            "\"u_0\"\nORDER BY \"u_0\".ord");
  ASSERT_EQ(column({unwind(ints({1}), hostile), ret({item(hostile)})}), ints_of({1}));
}

TEST(ReadLoweringTest, RoadsOfReadOnlyBlocks) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  auto empty = lower_return_only_ir(**db, {});
  // A block without clauses still lowers to a transaction, with nothing between its begin and its
  // commit.
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(empty->ops.size(), 2u);
  EXPECT_TRUE(empty->ops[0].is<Op::BeginDeferred>());
  EXPECT_TRUE(empty->ops[1].is<Op::Commit>());

  const std::vector<Clause> unwound = {unwind(ints({1}), "x"), ret({item("x")})};
  auto native = lower_return_only_ir(**db, unwound);
  ASSERT_TRUE(native.ok());
  EXPECT_TRUE(native->ops[1].is<Op::YieldSelect>());

  const std::vector<Clause> computed = {
      unwind(ints({1}), "x"), ret({ExprE(AliasE{operation(ArithmeticOp::Mul, ExprE(VarE{"x"}), value(IntV{2})), "y"})})};
  // The native read declines a computed item: the staged pipeline takes it.
  auto staged = lower_return_only_ir(**db, computed);
  ASSERT_TRUE(staged.ok()) << query_error_to_text(staged.error());
  EXPECT_TRUE(staged->ops.front().is<Op::BeginDeferred>());
  // Looked up from the end, since the number of ops before the SELECT is left open here. What is
  // fixed is that the SELECT comes right before the commit.
  EXPECT_TRUE(staged->ops[staged->ops.size() - 2].is<Op::YieldSelect>());
  EXPECT_TRUE(staged->ops.back().is<Op::Commit>());

  // The length 3 keeps the NUL inside the name; without it the string would stop after the a. Such
  // a name is refused with an error before any plan is returned.
  const std::vector<Clause> nul_name = {unwind(ints({1}), std::string("a\0b", 3)), ret({item(std::string("a\0b", 3))})};
  auto refused_name = lower_return_only_ir(**db, nul_name);
  ASSERT_FALSE(refused_name.ok());
  EXPECT_EQ(query_error_to_text(refused_name.error()), "Invalid query: names in a query must not contain the NUL character");

  // MATCH clauses left apart take the staged road, which reads their names.
  const std::vector<Clause> two_matches = {Clause{Match{}}, Clause{Match{}}, ret({item("x")})};
  auto refused = lower_return_only_ir(**db, two_matches);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(query_error_to_text(refused.error()), "Invalid query: undefined variable 'x'");
}

}  // namespace
}  // namespace nuxo::core
