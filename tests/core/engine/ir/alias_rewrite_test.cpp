// WITH aliases read through, and a WITH folded into its RETURN.
#include "core/engine/ir/alias_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/with_return_fusion.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Uses one alias, y for n.x, and compares debug texts, so an expression that must stay untouched
// is checked against its own text.
TEST(AliasRewrite, ReplacesAliasesThroughCaseAndComprehensions) {
  const AliasMap aliases{{"y", prop("n", "x")}};
  auto text = [&](const ExprE& e) { return ql::debug_text(rewrite_expr_aliases(e, aliases)); };
  EXPECT_EQ(text(add(var("y"), lit(std::int64_t{1}))), text(add(prop("n", "x"), lit(std::int64_t{1}))));
  // A property key is stored as a VarE too, so a rewrite that visited it blindly would turn the y
  // of n.y into n.x. Keys have to be skipped.
  EXPECT_EQ(text(prop("n", "y")), ql::debug_text(prop("n", "y")));
  // An iterator named like the alias hides it in the body.
  const ExprE comp = comprehension("y", var("ys"), std::nullopt, var("y"));
  EXPECT_EQ(text(comp), ql::debug_text(comp));
  // With an iterator of another name nothing is hidden, so y is replaced both in the source and in
  // the body, while v stays.
  EXPECT_EQ(text(comprehension("v", var("y"), std::nullopt, add(var("v"), var("y")))),
            ql::debug_text(comprehension("v", prop("n", "x"), std::nullopt, add(var("v"), prop("n", "x")))));
  const auto simple_case = [](const ExprE& test) {
    return ExprE(CaseE{SCase{test, {When{lit(std::int64_t{1}), lit(std::int64_t{2})}}, null()}});
  };
  EXPECT_EQ(text(simple_case(var("y"))), ql::debug_text(simple_case(prop("n", "x"))));
  // The plain ORDER BY rewrite leaves CASE alone; the inner map reaches into it.
  EXPECT_EQ(ql::debug_text(rewrite_order_key(simple_case(var("y")), aliases)), ql::debug_text(simple_case(var("y"))));
  EXPECT_EQ(ql::debug_text(rewrite_order_key(simple_case(var("y")), aliases, aliases)),
            ql::debug_text(simple_case(prop("n", "x"))));

  // ORDER BY: a bare alias names the column, other keys read through.
  EXPECT_EQ(ql::debug_text(rewrite_order_key(var("y"), aliases)), ql::debug_text(var("y")));
  // Unlike rewrite_order_key just above, this function replaces a bare alias as well: y becomes
  // n.x.
  EXPECT_EQ(ql::debug_text(rewrite_order_item_aliases(var("y"), aliases)), ql::debug_text(prop("n", "x")));
  EXPECT_EQ(ql::debug_text(rewrite_order_key(mul(var("y"), lit(std::int64_t{2})), aliases)),
            ql::debug_text(mul(prop("n", "x"), lit(std::int64_t{2}))));
  // Keys must agree in expression and in direction, position by position. The failing pair differs
  // only in the second direction, desc against asc; two empty lists count as the same.
  EXPECT_TRUE(same_order_keys({asc(var("y")), desc(var("z"))}, {asc(var("y")), desc(var("z"))}, aliases));
  EXPECT_FALSE(same_order_keys({asc(var("y")), desc(var("z"))}, {asc(var("y")), asc(var("z"))}, aliases));
  EXPECT_TRUE(same_order_keys({}, {}, aliases));
}

// A name standing alone as the whole item does not count for expr_references_any_name, with or
// without AS; it has to sit inside a larger expression. So x and x AS a give false, while x + 1
// gives true.
TEST(AliasRewrite, ReferenceTests) {
  const NameSet x{"x"};
  EXPECT_FALSE(expr_references_any_name(var("x"), x));
  EXPECT_FALSE(expr_references_any_name(as(var("x"), "a"), x));
  EXPECT_TRUE(expr_references_any_name(add(var("x"), lit(std::int64_t{1})), x));
  EXPECT_TRUE(expr_references_var(call("f", {var("x")}), "x"));
  EXPECT_TRUE(expr_references_var(comprehension("v", var("x"), std::nullopt, std::nullopt), "x"));
  EXPECT_TRUE(expr_references_any_name(ExprE(CaseE{GCase{{When{var("x"), lit(std::int64_t{1})}}, null()}}), x));
}

TEST(ExprShapes, ConstantsAndCoalesce) {
  // The argument may be constant arithmetic and not only a literal: 2 + 3 yields 5. A property has
  // no value at this stage and gives the error below.
  EXPECT_EQ(unwind_range_int_arg(add(lit(std::int64_t{2}), lit(std::int64_t{3}))).value(), 5);
  EXPECT_EQ(unwind_range_int_arg(prop("n", "x")).error().message, "range() in UNWIND expects integer arguments");
  // Integers come back widened to double, so the literal 2 compares equal to 2.0; text has no
  // numeric value.
  EXPECT_EQ(const_numeric_value(lit(std::int64_t{2})), 2.0);
  EXPECT_EQ(const_numeric_value(lit(1.5)), 1.5);
  EXPECT_FALSE(const_numeric_value(lit("a")));
  EXPECT_EQ(lowered_text(lower_coalesce({})), "error: Invalid query: coalesce() expects at least 1 argument");
}

// The RETURN after fusion, and whether the WITH is still lowered.
std::string fused(const With& with, const Return& ret) {
  FusedProjection f = fuse_with_into_return(with, ret);
  // An empty f.with means the RETURN has taken over the work of the WITH. The parts are then
  // written in a fixed order: items, sort keys, skip, limit.
  std::string out = f.with ? "with kept; " : "with removed; ";
  for (const ExprE& item : f.ret.exprs) out += ql::debug_text(item) + "; ";
  for (const OrderBy& key : f.ret.order_by) {
    out += std::string(key.order == SortOrder::Asc ? "asc " : "desc ") + ql::debug_text(key.expr) + "; ";
  }
  if (f.ret.skip) out += "skip " + ql::debug_text(f.ret.skip->expr) + "; ";
  if (f.ret.limit) out += "limit " + ql::debug_text(f.ret.limit->expr) + "; ";
  return out;
}

TEST(WithReturnFusion, Cases) {
  const std::string nx = ql::debug_text(prop("n", "x"));
  With limited = with_({as(prop("n", "x"), "x")});
  limited.limit = Limit{lit(std::int64_t{5})};
  // The LIMIT moves to the RETURN, and x is read through to n.x but keeps AS x, so the output
  // column does not change its name.
  EXPECT_EQ(fused(limited, return_({var("x")})), "with removed; AliasE(Alias(" + nx + R"(, "x")); limit ValueE(IntV(5)); )");

  Return limited_return = return_({var("x")});
  limited_return.limit = Limit{lit(std::int64_t{2})};
  // Return has room for one limit, and here both clauses bring one, 5 and 2. The WITH therefore
  // stays and the RETURN is left as written.
  EXPECT_EQ(fused(limited, limited_return), R"(with kept; VarE("x"); limit ValueE(IntV(2)); )");

  With skipped = with_({as(prop("n", "x"), "x")});
  skipped.skip = Skip{lit(std::int64_t{1})};
  Return ordered = return_({var("x")});
  ordered.order_by = {asc(var("x"))};
  EXPECT_EQ(fused(skipped, ordered),
            "with removed; AliasE(Alias(" + nx + R"(, "x")); asc )" + nx + "; skip ValueE(IntV(1)); ");

  const ExprE count_star = call("count", {var("*")});
  // Reading c through would put count(*) inside count(c), one aggregate within another, so neither
  // clause is changed.
  EXPECT_EQ(fused(with_({as(count_star, "c")}), return_({call("count", {var("c")})})),
            R"(with kept; FunctionE { name: "count", args: [VarE("c")], distinct: false }; )");
  // Keeping the WITH does not imply an untouched RETURN: the plain c is still replaced by count(*)
  // AS c.
  EXPECT_EQ(fused(with_({as(count_star, "c")}), return_({var("c")})),
            "with kept; AliasE(Alias(" + ql::debug_text(count_star) + R"(, "c")); )");
  // The item computes with the alias instead of just naming it, and that is enough to block the
  // fusion.
  EXPECT_EQ(fused(with_({as(prop("n", "a"), "a")}), return_({add(var("a"), lit(std::int64_t{1}))})),
            R"(with kept; ArithmeticE(Plus(VarE("a"), ValueE(IntV(1)))); )");
  // The alias n hides the variable n that its own expression reads, so substituting it would leave
  // two meanings of n in one clause.
  EXPECT_EQ(fused(with_({as(prop("n", "x"), "n")}), return_({var("n")})), R"(with kept; VarE("n"); )");

  With sorted = with_({as(prop("n", "x"), "x")});
  sorted.order_by = {asc(var("x"))};
  // The sort key is copied to the RETURN as the alias x, not as n.x, since x is still an output
  // column there.
  EXPECT_EQ(fused(sorted, return_({var("x")})), "with kept; AliasE(Alias(" + nx + R"(, "x")); asc VarE("x"); )");
  // A RETURN alias that is no ORDER BY key yet is added to the order.
  EXPECT_EQ(fused(sorted, return_({var("x"), as(lit(std::int64_t{1}), "one")})),
            "with kept; AliasE(Alias(" + nx + R"(, "x")); AliasE(Alias(ValueE(IntV(1)), "one")); asc VarE("x"); asc VarE("one"); )");
}

}  // namespace
}  // namespace nuxo::core
