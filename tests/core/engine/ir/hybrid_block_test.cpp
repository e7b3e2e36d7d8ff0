// Blocks without MATCH lowered into staged segments: RETURN-only blocks,
// WITH chains and UNWIND, with the scope handed from block to block.
#include "core/engine/ir/hybrid_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace {

using namespace testing;

class HybridBlock : public ::testing::Test {
 protected:
  // Splits and lowers a statement block by block; the segments' debug
  // forms, one per line, or the first error.
  std::string lower(const std::vector<Clause>& clauses) {
    auto blocks = split_statement_blocks(clauses);
    if (!blocks) return "error: " + query_error_to_text(blocks.error());
    std::string out;
    for (const QueryBlock& block : *blocks) {
      auto segment = lower_hybrid_block(registry_, block, scope_);
      if (!segment) return out + "error: " + query_error_to_text(segment.error());
      out += ql::debug_text(*segment) + "\n";
    }
    return out;
  }

  FunctionRegistry registry_ = build_function_registry();
  BlockScope scope_;
};

TEST_F(HybridBlock, ReturnOnly) {
  EXPECT_EQ(lower({Clause{return_({as(lit(std::int64_t{1}), "x")})}}),
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Const(IntV(1)), alias: \"x\", phase: PreAgg }], order_by: [], is_with: false, "
            "distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], "
            "filter_row_aliases: [], path_bindings: [], bind_vars: [], scalar_vars: [], unwind_sources: [], "
            "deferred_filter: None }\n");
}

TEST_F(HybridBlock, UnwindAnchorsTheRowAndWithHandsOnItsItems) {
  const std::string text = lower({unwind(list({lit(std::int64_t{1}), add(lit(std::int64_t{1}), lit(std::int64_t{1}))}), "x"),
                                  Clause{with_({as(mul(var("x"), lit(std::int64_t{10})), "y")})},
                                  unwind(call("range", {lit(std::int64_t{5}), lit(std::int64_t{1}), lit(std::int64_t{-2})}), "z"),
                                  Clause{return_({var("y"), var("z")})}});
  EXPECT_EQ(text,
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Binary(Mul, Var(\"x\"), Const(IntV(10))), alias: \"y\", phase: PreAgg }], "
            "order_by: [], is_with: true, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], "
            "node_vars: [\"__unwind\"], rel_vars: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], "
            "scalar_vars: [\"x\"], unwind_sources: [UnwindSource { expr: List([Const(IntV(1)), Const(IntV(2))]), slot: 0 }], "
            "deferred_filter: None }\n"
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Var(\"y\"), alias: \"y\", phase: PreAgg }, Scalar { expr: Var(\"z\"), alias: \"z\", phase: PreAgg }], "
            "order_by: [], is_with: false, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], "
            "node_vars: [\"__unwind\"], rel_vars: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], "
            "scalar_vars: [\"y\", \"z\"], unwind_sources: [UnwindSource { expr: List([Const(IntV(5)), Const(IntV(3)), Const(IntV(1))]), slot: 1 }], "
            "deferred_filter: None }\n");
  EXPECT_EQ(scope_.scalar_vars, (std::vector<std::string>{"y", "z"}));
}

TEST_F(HybridBlock, WithFoldedIntoReturn) {
  With limited = with_({as(add(lit(std::int64_t{1}), lit(std::int64_t{2})), "x")});
  limited.limit = Limit{lit(std::int64_t{5})};
  const std::string text = lower({Clause{limited}, Clause{return_({var("x")})}});
  EXPECT_NE(text.find("items: [Scalar { expr: Const(IntV(3)), alias: \"x\", phase: PreAgg }], order_by: [], is_with: false"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("limit: Some(Const(IntV(5)))"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(HybridBlock, UnwindSources) {
  const NameMap nodes{{"a", 0}};
  const NameMap rels{{"r", 0}};
  const NameMap paths;
  const NameMap scalars{{"s", 0}};
  const DriverScopes scopes{nodes, rels, paths, scalars};
  auto source = [&](const ExprE& e) { return lowered_text(lower_unwind_source(e, scopes)); };
  EXPECT_EQ(source(ints({1, 2})), "Const(IntListV([1, 2]))");
  EXPECT_EQ(source(list({var("a"), var("r"), lit(std::int64_t{1}), var("s"), div(lit(0.0), lit(std::int64_t{0}))})),
            "List([RuntimeNodeRef(0), RuntimeEdgeRef(0), Const(IntV(1)), Var(0), RuntimeNan])");
  EXPECT_EQ(source(list({var("zz")})), "error: Invalid query: UNWIND literal list cannot resolve variable 'zz'");
  EXPECT_EQ(source(call("RANGE", {lit(std::int64_t{1}), lit(std::int64_t{5}), lit(std::int64_t{0})})),
            "error: Invalid query: range() step must not be 0");
  EXPECT_EQ(source(call("range", {lit(std::int64_t{1})})), "error: Invalid query: range() expects 2 or 3 args, got 1");
  EXPECT_EQ(source(call("range", {lit(std::int64_t{0}), prop("a", "k")})),
            R"(Range(Const(IntV(0)), Graph(Prop { kind: Node, var: 0, key: "k" }), Const(IntV(1))))");
  EXPECT_EQ(source(call("range", {lit(std::int64_t{5}), lit(std::int64_t{1})})), "List([])");
  // A huge constant range is computed when the statement runs.
  EXPECT_EQ(source(call("range", {lit(std::int64_t{0}), lit(std::int64_t{9'223'372'036'854'775'807}), lit(std::int64_t{1})})),
            "Range(Const(IntV(0)), Const(IntV(9223372036854775807)), Const(IntV(1)))");
  EXPECT_EQ(source(prop("s", "k")), R"(RowField { alias: "s", field: "k" })");
  EXPECT_EQ(source(var("zz")), "error: Invalid query: Unknown scalar var 'zz' in expression");
}

TEST_F(HybridBlock, BranchesNotBuiltYet) {
  const std::vector<std::pair<std::vector<Clause>, std::string>> cases = {
      {{Clause{Match{{node_pattern("n")}, std::nullopt}}, Clause{return_({var("n")})}}, "not built yet: MATCH in staged blocks"},
      {{Clause{OptionalMatch{Match{{node_pattern("n")}, std::nullopt}}}, Clause{return_({var("n")})}},
       "not built yet: OPTIONAL MATCH"},
      {{Clause{Create{{node_pattern("n")}}}}, "not built yet: write clauses in staged blocks"},
      {{unwind(lit("rows"), "r"), Clause{return_({var("r")})}}, "not built yet: bound row sources (BIND)"},
      {{unwind(call("bind", {lit("rows")}), "r"), Clause{return_({var("r")})}}, "not built yet: bound row sources (BIND)"},
      {{Clause{FulltextQueryNodes{IndexTarget::Node, lit("i"), lit("q"), std::nullopt, "node", "score", std::nullopt}}},
       "not built yet: index procedure calls in staged blocks"},
      {{Clause{return_({call("size", {PatternComprehensionE{PatternComprehension{std::nullopt, {}, std::nullopt, lit(std::int64_t{1})}}})})}},
       "not built yet: pattern comprehensions"},
  };
  for (const auto& [clauses, expected] : cases) {
    scope_ = BlockScope{};
    EXPECT_EQ(lower(clauses), "error: " + expected);
  }
}

TEST_F(HybridBlock, FailureLeavesTheScope) {
  EXPECT_EQ(lower({Clause{with_({as(lit(std::int64_t{1}), "x")})}}).find("error"), std::string::npos);
  const BlockScope before = scope_;
  QueryBlock bad;
  bad.return_clause = return_({var("zz")});
  auto segment = lower_hybrid_block(registry_, bad, scope_);
  ASSERT_FALSE(segment.ok());
  EXPECT_EQ(query_error_to_text(segment.error()), "Invalid query: undefined variable 'zz'");
  EXPECT_EQ(ql::debug_text(scope_), ql::debug_text(before));
  EXPECT_EQ(lower_hybrid_block(registry_, QueryBlock{}, scope_).error().message,
            "hybrid block has no driver (MATCH/UNWIND) and no writes");
}

}  // namespace
}  // namespace nuxo::core
