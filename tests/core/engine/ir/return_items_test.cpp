// RETURN/WITH items into ReturnItems, through the registry's entries.
#include "core/engine/ir/return_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/function_entries.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Lowers hand-built items against a small fixed set of names: node n, relationship r, path p, and
// both, which is a node and a relationship. Other names the tests use, such as row, v or m, are in
// none of the maps and so show how unknown variables are treated.
class ReturnItems : public ::testing::Test {
 protected:
  std::string lower(std::vector<ExprE> items, std::vector<OrderBy> order_by = {},
                    DroppedItems dropped = DroppedItems::Fail) const {
    // Built from the members on each call, so a test can add a name to nodes_ between two calls
    // and the second call sees it.
    const ReturnItemsScope scope{nodes_, rels_, paths_, varlen_, {}};
    auto r = lower_return_items(registry_, items, order_by, scope, dropped);
    if (!r) return "error: " + query_error_to_text(r.error());
    // The text has a fixed order: items, order keys, dropped items, then has_aggregate. A line is
    // written only for what is present, so an expectation without it also proves its absence.
    std::string out;
    for (const ReturnItem& item : r->items) out += ql::debug_text(item) + "\n";
    for (const ProjectionOrderKey& key : r->order_keys) out += ql::debug_text(key) + "\n";
    // The number is the item's position in the input list, counted from 0, not in the list of
    // items that were kept.
    for (const auto& [i, reason] : r->dropped) out += "dropped " + std::to_string(i) + ": " + reason.message + "\n";
    if (r->has_aggregate) out += "has_aggregate\n";
    return out;
  }

  FunctionRegistry registry_ = build_function_registry();
  // both has index 1 here and in rels_, so the kind of item that comes out tells which map won:
  // id(both) gives a NodeId, hence nodes go first.
  NameMap nodes_{{"n", 0}, {"both", 1}};
  NameMap rels_{{"r", 0}, {"both", 1}};
  NameMap paths_{{"p", 0}};
  NameSet varlen_;
};

TEST_F(ReturnItems, VariablesPropertiesAndLiterals) {
  // Known names become typed items that carry an index. Unknown ones are not errors here: row.w
  // turns into a RowField and v into a plain Var, both as scalars. Without an alias the column is
  // named after the expression.
  EXPECT_EQ(lower({var("n"), as(var("n"), "x"), prop("n", "name"), prop("r", "w"), prop("row", "w"), var("p"), var("v")}),
            "Node { var: 0, alias: \"n\" }\n"
            "Node { var: 0, alias: \"x\" }\n"
            "NodeProperty { var: 0, key: \"name\", alias: \"n.name\" }\n"
            "EdgeProperty { var: 0, key: \"w\", alias: \"r.w\" }\n"
            "Scalar { expr: RowField { alias: \"row\", field: Some(\"w\") }, alias: \"row.w\", phase: PreAgg }\n"
            "Path { var: 0, alias: \"p\" }\n"
            "Scalar { expr: Var(\"v\"), alias: \"v\", phase: PreAgg }\n");
  // The value is folded but the name is not: 1+2 becomes the constant 3 under the column name
  // "1+2".
  EXPECT_EQ(lower({add(lit(std::int64_t{1}), lit(std::int64_t{2})), lit("it's"), as(lit(1.0), "x"), CaseE{GCase{{}, null()}}}),
            "Scalar { expr: Const(IntV(3)), alias: \"1+2\", phase: PreAgg }\n"
            "Scalar { expr: Const(StringV(\"it's\")), alias: \"'it''s'\", phase: PreAgg }\n"
            "Scalar { expr: Const(FloatV(1.0)), alias: \"x\", phase: PreAgg }\n"
            "Scalar { expr: Case { test: None, arms: [], else_: Const(NullV) }, alias: \"CASE ELSE null END\", phase: PreAgg }\n");
}

TEST_F(ReturnItems, FunctionsAndAggregates) {
  // count(p) gets the same Star argument as count(*), but keeps its own name. A lone property such
  // as n.age is an indexed NodeProp, while n.a + 1 is a general expression in which n is still
  // referred to by name. An alias, as for avg, replaces the spelled name.
  EXPECT_EQ(lower({call("COUNT", {var("*")}), call("count", {var("p")}), call("sum", {prop("n", "age")}), call("collect", {call("nodes", {var("p")})}),
                   as(call("avg", {add(prop("n", "a"), lit(std::int64_t{1}))}), "m")}),
            "Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: \"count(*)\" })\n"
            "Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: \"count(p)\" })\n"
            "Agg(AggItem { kind: Sum, arg: NodeProp { var: 0, key: \"age\" }, percentile: None, distinct: false, alias: \"sum(n.age)\" })\n"
            "Agg(AggItem { kind: Collect, arg: PathNodes { var: 0 }, percentile: None, distinct: false, alias: \"collect(nodes(p))\" })\n"
            "Agg(AggItem { kind: Avg, arg: Expr(Binary(Add, Graph(Prop { kind: Node, var: \"n\", key: \"a\" }), Const(IntV(1)))), percentile: None, distinct: false, alias: \"m\" })\n"
            "has_aggregate\n");
  // coalesce with three arguments nests to the right as IfNull(n.a, IfNull(n.b, 0)), so the first
  // value that is not null wins. id and type have items of their own, while labels and keys go
  // through scalar expressions.
  EXPECT_EQ(lower({call("id", {var("both")}), call("type", {var("r")}), call("labels", {var("n")}), call("keys", {var("m")}),
                   call("coalesce", {prop("n", "a"), prop("n", "b"), lit(std::int64_t{0})})}),
            "NodeId { var: 1, alias: \"id(both)\" }\n"
            "EdgeType { var: 0, alias: \"type(r)\" }\n"
            "Scalar { expr: Graph(Labels { var: \"n\" }), alias: \"labels(n)\", phase: PreAgg }\n"
            "Scalar { expr: Keys(Var(\"m\")), alias: \"keys(m)\", phase: PreAgg }\n"
            "Scalar { expr: IfNull(Graph(Prop { kind: Node, var: \"n\", key: \"a\" }), IfNull(Graph(Prop { kind: Node, var: \"n\", key: \"b\" }), Const(IntV(0)))), alias: \"coalesce(n.a, n.b, 0)\", phase: PreAgg }\n");
}

TEST_F(ReturnItems, Refusals) {
  // toUpper appears twice on purpose: with DISTINCT the complaint is about DISTINCT, without it
  // about the unknown function, so the DISTINCT check comes first.
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {call("toUpper", {var("x")}, true), "error: Invalid query: DISTINCT is only supported for aggregate functions: toUpper"},
      {call("toUpper", {var("x")}), R"(error: Invalid query: Unknown function in RETURN: toUpper(x))"},
      {call("type", {var("n")}),
       R"(error: Invalid query: type(): n is not an edge variable)"},
      {call("length", {var("n")}),
       R"(error: Invalid query: length(): unknown path n)"},
      {call("properties", {var("p")}),
       R"(error: Invalid query: properties(p): unknown variable p)"},
      {call("head", {var("x"), var("y")}),
       R"(error: Invalid query: head() expects exactly 1 argument)"},
      {call("coalesce", {}), "error: Invalid query: coalesce() expects at least 1 argument"},
      {PatternComprehensionE{PatternComprehension{std::nullopt, {}, std::nullopt, var("x")}},
       R"(error: Invalid query: Unsupported expression in RETURN/WITH projection: [ | x])"},
      // A failure inside the call is reported as it is.
      {call("date", {lit("2020-13-01")}), "error: Invalid query: invalid date() temporal literal '2020-13-01': "},
      {call("round", {call("date", {lit("2020-13-01")})}), "error: Invalid query: invalid date() temporal literal '2020-13-01': "},
  };
  // Only the start of the result is compared, up to the length of the expectation. The date()
  // cases rely on this, as their messages go on after the colon with a detail that is not pinned
  // here.
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lower({expr}).substr(0, expected.size()), expected) << ql::debug_text(expr);
}

TEST_F(ReturnItems, NoColumnVanishes) {
  // An aggregate over an unknown variable's property yields no item: the
  // read path refuses the projection, the staged one is told the reason.
  const ExprE bad_sum = call("sum", {prop("row", "x")});
  // By default a dropped item fails the whole projection, even though n alone could be lowered.
  EXPECT_EQ(lower({var("n"), bad_sum}), "error: Invalid query: unknown variable row");
  // In Report mode n is kept and the second item is listed as position 1 with its reason, so the
  // caller can still tell that a column is missing.
  EXPECT_EQ(lower({var("n"), bad_sum}, {}, DroppedItems::Report),
            "Node { var: 0, alias: \"n\" }\ndropped 1: unknown variable row\n");
  // With a row anchor the arguments' scalars stand for the anchor's row.
  nodes_.emplace("__unwind", 2);
  // The same aggregate now succeeds: row is still unknown, but its property is read from the
  // anchor's slot, hence var 2. The added name does not reach other tests, as each has its own
  // fixture object.
  EXPECT_EQ(lower({bad_sum}),
            "Agg(AggItem { kind: Sum, arg: NodeProp { var: 2, key: \"x\" }, percentile: None, distinct: false, alias: \"sum(row.x)\" })\n"
            "has_aggregate\n");
}

TEST_F(ReturnItems, OrderKeysNameOutputColumns) {
  // Three keys go in and two come out. An aliased key goes by its alias, z and not y, and the
  // property key n.name gives no ProjectionOrderKey. Neither x nor z is among the items, so
  // lowering does not check that a key names an existing column.
  EXPECT_EQ(lower({var("n")}, {desc(var("x")), asc(as(var("y"), "z")), desc(prop("n", "name"))}),
            "Node { var: 0, alias: \"n\" }\n"
            "ProjectionOrderKey { name: \"x\", order: Desc }\n"
            "ProjectionOrderKey { name: \"z\", order: Asc }\n");
}

TEST(SkipLimit, MustNotDependOnVariables) {
  // Arithmetic over literals is the constant it folds to.
  EXPECT_EQ(lowered_text(lower_skip_limit(add(lit(std::int64_t{1}), lit(std::int64_t{2})))), "Const(IntV(3))");
  // A property can differ from row to row, whereas SKIP and LIMIT need one value for the whole
  // result.
  EXPECT_EQ(lowered_text(lower_skip_limit(prop("n", "x"))),
            "error: Invalid query: SKIP/LIMIT expression must not depend on variables");
}

// Calls the aggregate lowering directly, without the item builder around it. The aliases therefore
// follow another scheme: sum_expr or percentileDisc_age, where the builder would spell out the
// expression.
TEST(FunctionEntries, AggregateArguments) {
  const NameMap nodes{{"n", 0}};
  const NameMap rels{{"r", 0}};
  const NameMap paths{{"p", 0}};
  const ProjectionScope scope{nodes, rels, paths};
  const FunctionRegistry registry = build_function_registry();
  auto agg = [&](std::string name, std::vector<ExprE> args, bool distinct = false) {
    // The lookup result is dereferenced unchecked, so name must be a registered aggregate. A
    // percentile is passed as the second argument, and the lowering moves it into the item's
    // percentile field.
    auto r = lower_aggregate(*lookup_aggregate_function(registry, name), args, distinct, std::nullopt, scope);
    // The error is a plain string at this level, which is why the expectations lack the "Invalid
    // query: " prefix.
    return r ? ql::debug_text(*r) : "error: " + r.error();
  };
  EXPECT_EQ(agg("count", {var("p"), var("n")}), "error: count() expects 1 argument");
  // Both arguments are valid here, so the refusal is down to DISTINCT alone.
  EXPECT_EQ(agg("percentileCont", {var("x"), lit(0.5)}, true), "error: percentileCont(DISTINCT ...) is not supported");
  EXPECT_EQ(agg("percentileDisc", {var("x")}), "error: percentileDisc() expects 2 arguments");
  EXPECT_EQ(agg("percentileDisc", {prop("n", "age"), lit(0.5)}),
            R"(Agg(AggItem { kind: PercentileDisc, arg: NodeProp { var: 0, key: "age" }, percentile: Some(Const(FloatV(0.5))), distinct: false, alias: "percentileDisc_age" }))");
  EXPECT_EQ(agg("sum", {add(var("x"), lit(std::int64_t{1}))}),
            R"(Agg(AggItem { kind: Sum, arg: Expr(Binary(Add, Var("x"), Const(IntV(1)))), percentile: None, distinct: false, alias: "sum_expr" }))");
  EXPECT_EQ(agg("collect", {at(var("xs"), lit(std::int64_t{0}))}),
            R"(Agg(AggItem { kind: Collect, arg: Expr(ListAccess(Var("xs"), Const(IntV(0)))), percentile: None, distinct: false, alias: "collect_expr" }))");
  // n is known, but as a node; nodes() looks its argument up among the paths only.
  EXPECT_EQ(agg("min", {call("nodes", {var("n")})}), "error: nodes() arg must be a path variable");
  EXPECT_EQ(agg("max", {call("length", {var("p")})}),
            R"x(Agg(AggItem { kind: Max, arg: PathLength { var: 0 }, percentile: None, distinct: false, alias: "max_length(p)" }))x");
  // The message has two layers: the aggregate's own complaint, then the reason from lowering the
  // argument, which ends with the argument as Cypher text.
  EXPECT_EQ(agg("sum", {ParameterE{"x"}}),
            "error: unsupported aggregate argument: Unsupported expression in WITH/RETURN projection or WHERE: $x");
  // A property of an expression is an expression.
  EXPECT_EQ(agg("sum", {GeneralOpE{PropertyAccess{call("f", {}), var("k")}}}),
            "error: unsupported aggregate argument: Unsupported expression in WITH/RETURN projection or WHERE: f()");
}

}  // namespace
}  // namespace nuxo::core
