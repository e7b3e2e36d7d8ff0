// The WITH or RETURN of a staged block into its projection record.
#include "core/engine/ir/staged_projection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// The scope is fixed: nodes a and b, one hidden node name, the scalar x and one hidden scalar
// name. Each test passes only the clause parts it needs and compares the whole record as text, so
// an extra or missing line fails as surely as a wrong one.
class StagedProjectionTest : public ::testing::Test {
 protected:
  // The items (one per line), then the order keys, the filter and the flags.
  std::string lower(std::vector<ExprE> items, std::vector<OrderBy> order_by = {}, const ExprE* where = nullptr,
                    const ExprE* skip = nullptr, const ExprE* limit = nullptr, bool is_with = false) const {
    // where, skip and limit are pointers, and null means the clause was not written. The caller's
    // expressions must therefore stay alive during the call.
    const ProjectionClause clause{is_with, items, false, where, order_by, skip, limit};
    const ProjectionContext context{nodes_, rels_, paths_, none_, {}, none_, scalars_, false};
    auto r = lower_projection_block(registry_, clause, context);
    if (!r) return "error: " + query_error_to_text(r.error());
    std::string out;
    for (const ReturnItem& item : r->items) out += ql::debug_text(item) + "\n";
    for (const ProjectionOrderKey& key : r->order_by) out += ql::debug_text(key) + "\n";
    // Absent parts print nothing, so an expected text without a where, skip or limit line also
    // asserts that the part is absent.
    if (!std::holds_alternative<ProjectionFilter::None>(r->where_filter.node)) {
      out += "where " + ql::debug_text(r->where_filter) + "\n";
    }
    if (r->skip) out += "skip " + ql::debug_text(*r->skip) + "\n";
    if (r->limit) out += "limit " + ql::debug_text(*r->limit) + "\n";
    if (r->has_aggregation) out += "has_aggregation\n";
    return out;
  }

  FunctionRegistry registry_ = build_function_registry();
  // b has slot 0 and a has slot 1, so a listing by name differs from a listing by slot.
  NameMap nodes_{{"b", 0}, {"a", 1}, {"__anon_n2", 2}};
  NameMap rels_;
  NameMap paths_;
  NameSet none_;
  std::vector<std::string> scalars_{"x", "__merge_0_n0"};
};

// The star lists the nodes by name, a before b although b has the lower slot, and then the scalar
// x. __anon_n2 and __merge_0_n0 are in scope but produce no column.
TEST_F(StagedProjectionTest, StarExpandsToVisibleNames) {
  EXPECT_EQ(lower({var("*")}),
            "Node { var: 1, alias: \"a\" }\n"
            "Node { var: 0, alias: \"b\" }\n"
            "Scalar { expr: Var(\"x\"), alias: \"x\", phase: PreAgg }\n");
  // A hidden ORDER BY item goes after the expanded ones.
  EXPECT_EQ(lower({var("*")}, {asc(add(prop("a", "age"), lit(std::int64_t{1})))}),
            "Node { var: 1, alias: \"a\" }\n"
            "Node { var: 0, alias: \"b\" }\n"
            "Scalar { expr: Var(\"x\"), alias: \"x\", phase: PreAgg }\n"
            "Scalar { expr: Binary(Add, Graph(Prop { kind: Node, var: \"a\", key: \"age\" }), Const(IntV(1))), alias: \"__ob_1\", phase: PreAgg }\n"
            "ProjectionOrderKey { name: \"__ob_1\", order: Asc }\n");
}

// An ORDER BY key is matched to an output column by alias or by expression: with a.age AS age,
// both age and a.age sort on column age and add no hidden item. A computed key that matches
// neither way becomes an extra item, and writing it twice still adds only one.
TEST_F(StagedProjectionTest, OrderByKeys) {
  EXPECT_EQ(lower({as(prop("a", "age"), "age")}, {asc(var("age")), desc(prop("a", "age"))}),
            "NodeProperty { var: 1, key: \"age\", alias: \"age\" }\n"
            "ProjectionOrderKey { name: \"age\", order: Asc }\n"
            "ProjectionOrderKey { name: \"age\", order: Desc }\n");
  // Keys that are no output column become hidden items, one per distinct key.
  EXPECT_EQ(lower({as(var("x"), "y")}, {asc(add(prop("a", "age"), lit(std::int64_t{1}))),
                                        asc(add(prop("a", "age"), lit(std::int64_t{1})))}),
            "Scalar { expr: Var(\"x\"), alias: \"y\", phase: PreAgg }\n"
            "Scalar { expr: Binary(Add, Graph(Prop { kind: Node, var: \"a\", key: \"age\" }), Const(IntV(1))), alias: \"__ob_1\", phase: PreAgg }\n"
            "ProjectionOrderKey { name: \"__ob_1\", order: Asc }\n"
            "ProjectionOrderKey { name: \"__ob_1\", order: Asc }\n");
  // Hidden items are known by their names: a column may not take one.
  for (const std::string name : {"__ob_1", "__agg_0"}) {
    // __agg_0 is refused although nothing here aggregates, so the rule is about the name itself
    // and not about an actual clash.
    EXPECT_EQ(lower({as(var("x"), name)}, {asc(add(prop("a", "age"), lit(std::int64_t{1})))}),
              "error: Invalid query: the name '" + name +
                  "' is reserved: names beginning with __ob_ or __agg_ cannot be RETURN or WITH columns");
  }
  EXPECT_EQ(lower({var("a")}, {asc(var("zz"))}), "error: Invalid query: undefined variable 'zz'");
}

// An aggregate inside a larger expression is pulled out into its own item and replaced by a
// variable. For sum(a.v) + 1 over the values 2 and 3, __agg_0 is 5 and the PostAgg scalar then
// gives 6. The hoisted items follow the written ones. An aggregate that is the whole item, like
// count(x.k) AS c, keeps its own alias instead of a generated name.
TEST_F(StagedProjectionTest, AggregatesAndPostAggregationItems) {
  // sum(a) + 1 and avg(b) * 2 hoist __agg_0 and __agg_1, in item order.
  EXPECT_EQ(lower({add(call("sum", {prop("a", "v")}), lit(std::int64_t{1})), mul(call("avg", {prop("b", "v")}), lit(std::int64_t{2}))}),
            "Scalar { expr: Binary(Add, Var(\"__agg_0\"), Const(IntV(1))), alias: \"sum(a.v) + 1\", phase: PostAgg }\n"
            "Scalar { expr: Binary(Mul, Var(\"__agg_1\"), Const(IntV(2))), alias: \"avg(b.v) * 2\", phase: PostAgg }\n"
            "Agg(AggItem { kind: Sum, arg: NodeProp { var: 1, key: \"v\" }, percentile: None, distinct: false, alias: \"__agg_0\" })\n"
            "Agg(AggItem { kind: Avg, arg: NodeProp { var: 0, key: \"v\" }, percentile: None, distinct: false, alias: \"__agg_1\" })\n"
            "has_aggregation\n");
  // A grouping item's expression inside a post-aggregation item reads its column.
  EXPECT_EQ(lower({as(prop("a", "name"), "nm"), as(add(prop("a", "name"), call("toString", {call("count", {var("*")})})), "s")}),
            "NodeProperty { var: 1, key: \"name\", alias: \"nm\" }\n"
            "Scalar { expr: Binary(Add, Var(\"nm\"), ToString(Var(\"__agg_0\"))), alias: \"s\", phase: PostAgg }\n"
            "Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: \"__agg_0\" })\n"
            "has_aggregation\n");
  // count(x.k) over a row value.
  EXPECT_EQ(lower({as(prop("x", "k"), "k"), as(call("count", {prop("x", "k")}), "c")}),
            "Scalar { expr: RowField { alias: \"x\", field: Some(\"k\") }, alias: \"k\", phase: PreAgg }\n"
            "Agg(AggItem { kind: Count, arg: Expr(RowField { alias: \"x\", field: Some(\"k\") }), percentile: None, distinct: false, alias: \"c\" })\n"
            "has_aggregation\n");
}

// The node comes last, after three scalars, so listing nodes before scalars would change the text.
// Items without an alias are named after their expression, as in x+1 and x.k.
TEST_F(StagedProjectionTest, ItemsComeOutInWrittenOrder) {
  EXPECT_EQ(lower({add(var("x"), lit(std::int64_t{1})), var("x"), prop("x", "k"), var("a")}),
            "Scalar { expr: Binary(Add, Var(\"x\"), Const(IntV(1))), alias: \"x+1\", phase: PreAgg }\n"
            "Scalar { expr: Var(\"x\"), alias: \"x\", phase: PreAgg }\n"
            "Scalar { expr: RowField { alias: \"x\", field: Some(\"k\") }, alias: \"x.k\", phase: PreAgg }\n"
            "Node { var: 1, alias: \"a\" }\n");
}

TEST_F(StagedProjectionTest, NoColumnVanishes) {
  // The aggregate over a property of a value that is no graph variable
  // yields no item; the projection fails rather than lose the column.
  EXPECT_EQ(lower({var("a"), call("sum", {prop("x", "k")})}), "error: Invalid query: unknown variable x");
}

// Both spellings must yield the same text, including the default alias, which carries the function
// name in lower case.
TEST_F(StagedProjectionTest, PercentilesInsideLargerItemsAreAggregates) {
  // Taken out of the sum like any aggregate, whatever the letter case, with
  // its percentile argument.
  for (const char* name : {"percentileDisc", "PERCENTILEDISC"}) {
    EXPECT_EQ(lower({var("a"), add(call(name, {prop("x", "k"), lit(0.5)}), lit(std::int64_t{1}))}),
              "Node { var: 1, alias: \"a\" }\n"
              "Scalar { expr: Binary(Add, Var(\"__agg_0\"), Const(IntV(1))), alias: \"percentiledisc(x.k, 0.5) + 1\", phase: PostAgg }\n"
              "Agg(AggItem { kind: PercentileDisc, arg: Expr(RowField { alias: \"x\", field: Some(\"k\") }), "
              "percentile: Some(Const(FloatV(0.5))), distinct: false, alias: \"__agg_0\" })\n"
              "has_aggregation\n")
        << name;
  }
}

TEST_F(StagedProjectionTest, WhereSkipAndLimit) {
  // WITH a AS m renames the column, but the filter is lowered against the input variables, so
  // m.age > 1 becomes a test on a.age.
  const ExprE where = gt(prop("m", "age"), lit(std::int64_t{1}));
  EXPECT_EQ(lower({as(var("a"), "m")}, {}, &where, nullptr, nullptr, true),
            "Node { var: 1, alias: \"m\" }\n"
            "where Scalar(Binary(Gt, Graph(Prop { kind: Node, var: \"a\", key: \"age\" }), Const(IntV(1))))\n");
  // A pattern with no elements is an error, not a filter that matches everything.
  const ExprE empty_pattern = PatternPredicateE{};
  EXPECT_EQ(lower({var("a")}, {}, &empty_pattern, nullptr, nullptr, true),
            "error: Invalid query: pattern predicate must not be empty");
  // WITH a AS m WHERE (m)-->(): a filter over the pattern, renamed to a.
  const ExprE pattern_where = pattern_predicate({node_el("m"), rel_el(std::nullopt), node_el(std::nullopt)});
  EXPECT_EQ(lower({as(var("a"), "m")}, {}, &pattern_where, nullptr, nullptr, true), "Node { var: 1, alias: \"m\" }\nwhere Filter(ExistsPattern(IRExistsPatternT { elements: [Node { alias: Some(\"m\"), correlation: Some(IRPatternCorrelationT { alias: \"a\", kind: Node, var: \"a\" }), labels: [], props: [] }, Edge { alias: None, correlation: None, direction: Right, types: [], range: None, props: [] }, Node { alias: None, correlation: None, labels: [], props: [] }], where_: None }))\n");
  // SKIP is evaluated during lowering, so 1 + 1 arrives as the constant 2.
  const ExprE skip = add(lit(std::int64_t{1}), lit(std::int64_t{1}));
  // a.x can differ from row to row, so it cannot serve as a limit.
  const ExprE limit = prop("a", "x");
  EXPECT_EQ(lower({var("a")}, {}, nullptr, &skip), "Node { var: 1, alias: \"a\" }\nskip Const(IntV(2))\n");
  EXPECT_EQ(lower({var("a")}, {}, nullptr, nullptr, &limit),
            "error: Invalid query: SKIP/LIMIT expression must not depend on variables");
  // The iterator x is bound by the comprehension itself, while xs and y are both undefined. The
  // error names xs, the source, rather than y from the body.
  EXPECT_EQ(lower({comprehension("x", var("xs"), std::nullopt, add(var("x"), var("y")))}),
            "error: Invalid query: undefined variable 'xs'");
}

}  // namespace
}  // namespace nuxo::core
