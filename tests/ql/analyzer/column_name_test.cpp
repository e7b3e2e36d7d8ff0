#include "ql/analyzer/column_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ql/syntax/tree_builders.h"

namespace nuxo::ql::analyzer {
namespace {

using namespace syntax::builders;
using syntax::Expression;
using syntax::InfixOperator;
using syntax::PrefixOperator;

TEST(ColumnName, ItemsWithParenthesesAreSpelledFromTheSource) {
  struct Case {
    const char* written;
    Expression parsed;
    std::optional<std::string> name;
  };
  std::vector<Case> cases;
  auto add = [&](const char* written, Expression e, std::optional<std::string> name) {
    cases.push_back({written, std::move(e), std::move(name)});
  };
  add("(a + b) * c", infix(InfixOperator::Multiply, paren(infix(InfixOperator::Add, var("a"), var("b"))), var("c")),
      "(a + b) * c");
  add("(a - b) / c % d ^ e",
      infix(InfixOperator::Power,
            infix(InfixOperator::Modulo,
                  infix(InfixOperator::Divide, paren(infix(InfixOperator::Subtract, var("a"), var("b"))), var("c")),
                  var("d")),
            var("e")),
      "(a - b) / c % d ^ e");
  add("a + b * c", infix(InfixOperator::Add, var("a"), infix(InfixOperator::Multiply, var("b"), var("c"))),
      std::nullopt);
  add("(n.name)", paren(prop(var("n"), "name")), "(n.name)");
  add("(0xff)", paren(int_lit(255, {}, IntegerRadix::Hexadecimal)), "(0xFF)");
  add("(0o17)", paren(int_lit(15, {}, IntegerRadix::Octal)), "(0o17)");
  add("(9223372036854775808)", paren(int_lit(std::uint64_t{1} << 63)), "(9223372036854775808)");
  add("(1.0)", paren(float_lit(1.0)), "(1)");
  add("(0.1)", paren(float_lit(0.1)), "(0.1)");
  add("(1e20)", paren(float_lit(1e20)), "(100000000000000000000)");
  add("('it''s')", paren(str_lit("it's")), "('it''s')");
  add("(x IS NOT NULL)", paren(null_test(var("x"), true)), "(x IS NOT NULL)");
  add("(x) IS NULL", null_test(paren(var("x")), false), "(x) IS NULL");
  add("(NOT x)", paren(prefix(PrefixOperator::Not, var("x"))), "(NOT x)");
  add("(-x)", paren(prefix(PrefixOperator::Minus, var("x"))), "(-x)");
  add("+(x)", prefix(PrefixOperator::Plus, paren(var("x"))), "+(x)");
  add("(x) STARTS WITH 'a' OR y", infix(InfixOperator::Or, infix(InfixOperator::StartsWith, paren(var("x")), str_lit("a")), var("y")),
      "(x) STARTS WITH 'a' OR y");
  add("(CASE WHEN x THEN 1 END)", paren(case_of(std::nullopt, vec<syntax::CaseAlternative>(when(var("x"), int_lit(1))))),
      std::nullopt);
  add("count(DISTINCT (x))", call("count", vec<Expression>(paren(var("x"))), true), "count(DISTINCT (x))");
  add("count(*) + (1)", infix(InfixOperator::Add, count_star(), paren(int_lit(1))), "count(*) + (1)");
  add("db.f($p, (null), true)", call("db.f", vec<Expression>(param("p"), paren(null_lit()), bool_lit(true))),
      "db.f($p, (null), true)");
  add("[(1), 2]", list_of(vec<Expression>(paren(int_lit(1)), int_lit(2))), "[(1), 2]");
  add("{a: (1), b: 2}", map_of(vec<syntax::MapEntry>(entry("a", paren(int_lit(1))), entry("b", int_lit(2)))),
      "{a: (1), b: 2}");
  add("(l)[0..(2)]", slice_of(paren(var("l")), int_lit(0), paren(int_lit(2))), "(l)[0..(2)]");
  add("l[..(2)]", slice_of(var("l"), std::nullopt, paren(int_lit(2))), "l[..(2)]");
  add("l[(i)]", index_of(var("l"), paren(var("i"))), "l[(i)]");
  add("(x).k", prop(paren(var("x")), "k"), "(x).k");
  add("(n:Person:Admin)", paren(label_test(var("n"), {"Person", "Admin"})), "(n:Person:Admin)");
  // A quantifier or comprehension anywhere leaves the item unnamed here.
  add("(x) + size([y IN l | y])",
      infix(InfixOperator::Add, paren(var("x")),
            call("size", vec<Expression>(list_comprehension(filter("y", var("l")), var("y"))))),
      std::nullopt);
  add("[y IN l WHERE (y)]", list_comprehension(filter("y", var("l"), paren(var("y")))), std::nullopt);

  for (const auto& c : cases) {
    EXPECT_EQ(derived_column_name(c.parsed), c.name) << c.written;
  }
}

}  // namespace
}  // namespace nuxo::ql::analyzer
