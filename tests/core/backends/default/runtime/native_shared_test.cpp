/*
 * Checks the helpers that native plans share: paging and sort text, column names, scalar SQL, the
 * support check and the conversion of literals. A helper that returns an optional leaves it empty
 * when an expression has no native form. The support check also reports through its second
 * argument, a set of free names that grows from call to call. Trees are built by hand except in
 * the test of nested list comprehensions, which takes them from compiled script text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/native_checks.h"
#include "core/backends/default/runtime/native_scalar.h"
#include "core/engine/compiled_text.h"
#include "ql/analyzer/clause.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE var(std::string name) { return ExprE(VarE{std::move(name)}); }
// The flag marks a DISTINCT argument, which changes what `count` means and so has to be told apart
// below.
ExprE call(std::string name, std::vector<ExprE> args, bool distinct = false) {
  return ExprE(FunctionE{std::move(name), std::move(args), distinct});
}
ExprE prop(std::string v, std::string key) {
  return ExprE(GeneralOpE{PropertyAccess{var(std::move(v)), var(std::move(key))}});
}

TEST(NativeSharedTest, PagingTakesOnlyNonNegativeIntegerConstants) {
  // Either part may be absent, and an absent part is passed on as an empty optional, not as 0.
  const auto clause = [](std::optional<std::int64_t> skip, std::optional<std::int64_t> limit) {
    std::optional<Skip> s;
    std::optional<Limit> l;
    if (skip) s = Skip{value(IntV{*skip})};
    if (limit) l = Limit{value(IntV{*limit})};
    return limit_offset_sql(s, l);
  };
  EXPECT_EQ(*clause(std::nullopt, std::nullopt), "");
  // SQLite has no OFFSET without LIMIT, and a limit of -1 means no limit, so the skip alone needs
  // this filler.
  EXPECT_EQ(*clause(2, std::nullopt), "LIMIT -1 OFFSET 2");
  EXPECT_EQ(*clause(std::nullopt, 3), "LIMIT 3");
  EXPECT_EQ(*clause(2, 3), "LIMIT 3 OFFSET 2");
  // A negative limit has to be refused here, because SQLite would read it as no limit and return
  // all rows.
  EXPECT_FALSE(clause(std::nullopt, -1).has_value());
  // The value of a parameter is not part of the expression, so it cannot be written into the text.
  EXPECT_FALSE(limit_offset_sql(std::nullopt, Limit{ExprE(ParameterE{"p"})}).has_value());
  EXPECT_EQ(literal_int(operation(ArithmeticOp::Mul, value(IntV{2}), value(IntV{3}))), 6);
}

TEST(NativeSharedTest, SortTermsAndItemTests) {
  // The resolver maps a variable to SQL that is already finished and quoted, and the text is
  // inserted unchanged.
  const ColumnResolver resolver{{"x", "\"u_0\".value"}};
  EXPECT_EQ(*native_sort_term_sql(OrderBy{var("x"), SortOrder::Desc}, resolver),
            "nuxo_cypher_sort_key(\"u_0\".value) DESC");
  // Knowing the column of `x` is not enough to sort by `x.y`, so the term is refused.
  EXPECT_FALSE(native_sort_term_sql(OrderBy{prop("x", "y"), SortOrder::Asc}, resolver).has_value());

  EXPECT_EQ(sole_count_star_alias(ExprE(AliasE{call("COUNT", {var("*")}), "c"})), "c");
  // With DISTINCT set, the item is no longer the plain row count that this helper looks for.
  EXPECT_FALSE(sole_count_star_alias(ExprE(AliasE{call("count", {var("*")}, true), "c"})).has_value());
  EXPECT_EQ(implicit_column_name(prop("n", "name")), "n.name");
  // The function name is written in small letters in the column name, whatever the query used. A
  // bare variable gets no implicit name.
  EXPECT_EQ(implicit_column_name(call("Type", {var("r")})), "type(r)");
  EXPECT_FALSE(implicit_column_name(var("n")).has_value());

  const ProjectedColumn id{ProjectedColumn::Id{"n"}, "nid"};
  const ProjectedColumn name{ProjectedColumn::Property{"n", "name"}, "nm"};
  // A sort key may name the column by its alias or repeat the expression behind it. For a property
  // both the variable and the key must agree, so `n.age` does not match the column of `n.name`.
  EXPECT_TRUE(order_key_matches_column(var("nid"), id));
  EXPECT_TRUE(order_key_matches_column(call("id", {var("n")}), id));
  EXPECT_TRUE(order_key_matches_column(prop("n", "name"), name));
  EXPECT_FALSE(order_key_matches_column(prop("n", "age"), name));

  std::vector<std::string> names;
  // Each name keeps the place of its first appearance: a, b, a, c, b becomes a, b, c.
  for (const char* n : {"a", "b", "a", "c", "b"}) push_unique_name(names, n);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Without labels the condition is the constant 1, which is true, so the caller can place it in a
  // WHERE without treating the empty case apart.
  EXPECT_EQ(and_join_or_true({}), "1");
  EXPECT_NE(and_join_or_true(std::vector<std::string>{"It's"}).find("lt_0.type = 'It''s'"), std::string::npos);
}

TEST(NativeSharedTest, NativeScalarSql) {
  const ColumnResolver resolver{{"x", "c.x"}};
  EXPECT_EQ(*native_scalar_sql(value(IntV{3}), resolver), "3");
  EXPECT_EQ(*native_scalar_sql(ExprE(AliasE{var("x"), "y"}), resolver), "c.x");
  // Arithmetic on constants is worked out beforehand, so 3 - 1 becomes 2.
  EXPECT_EQ(*native_scalar_sql(operation(ArithmeticOp::Minus, value(IntV{3}), value(IntV{1})), resolver), "2");
  EXPECT_FALSE(native_scalar_sql(var("unknown"), resolver).has_value());
  // Even with a known column for `x`, arithmetic on it has no native form here.
  EXPECT_FALSE(native_scalar_sql(operation(ArithmeticOp::Minus, var("x"), value(IntV{1})), resolver).has_value());
}

TEST(NativeSharedTest, SupportCheckCollectsFreeNames) {
  ExprNameSet free;
  // This is `[i IN xs WHERE i > k]`. The iterator `i` is bound inside and must not be reported,
  // while `xs` and `k` come from outside.
  const ExprE comprehension(ListComprehensionE{Iterator{"i", var("xs")}, ExprE(ComparisonOpE{ComparisonOp::GreaterThan, {var("i"), var("k")}}), std::nullopt});
  EXPECT_TRUE(expr_native_supported(comprehension, free, {}));
  EXPECT_EQ(free, (ExprNameSet{"k", "xs"}));
  // A pattern predicate is not supported, and it makes the expression around it unsupported too,
  // whether it sits in a CASE branch or in a function argument.
  const ExprE pattern(PatternPredicateE{});
  const ExprE in_case(CaseE{GCase{{When{value(BoolV{true}), pattern}}, value(NullV{})}});
  EXPECT_FALSE(expr_native_supported(in_case, free, {}));
  EXPECT_FALSE(expr_native_supported(call("f", {pattern}), free, {}));
  EXPECT_TRUE(expr_native_supported(ExprE(ParameterE{"p"}), free, {}));
  // A null pointer stands for an absent part and counts as supported. The cast gives the null its
  // type, so that the intended overload is chosen.
  EXPECT_TRUE(expr_native_supported(static_cast<const ExprE*>(nullptr), free, {}));
  // Names add up over the calls, so the set must be emptied before checking that `*` is not taken
  // for a variable.
  free.clear();
  EXPECT_TRUE(expr_native_supported(call("count", {var("*")}), free, {}));
  EXPECT_TRUE(free.empty());

  // The comprehension sits inside an alias and a function call, so the check has to go through the
  // whole item and not just its top.
  const std::vector<Clause> with_comprehension = {
      Clause{Return{{ExprE(AliasE{call("size", {comprehension}), "n"})}, false, {}, std::nullopt, std::nullopt}}};
  EXPECT_TRUE(block_has_list_comprehension(with_comprehension));
  const std::vector<Clause> plain = {Clause{Return{{var("n")}, false, {}, std::nullopt, std::nullopt}}};
  EXPECT_FALSE(block_has_list_comprehension(plain));

  EXPECT_EQ(node_label_group_where(NativeEndpointSpec{}), "");
  // This text begins with WHERE, so it can only open a condition, unlike label_group_filter_sql,
  // which continues one with AND.
  EXPECT_EQ(node_label_group_where(NativeEndpointSpec{false, {2, 5}, 0, std::nullopt}),
            "WHERE matched_node.label_group_id IN (2, 5)");
  EXPECT_FALSE(node_pattern_parts(PatternElement{NodePattern{}}).has_value());
  EXPECT_EQ(node_pattern_parts(PatternElement{NodePattern{"n", {"A"}, {}}})->var, "n");
}

// The first RETURN item of a one-query script as the compiler gives it.
ExprE first_item(std::string_view script) {
  const auto clauses = testing::compiled_text::clauses_of(script);
  // Calling back() on an empty vector is undefined, so a script without clauses gives a null
  // literal. If the last clause is not a RETURN, std::get throws.
  if (clauses.empty()) return value(NullV{});
  return std::get<Return>(clauses.back().node).exprs.front();
}

TEST(NativeSharedTest, ListComprehensionsAtAnyDepth) {
  struct Case {
    const char* script;
    bool found;
  };
  // Each kind of container needs its own step in the search: CASE branch, function argument, list
  // item, map value and the right side of STARTS WITH. The two false cases repeat the outer shapes
  // without a comprehension, so the container alone must not count.
  const Case cases[] = {
      {"RETURN [x IN [1] | x] AS v", true},
      {"RETURN CASE WHEN true THEN size([x IN [1] WHERE x > 0]) ELSE 0 END AS v", true},
      {"RETURN [[x IN [1] | x]] AS v", true},
      {"RETURN {a: [x IN [1] | x]} AS v", true},
      {"RETURN 'a' STARTS WITH head([x IN ['a'] | x]) AS v", true},
      {"RETURN [1, 2] AS v", false},
      {"RETURN CASE WHEN true THEN size([1]) ELSE 0 END AS v", false},
  };
  for (const Case& c : cases) EXPECT_EQ(expr_contains_list_comprehension(first_item(c.script)), c.found) << c.script;
}

TEST(NativeSharedTest, LiteralConversions) {
  // Mixed item types need the generic list form, while items of one type, as in the next check,
  // use the compact form. An empty list has no item type and ends up as an empty list of booleans.
  EXPECT_EQ(*literal_list_value(std::vector<PrimV>{IntV{1}, FloatV{2.5}}),
            types::PropertyValue(types::ListValue(types::ListValue::Generic{types::PropertyValue(std::int64_t{1}),
                                                                            types::PropertyValue(2.5)})));
  EXPECT_EQ(*literal_list_value(std::vector<PrimV>{IntV{1}, IntV{2}}),
            types::PropertyValue(types::ListValue(types::ListValue::Int64s{1, 2})));
  EXPECT_EQ(*literal_list_value(std::vector<PrimV>{}), types::PropertyValue(types::ListValue(types::ListValue::Bools{})));

  std::optional<StorageKind> kind;
  // The kind is both input and output: each call compares its literal with what earlier calls left
  // there. A boolean followed by a list is accepted, and the kind is then List.
  EXPECT_TRUE(literal_storage_kind(PrimV{BoolV{true}}, kind));
  EXPECT_TRUE(literal_storage_kind(PrimV{IntListV{{1}}}, kind));
  EXPECT_EQ(kind, StorageKind::List);
  // The reset starts a new series. The null is accepted after the integer, but the text is refused
  // because its kind differs from the integer's.
  kind.reset();
  EXPECT_TRUE(literal_storage_kind(PrimV{IntV{1}}, kind));
  EXPECT_TRUE(literal_storage_kind(PrimV{NullV{}}, kind));
  EXPECT_FALSE(literal_storage_kind(PrimV{StringV{"a"}}, kind));

  SeenScalars scalars;
  SeenBytes bytes;
  // The sets remember earlier literals, so the order of calls matters: the first 'x' gives 1, and
  // its repeat gives 0. The float gives 2, a third answer that is neither new nor seen.
  EXPECT_EQ(distinct_literal_check(PrimV{StringV{"x"}}, scalars, bytes), 1);
  EXPECT_EQ(distinct_literal_check(PrimV{StringV{"x"}}, scalars, bytes), 0);
  EXPECT_EQ(distinct_literal_check(PrimV{FloatV{1.5}}, scalars, bytes), 2);
  EXPECT_EQ(distinct_literal_check(PrimV{BoolV{true}}, scalars, bytes), 1);
  EXPECT_EQ(distinct_literal_check(PrimV{BoolV{true}}, scalars, bytes), 0);

  // The prefix includes its closing underscore and both leading ones, so `__obx` and `_agg_` stay
  // ordinary names.
  EXPECT_TRUE(is_internal_projection_name("__ob_0"));
  EXPECT_TRUE(is_internal_projection_name("__agg_1"));
  EXPECT_FALSE(is_internal_projection_name("__obx"));
  EXPECT_FALSE(is_internal_projection_name("_agg_"));

  // The tree is (a + b) + c, and flattening gives a, b, c from left to right.
  const ExprE chain = operation(ArithmeticOp::Plus, operation(ArithmeticOp::Plus, var("a"), var("b")), var("c"));
  const auto operands = flatten_plus_chain(chain);
  ASSERT_EQ(operands.size(), 3u);
  EXPECT_EQ(std::get<VarE>(operands[2]->node).name, "c");
  // Lists converted from expressions use the generic form at both levels. Even the inner list,
  // which holds text only, is not compacted as literal_list_value does with items of one type.
  EXPECT_EQ(*expr_to_property_value(ExprE(ListE{{value(IntV{1}), ExprE(ListE{{value(StringV{"a"})}})}})),
            types::PropertyValue(types::ListValue(types::ListValue::Generic{
                types::PropertyValue(std::int64_t{1}),
                types::PropertyValue(types::ListValue(types::ListValue::Generic{types::PropertyValue(std::string("a"))}))})));
  EXPECT_FALSE(literal_expr_stored_value(var("n")).has_value());
}

}  // namespace
}  // namespace nuxo::core
