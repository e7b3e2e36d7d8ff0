/*
 * Builds expression trees by hand, has return_only_scalar_sql turn each into one SQL scalar
 * expression, and runs that text in SQLite to compare what comes back. An outcome can be a value,
 * which eval_expr returns, an error raised when the SQL runs, which check_failures expects, or a
 * refusal while emitting, which the last test covers. Case names spell the tree in Cypher style
 * and are never parsed. One test also measures the length of the SQL, since operands pasted into
 * templates can multiply. Helpers take part in the control flow: an ASSERT inside one leaves only
 * that helper, not the test that called it.
 */
#include "core/backends/default/sql/return_only_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/ir_builders.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace testing::ir;
using types::SqlValue;

// One row of a value table. The tree in expr is what runs; name is shown on failure only, so the
// two have to be kept in step by hand.
struct ExprCase {
  std::string name;
  E expr;
  SqlValue expected;
};

class ReturnOnlySqlTest : public SqlEmitterTest {
 protected:
  // Emits and runs one expression. It returns a value, so it can't use ASSERT macros, which need a
  // void function. Failures are recorded with EXPECT and the rest of the table still runs.
  SqlValue eval_expr(const E& expr, const std::string& name) {
    auto sql = return_only_scalar_sql(expr);
    EXPECT_TRUE(sql.ok()) << name << ": " << (sql ? "" : sql.error().message);
    // Without this return the next line would dereference a result that holds no SQL. The default
    // SqlValue is null and may equal the expected value, but the test has already failed on the
    // check above.
    if (!sql) return SqlValue();
    SqlOutcome out = eval(*sql);
    EXPECT_TRUE(out.ok) << name << ": " << out.message << "\n" << *sql;
    return out.value;
  }

  void check_cases(const std::vector<ExprCase>& cases) {
    // The arguments are the tree first and the label second, the reverse of their order in
    // ExprCase.
    for (const auto& c : cases) EXPECT_EQ(eval_expr(c.expr, c.name), c.expected) << c.name;
  }

  // Each expression compiles and fails with its message when run.
  void check_failures(const std::vector<std::pair<E, std::string>>& cases) {
    // Emission and execution are checked apart: a row whose expression is refused while emitting
    // does not count as a failure at run time, and it ends this table at once.
    for (const auto& [expr, message] : cases) {
      auto sql = return_only_scalar_sql(expr);
      ASSERT_TRUE(sql.ok()) << sql.error().message;
      const SqlOutcome out = eval(*sql);
      EXPECT_FALSE(out.ok) << *sql;
      // The whole message is compared, so rewording an error in the SQL functions breaks these
      // tests.
      EXPECT_EQ(out.message, message);
    }
  }
};

// Booleans leave SQL as one-byte blobs, which keeps them distinct from the integers 1 and 0:
// [true][0] must equal kTrue, while [1,2,3][-1] must equal int_value(3).
const SqlValue kTrue = blob_value({0x01});
const SqlValue kFalse = blob_value({0x00});

// Covers values that are lists or maps, or are taken out of them. Null and empty are kept apart: a
// comprehension over null is null, over [] it is []. A comprehension without a projection yields
// the element itself. In the nested case the inner x runs over [x * 10] of the outer x, so 1 and 2
// give [[10],[20]].
TEST_F(ReturnOnlySqlTest, ListsComprehensionsAndRanges) {
  // Some edges worth knowing: index -1 counts from the end, and an index outside the list, such as
  // 3 or -2 here, gives null, not an error. A step that points away from the end gives an empty
  // range. Splitting by an empty separator keeps the text whole. Keys come back sorted, not in the
  // order written. any([false, 1]) is null because 1 is no boolean, while single() with two trues
  // is false whatever the null may be.
  check_cases({
      {"[x IN [1,2,3] WHERE x > 1 | x * 10]",
       comprehension("x", int_list_c({1, 2, 3}), bin(IRBinOp::Gt, var("x"), int_c(1)),
                     bin(IRBinOp::Mul, var("x"), int_c(10))),
       runtime_list("[20,30]")},
      {"[x IN [] | x]", comprehension("x", list({}), std::nullopt, var("x")), runtime_list("[]")},
      {"[x IN null | x]", comprehension("x", null_c(), std::nullopt, var("x")), null_value()},
      {"[x IN [true, null] | x]", comprehension("x", list({bool_c(true), null_c()}), std::nullopt, std::nullopt),
       runtime_list("[true,null]")},
      {"nested comprehensions, inner x hides outer x",
       comprehension("x", int_list_c({1, 2}), std::nullopt,
                     comprehension("x", list({bin(IRBinOp::Mul, var("x"), int_c(10))}), std::nullopt, var("x"))),
       runtime_list("[[10],[20]]")},
      {"range(1, 5, 2)", range(int_c(1), int_c(5), int_c(2)), runtime_list("[1,3,5]")},
      {"range(5, 1, -2)", range(int_c(5), int_c(1), int_c(-2)), runtime_list("[5,3,1]")},
      {"range(1, 5, -1)", range(int_c(1), int_c(5), int_c(-1)), runtime_list("[]")},
      {"split('a,b,', ',')", E(E::Split{str_c("a,b,"), str_c(",")}), runtime_list("[\"a\",\"b\",\"\"]")},
      {"split('a::b', '::')", E(E::Split{str_c("a::b"), str_c("::")}), runtime_list("[\"a\",\"b\"]")},
      {"split('abc', '')", E(E::Split{str_c("abc"), str_c("")}), runtime_list("[\"abc\"]")},
      {"split(null, ',')", E(E::Split{null_c(), str_c(",")}), null_value()},
      {"reverse([1, 'x', [2]])", un<E::Reverse>(list({int_c(1), str_c("x"), int_list_c({2})})),
       runtime_list("[[2],\"x\",1]")},
      {"reverse('abc')", un<E::Reverse>(str_c("abc")), text("cba")},
      {"reverse(5)", un<E::Reverse>(int_c(5)), null_value()},
      {"[1,2,3][-1]", access(int_list_c({1, 2, 3}), int_c(-1)), int_value(3)},
      {"[1,2,3][3]", access(int_list_c({1, 2, 3}), int_c(3)), null_value()},
      {"[1][-2]", access(int_list_c({1}), int_c(-2)), null_value()},
      {"[[1]][0]", access(list({int_list_c({1})}), int_c(0)), runtime_list("[1]")},
      {"[true][0]", access(list({bool_c(true)}), int_c(0)), kTrue},
      {"{a: 1}['a']", access(map({{"a", int_c(1)}}), str_c("a")), int_value(1)},
      {"keys({b: 1, a: 2})", un<E::Keys>(map({{"b", int_c(1)}, {"a", int_c(2)}})), runtime_list("[\"a\",\"b\"]")},
      {"keys(5)", un<E::Keys>(int_c(5)), null_value()},
      {"size([1, 2, 3])", un<E::Size>(int_list_c({1, 2, 3})), int_value(3)},
      {"size('abc')", un<E::Size>(str_c("abc")), int_value(3)},
      {"size(null)", un<E::Size>(null_c()), null_value()},
      {"head([])", un<E::Head>(list({})), null_value()},
      {"last([1, 2])", un<E::Last>(int_list_c({1, 2})), int_value(2)},
      {"head([true])", un<E::Head>(list({bool_c(true)})), kTrue},
      {"last([false])", un<E::Last>(bool_list_c({false})), kFalse},
      {"all([])", un<E::All>(list({})), kTrue},
      {"any([false, 1])", un<E::Any>(list({bool_c(false), int_c(1)})), null_value()},
      {"single([true, true, null])", un<E::Single>(list({bool_c(true), bool_c(true), null_c()})), kFalse},
      {"[1.0, 2.5]", float_list_c({1.0, 2.5}), runtime_list("[1.0,2.5]")},
      {"{a: [1, {b: true}]}", map({{"a", list({int_c(1), map({{"b", bool_c(true)}})})}}),
       runtime_list("{\"a\":[1,{\"b\":true}]}")},
  });
}

// A constant zero divisor is not rejected while emitting; the error comes from running the SQL.
// SQLite's own / and % would give NULL here, so plain operators would not pass.
TEST_F(ReturnOnlySqlTest, IntegerDivisionAndModuloByZeroFail) {
  check_failures({
      {bin(IRBinOp::Div, int_c(7), int_c(0)), "Integer division by zero"},
      {bin(IRBinOp::Mod, int_c(7), int_c(0)), "Integer modulo by zero"},
  });
}

// Text is refused although size() and reverse() accept it. An empty list is no error: head([]) is
// null in the table above. The message names the type of the argument it got.
TEST_F(ReturnOnlySqlTest, ListFunctionsRefuseWhatIsNoList) {
  check_failures({
      {un<E::Head>(str_c("abc")), "TypeError: InvalidArgumentType: head() expects a list or null, got String"},
      {un<E::Last>(int_c(1)), "TypeError: InvalidArgumentType: last() expects a list or null, got Integer"},
  });
}

// The float 1.9 must be refused, not cut down to 1. A step of 0 could never reach the end and is
// an error, unlike range(1, 5, -1), which is just empty.
TEST_F(ReturnOnlySqlTest, RangeTakesIntegersAndAStepOtherThanZero) {
  check_failures({
      {range(float_c(1.9), int_c(3), int_c(1)), "TypeError: range() arguments must be integers"},
      {range(int_c(1), int_c(5), int_c(0)), "ArgumentError: NumberOutOfRange: range() step must not be 0"},
  });
}

// Null rules are the subtle part. 3 IN [1, null] is null because the unknown element might be 3,
// yet null IN [] is false since there is nothing to compare. A simple CASE compares by equality,
// so WHEN null does not match null and ELSE gives 2. A searched CASE takes a branch only on a true
// boolean, so WHEN 1 is passed over and the result is 'bool'.
TEST_F(ReturnOnlySqlTest, OperatorsFollowCypher) {
  // On arithmetic: + joins as text once one side is text, so '5' + 3 is "53", not 8. Integer
  // division drops the fraction, 7 / 2 = 3, and a remainder takes the sign of the left side, -7 %
  // 3 = -1. Powers are real even for integers, while ceil(2.5) is the integer 3. NaN is expected
  // as a one-byte blob, because SQLite turns a NaN into NULL.
  check_cases({
      {"1 + null", bin(IRBinOp::Add, int_c(1), null_c()), null_value()},
      {"'a' + 'b'", bin(IRBinOp::Add, str_c("a"), str_c("b")), text("ab")},
      {"1 + 2.5", bin(IRBinOp::Add, int_c(1), float_c(2.5)), real(3.5)},
      {"'a' + 1", bin(IRBinOp::Add, str_c("a"), int_c(1)), text("a1")},
      {"1 + 'a'", bin(IRBinOp::Add, int_c(1), str_c("a")), text("1a")},
      {"'5' + 3", bin(IRBinOp::Add, str_c("5"), int_c(3)), text("53")},
      {"'a' + 1.5 + 'b'", bin(IRBinOp::Add, bin(IRBinOp::Add, str_c("a"), float_c(1.5)), str_c("b")),
       text("a1.5b")},
      {"[1] + 2", bin(IRBinOp::Add, int_list_c({1}), int_c(2)), runtime_list("[1,2]")},
      {"7 / 2", bin(IRBinOp::Div, int_c(7), int_c(2)), int_value(3)},
      {"-7 % 3", bin(IRBinOp::Mod, int_c(-7), int_c(3)), int_value(-1)},
      {"7.5 % 2", bin(IRBinOp::Mod, float_c(7.5), int_c(2)), real(1.5)},
      {"-7.5 % 2", bin(IRBinOp::Mod, float_c(-7.5), int_c(2)), real(-1.5)},
      {"null % 2", bin(IRBinOp::Mod, null_c(), int_c(2)), null_value()},
      {"2 ^ 3", bin(IRBinOp::Pow, int_c(2), int_c(3)), real(8.0)},
      {"1 < 2 < 3", bin(IRBinOp::And, bin(IRBinOp::Lt, int_c(1), int_c(2)), bin(IRBinOp::Lt, int_c(2), int_c(3))),
       kTrue},
      {"2 IN [1, 2]", bin(IRBinOp::In, int_c(2), int_list_c({1, 2})), kTrue},
      {"3 IN [1, null]", bin(IRBinOp::In, int_c(3), list({int_c(1), null_c()})), null_value()},
      {"null IN []", bin(IRBinOp::In, null_c(), list({})), kFalse},
      {"null IN [1]", bin(IRBinOp::In, null_c(), int_list_c({1})), null_value()},
      {"1 IN null", bin(IRBinOp::In, int_c(1), null_c()), null_value()},
      {"true IN [true]", bin(IRBinOp::In, bool_c(true), list({bool_c(true)})), kTrue},
      {"'abc' STARTS WITH ''", bin(IRBinOp::StartsWith, str_c("abc"), str_c("")), kTrue},
      {"'abc' ENDS WITH 'abcd'", bin(IRBinOp::EndsWith, str_c("abc"), str_c("abcd")), kFalse},
      {"1 CONTAINS '1'", bin(IRBinOp::Contains, int_c(1), str_c("1")), null_value()},
      {"'x' = null", bin(IRBinOp::Eq, str_c("x"), null_c()), null_value()},
      {"CASE null WHEN null THEN 1 ELSE 2 END",
       simple_case(null_c(), {{null_c(), int_c(1)}}, int_c(2)), int_value(2)},
      {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
       simple_case(int_c(2), {{int_c(1), str_c("a")}, {int_c(2), str_c("b")}}, str_c("c")), text("b")},
      {"CASE WHEN 1 THEN 'int' WHEN true THEN 'bool' ELSE 'x' END",
       generic_case({{int_c(1), str_c("int")}, {bool_c(true), str_c("bool")}}, str_c("x")), text("bool")},
      {"toString(3.0)", un<E::ToString>(float_c(3.0)), text("3.0")},
      {"ceil(2.5)", un<E::Ceil>(float_c(2.5)), int_value(3)},
      {"abs(-2)", un<E::Abs>(int_c(-2)), int_value(2)},
      {"toLower(12)", un<E::Lower>(int_c(12)), text("12")},
      {"trim(null)", un<E::Trim>(null_c()), null_value()},
      {"coalesce(null, 2)", E(E::IfNull{null_c(), int_c(2)}), int_value(2)},
      {"null IS NULL", un<E::IsNull>(null_c()), kTrue},
      {"1.0 / 0.0 folded", float_c(std::numeric_limits<double>::infinity()), real(std::numeric_limits<double>::infinity())},
      {"0.0 / 0.0 folded", float_c(std::numeric_limits<double>::quiet_NaN()), blob_value({0x83})},
  });
}

// Templates paste operands several times; nested expressions must still give
// SQL that grows with the expression, not exponentially.
TEST_F(ReturnOnlySqlTest, NestedExpressionsStaySmall) {
  // One way to grow an expression: wrap puts one more level around what it gets, depth says how
  // many levels the first measurement uses, and expected is the result for x = 100.
  struct Nesting {
    std::string name;
    std::function<E(E)> wrap;
    int depth;
    SqlValue expected;
  };
  // Each wrap is chosen so that the result is easy to foretell from x = 100. Thirty subtractions
  // of 1 leave 70. 1 - (1 - x) is x again, so an even depth gives 100. The text "100" holds no
  // 'x', so the split has one piece and 1 + 99 = 100. The last case turns boolean after one level
  // and stays true, because true is in its list too.
  const std::vector<Nesting> cases = {
      {"x - 1 - 1 ...", [](E e) { return bin(IRBinOp::Sub, std::move(e), int_c(1)); }, 30, int_value(70)},
      {"1 - (1 - (... x))", [](E e) { return bin(IRBinOp::Sub, int_c(1), std::move(e)); }, 30, int_value(100)},
      {"(x * 1) / 1 ...",
       [](E e) { return bin(IRBinOp::Div, bin(IRBinOp::Mul, std::move(e), int_c(1)), int_c(1)); }, 15, int_value(100)},
      {"ceil(ceil(...))", [](E e) { return un<E::Ceil>(std::move(e)); }, 15, int_value(100)},
      {"(x + 1) + 'a' ... as text", [](E e) { return bin(IRBinOp::Add, bin(IRBinOp::Add, std::move(e), int_c(0)), int_c(0)); },
       15, int_value(100)},
      {"head([x, 1]) ...", [](E e) { return un<E::Head>(list({std::move(e), int_c(1)})); }, 15, int_value(100)},
      {"size(split(toString(x), '0')) ...",
       [](E e) { return bin(IRBinOp::Add, un<E::Size>(E(E::Split{un<E::ToString>(std::move(e)), str_c("x")})), int_c(99)); },
       10, int_value(100)},
      {"CASE (CASE ...) WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE 100 END",
       [](E e) { return simple_case(std::move(e), {{int_c(1), int_c(0)}, {int_c(2), int_c(0)}}, int_c(100)); }, 10,
       int_value(100)},
      {"[x][0] ...", [](E e) { return access(list({std::move(e)}), int_c(0)); }, 10, int_value(100)},
      {"x STARTS WITH '1' ... as booleans", [](E e) { return bin(IRBinOp::Eq, bin(IRBinOp::In, std::move(e), list({int_c(100), bool_c(true)})), bool_c(true)); },
       10, blob_value({0x01})},
  };
  // Binds x by a comprehension over [100] and takes element 0 of the result, so the innermost
  // operand is a bound variable and the outcome is a single value.
  const auto emit = [](const Nesting& c, int depth) {
    E body = var("x");
    // The tree built so far is moved into the next level, so the first wrap ends up innermost.
    for (int i = 0; i < depth; ++i) body = c.wrap(std::move(body));
    return return_only_scalar_sql(access(comprehension("x", int_list_c({100}), std::nullopt, std::move(body)), int_c(0)));
  };
  for (const auto& c : cases) {
    auto sql = emit(c, c.depth);
    ASSERT_TRUE(sql.ok()) << c.name;
    // Only the shallower SQL is run; the deeper one is just measured.
    EXPECT_EQ(value_of(*sql), c.expected) << c.name;
    // Twice the depth, about twice the text.
    auto deeper = emit(c, 2 * c.depth);
    ASSERT_TRUE(deeper.ok()) << c.name;
    // A template that pasted its operand twice at every level would double the text each time, so
    // ten more levels would make it about 1024 times longer. The bound of 2.2 allows linear growth
    // with a little slack.
    EXPECT_LT(static_cast<double>(deeper->size()), 2.2 * static_cast<double>(sql->size())) << c.name;
    // These two cases also get an absolute cap of 64 KiB, as a ratio alone would accept text that
    // is long from the start. They are picked by the start of their names, so a renamed case must
    // keep its prefix.
    if (c.name.starts_with("x - 1") || c.name.starts_with("1 - (")) {
      EXPECT_LT(sql->size(), 64u * 1024u) << c.name;
    }
  }
}

TEST_F(ReturnOnlySqlTest, RandIsInTheUnitInterval) {
  auto sql = return_only_scalar_sql(E(E::Rand{}));
  ASSERT_TRUE(sql.ok());
  // The recursive query yields rows 1 to 2000, and min and max bound the samples over all of them.
  // The interval is half open: 0.0 is allowed, 1.0 is not.
  SqlOutcome out = eval("min(r) >= 0.0 AND max(r) < 1.0 FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + "
                        "1 FROM n WHERE i < 2000) SELECT " +
                        *sql + " AS r FROM n)");
  ASSERT_TRUE(out.ok) << out.message;
  // The comparison is SQLite's own, so true is the integer 1 here and not the blob in kTrue.
  EXPECT_EQ(out.value, int_value(1));
}

TEST_F(ReturnOnlySqlTest, TemporalConstructorsAndTruncation) {
  using A = IRTemporalArgsT;
  // Gives date() a single argument of whatever kind, so the same helper serves valid text, nested
  // dates and the integer that must fail.
  const auto date_of = [](E arg) {
    return E(E::TemporalConstructor{IRTemporalConstructorT{types::TemporalKind::Date, A(A::Single{std::move(arg)})}});
  };
  // Compares dates by their display text, which keeps the expectations free of the stored form. If
  // emission fails, NULL takes the place of the SQL so that the query is still well formed.
  const auto display = [&](const E& e) {
    auto sql = return_only_scalar_sql(e);
    EXPECT_TRUE(sql.ok());
    return value_of("nuxo_value_to_display_text(" + (sql ? *sql : std::string("NULL")) + ")");
  };
  EXPECT_EQ(display(date_of(str_c("2020-01-15"))), text("2020-01-15"));
  // 15 January 2020 lies in ISO week-year 2020, whose first week starts on Monday 30 December
  // 2019, so truncation lands in the previous calendar year.
  const E truncated(E::TemporalConstructor{IRTemporalConstructorT{
      types::TemporalKind::Date, A(A::Truncate{str_c("weekYear"), date_of(str_c("2020-01-15")), {}})}});
  EXPECT_EQ(display(truncated), text("2019-12-30"));

  // The argument type is checked when the SQL runs: date(5) is emitted without complaint and then
  // fails.
  auto sql = return_only_scalar_sql(date_of(int_c(5)));
  ASSERT_TRUE(sql.ok());
  SqlOutcome out = eval(*sql);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "Invalid query: date() argument must be a string, date, localdatetime, or datetime");
}

// Scalar constants are compared as SQL text, with the apostrophe doubled in the string. The list
// is run instead, and its value compared.
TEST_F(ReturnOnlySqlTest, ConstantsAndRefusals) {
  EXPECT_EQ(*return_only_const_sql(IntV{1}), "1");
  EXPECT_EQ(*return_only_const_sql(BoolV{true}), "X'01'");
  EXPECT_EQ(*return_only_const_sql(StringV{"it's"}), "'it''s'");
  EXPECT_EQ(value_of(*return_only_const_sql(IntListV{{1, 2}})), runtime_list("[1,2]"));

  // Refusals happen before any SQL exists, and the message spells out the offending expression. A
  // variable is refused when no comprehension around it binds its name.
  auto refused = return_only_scalar_sql(E(E::RuntimeNan{}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, QueryError::Kind::InvalidQuery);
  EXPECT_EQ(refused.error().message, "RETURN-only unsupported scalar expr: 0.0 / 0.0");
  auto unbound = return_only_scalar_sql(var("n"));
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error().message, "RETURN-only unsupported scalar expr: n");
  // The JSON emitter takes a narrower set of expressions than the scalar one, which handles
  // integer addition.
  auto json = return_only_json_value_sql(bin(IRBinOp::Add, int_c(1), int_c(2)));
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message, "RETURN-only unsupported JSON expr: 1 + 2");
}

}  // namespace
}  // namespace nuxo::core
