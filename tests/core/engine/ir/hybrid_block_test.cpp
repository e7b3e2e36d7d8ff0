// Blocks without MATCH lowered into staged segments: RETURN-only blocks,
// WITH chains and UNWIND, with the scope handed from block to block.
#include "core/engine/ir/hybrid_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Runs statements through splitting and lowering with one registry and one scope per test. The
// scope is both input and output of lower_hybrid_block: a block reads the names the previous one
// left there and then leaves its own, so blocks must be lowered in statement order. A test that
// lowers several unrelated statements has to reset the scope in between, or old names would still
// be visible and occupy slots.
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
      // Segments lowered before the failure stay in the text, so an error in the second block
      // shows up after the line of the first.
      if (!segment) return out + "error: " + query_error_to_text(segment.error());
      // The newline after each segment also lets a test count the segments.
      out += ql::debug_text(*segment) + "\n";
    }
    return out;
  }

  FunctionRegistry registry_ = build_function_registry();
  // Empty at the start of a test and changed by each successful lowering, so a test can inspect it
  // afterwards.
  BlockScope scope_;
};

TEST_F(HybridBlock, ReturnOnly) {
  // Without MATCH or UNWIND the segment consists of a projection alone: slots, patterns and
  // sources are empty, and the constant 1 is a scalar item with the alias x.
  EXPECT_EQ(lower({Clause{return_({as(lit(std::int64_t{1}), "x")})}}),
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Const(IntV(1)), alias: \"x\", phase: PreAgg }], order_by: [], is_with: false, "
            "distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], "
            "filter_row_aliases: [], path_bindings: [], bind_vars: [], scalar_vars: [], unwind_sources: [], "
            "deferred_filter: None }\n");
}

TEST_F(HybridBlock, UnwindAnchorsTheRowAndWithHandsOnItsItems) {
  // Four clauses give two blocks, because the WITH closes the first. There 1 + 1 is folded to 2.
  // In the second block range(5, 1, -2) is folded to 5, 3, 1, and since the carried y already
  // holds scalar slot 0, the new z is written to slot 1.
  const std::string text = lower({unwind(list({lit(std::int64_t{1}), add(lit(std::int64_t{1}), lit(std::int64_t{1}))}), "x"),
                                  Clause{with_({as(mul(var("x"), lit(std::int64_t{10})), "y")})},
                                  unwind(call("range", {lit(std::int64_t{5}), lit(std::int64_t{1}), lit(std::int64_t{-2})}), "z"),
                                  Clause{return_({var("y"), var("z")})}});
  // Both segments have a node slot named __unwind although node_patterns is empty: a block driven
  // by UNWIND alone still gets an entry to hang its rows on.
  EXPECT_EQ(text,
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Binary(Mul, Var(\"x\"), Const(IntV(10))), alias: \"y\", phase: PreAgg }], "
            "order_by: [], is_with: true, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], "
            "node_vars: [\"__unwind\"], rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], "
            "scalar_vars: [\"x\"], unwind_sources: [UnwindSource { expr: List([Const(IntV(1)), Const(IntV(2))]), slot: 0 }], "
            "deferred_filter: None }\n"
            "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, "
            "items: [Scalar { expr: Var(\"y\"), alias: \"y\", phase: PreAgg }, Scalar { expr: Var(\"z\"), alias: \"z\", phase: PreAgg }], "
            "order_by: [], is_with: false, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], "
            "node_vars: [\"__unwind\"], rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], "
            "scalar_vars: [\"y\", \"z\"], unwind_sources: [UnwindSource { expr: List([Const(IntV(5)), Const(IntV(3)), Const(IntV(1))]), slot: 1 }], "
            "deferred_filter: None }\n");
  // The order is the slot order, with the carried y before z. x is gone because the WITH passed on
  // y alone.
  EXPECT_EQ(scope_.scalar_vars, (std::vector<std::string>{"y", "z"}));
}

TEST_F(HybridBlock, WithFoldedIntoReturn) {
  With limited = with_({as(add(lit(std::int64_t{1}), lit(std::int64_t{2})), "x")});
  limited.limit = Limit{lit(std::int64_t{5})};
  // The RETURN merely passes x through, so both clauses end up in one segment. It keeps the item
  // and the limit of the WITH, but has is_with false like a RETURN. The sum 1 + 2 is folded to 3
  // on the way.
  const std::string text = lower({Clause{limited}, Clause{return_({var("x")})}});
  EXPECT_NE(text.find("items: [Scalar { expr: Const(IntV(3)), alias: \"x\", phase: PreAgg }], order_by: [], is_with: false"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("limit: Some(Const(IntV(5)))"), std::string::npos) << text;
  // One newline means one segment, which shows that the WITH did not leave a block of its own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(HybridBlock, UnwindSources) {
  const NameMap nodes{{"a", 0}};
  const NameMap rels{{"r", 0}};
  const NameMap paths;
  const NameMap scalars{{"s", 0}};
  const DriverScopes scopes{nodes, rels, paths, scalars};
  // Calls the lowering of a source directly with the maps above, so the slot numbers in the
  // expected texts come from there. a, r and s each hold slot 0 of their own map, and the form of
  // the result tells them apart.
  auto source = [&](const ExprE& e) { return lowered_text(lower_unwind_source(e, scopes)); };
  // A literal integer list remains one constant, whereas a list built from expressions is lowered
  // element by element, as the next case shows.
  EXPECT_EQ(source(ints({1, 2})), "Const(IntListV([1, 2]))");
  // Each name is resolved by the map that holds it: a becomes a node reference, r a relationship
  // reference and s a read of scalar slot 0. The division 0.0 / 0 gives NaN, which has a form of
  // its own instead of a constant.
  EXPECT_EQ(source(list({var("a"), var("r"), lit(std::int64_t{1}), var("s"), div(lit(0.0), lit(std::int64_t{0}))})),
            "List([RuntimeNodeRef(0), RuntimeEdgeRef(0), Const(IntV(1)), Var(0), RuntimeNan])");
  // An unknown name inside a list gets a different message from a bare unknown variable, which is
  // tried at the end of this test.
  EXPECT_EQ(source(list({var("zz")})), "error: Invalid query: UNWIND literal list cannot resolve variable 'zz'");
  // The function name is matched regardless of case. A step of 0 would make no progress towards
  // the end, so it is refused during lowering.
  EXPECT_EQ(source(call("RANGE", {lit(std::int64_t{1}), lit(std::int64_t{5}), lit(std::int64_t{0})})),
            "error: Invalid query: range() step must not be 0");
  EXPECT_EQ(source(call("range", {lit(std::int64_t{1})})), "error: Invalid query: range() expects 2 or 3 args, got 1");
  // The end is a node property, known only once there is a row, so the call stays a Range
  // expression. The omitted step is filled in as 1.
  EXPECT_EQ(source(call("range", {lit(std::int64_t{0}), prop("a", "k")})),
            R"(Range(Const(IntV(0)), Graph(Prop { kind: Node, var: 0, key: "k" }), Const(IntV(1))))");
  // With the default step of 1 the start 5 already lies beyond the end 1, which gives an empty
  // list and not an error.
  EXPECT_EQ(source(call("range", {lit(std::int64_t{5}), lit(std::int64_t{1})})), "List([])");
  // A huge constant range is computed when the statement runs.
  EXPECT_EQ(source(call("range", {lit(std::int64_t{0}), lit(std::int64_t{9'223'372'036'854'775'807}), lit(std::int64_t{1})})),
            "Range(Const(IntV(0)), Const(IntV(9223372036854775807)), Const(IntV(1)))");
  // A field of s keeps the alias s, unlike the bare s above, which was replaced by its slot
  // number.
  EXPECT_EQ(source(prop("s", "k")), R"(RowField { alias: "s", field: Some("k") })");
  EXPECT_EQ(source(var("zz")), "error: Invalid query: Unknown scalar var 'zz' in expression");
}

// A procedure call drives a block of its own: its entity takes a node (or
// relationship) slot after the carried ones are known, its score the last
// scalar slot, and its WHERE filters the rows; the next block carries both.
TEST_F(HybridBlock, ProcedureCallDrivesItsBlock) {
  struct Case {
    std::vector<Clause> clauses;
    std::string entity;
    bool relationship;
    std::vector<std::string> scalar_vars;
    bool filtered;
  };
  // One vector call on nodes stands alone, and one fulltext call on relationships follows an
  // UNWIND. In the second case x has scalar slot 0 already, so score comes after it, and the
  // condition on score has to appear as the deferred filter.
  const std::vector<Case> cases = {
      {{Clause{VectorQueryNodes{IndexTarget::Node, lit("v"), lit(std::int64_t{3}), list({lit(0.0), lit(1.0)}), "hit",
                                "s", std::nullopt}}},
       "hit", false, {"s"}, false},
      {{unwind(ints({1, 2}), "x"),
        Clause{FulltextQueryNodes{IndexTarget::Relationship, lit("i"), lit("q"), std::nullopt, "rel", "score",
                                  Where{gt(var("score"), lit(0.5))}}}},
       "rel", true, {"x", "score"}, true},
  };
  for (const Case& c : cases) {
    // The cases are independent statements, so names left by the previous one must not take up
    // slots here.
    scope_ = BlockScope{};
    auto blocks = split_statement_blocks(c.clauses);
    ASSERT_TRUE(blocks);
    const QueryBlock& call = blocks->back();
    // Lowers the blocks before the call for their effect on the scope. The bound is written as i +
    // 1 < size so that a statement of one block skips the loop.
    for (std::size_t i = 0; i + 1 < blocks->size(); ++i) ASSERT_TRUE(lower_hybrid_block(registry_, (*blocks)[i], scope_));
    auto segment = lower_hybrid_block(registry_, call, scope_);
    ASSERT_TRUE(segment) << segment.error().message;
    ASSERT_TRUE(segment->procedure.has_value());
    // The entity belongs in the list of its own kind, and it must be the first entry there.
    const std::vector<std::string>& own = c.relationship ? segment->rel_vars : segment->node_vars;
    EXPECT_EQ(own.front(), c.entity);
    EXPECT_EQ(segment->scalar_vars, c.scalar_vars);
    EXPECT_EQ(segment->deferred_filter.has_value(), c.filtered);
    // The next block sees the entity and the score.
    EXPECT_EQ(scope_.scalar_vars, c.scalar_vars);
    EXPECT_TRUE((c.relationship ? scope_.rel_slots : scope_.node_slots).contains(c.entity));
  }
}

// UNWIND BIND('rows') reads the bound source rows (the analysis turns the
// literal spelling UNWIND 'rows' into it); a string value or a list does not.
TEST_F(HybridBlock, BoundRowSources) {
  // Both spellings must give the same result, so the name of the function is matched regardless of
  // case.
  for (const ExprE& source : {call("bind", {lit("rows")}), call("BIND", {lit("rows")})}) {
    scope_ = BlockScope{};
    const std::string text = lower({unwind(source, "r"), Clause{return_({var("r")})}});
    // The entry pairs the alias r with the name of the source. The name also stays in the segment
    // as a string constant, which the next check looks for.
    EXPECT_NE(text.find(R"(bound_sources: [("r", "rows")])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(Const(StringV("rows")))"), std::string::npos) << text;
  }
  for (const ExprE& source : {ints({1}), lit("rows")}) {
    scope_ = BlockScope{};
    const std::string plain = lower({unwind(source, "r"), Clause{return_({var("r")})}});
    EXPECT_NE(plain.find("bound_sources: []"), std::string::npos) << plain;
  }
}

TEST_F(HybridBlock, FailureLeavesTheScope) {
  // A successful statement first puts x into the scope. With an empty scope, a failure that wiped
  // it would go unnoticed.
  EXPECT_EQ(lower({Clause{with_({as(lit(std::int64_t{1}), "x")})}}).find("error"), std::string::npos);
  const BlockScope before = scope_;
  // Built by hand instead of by splitting, so the failure comes from the lowering of this one
  // block: nothing defines zz.
  QueryBlock bad;
  bad.return_clause = return_({var("zz")});
  auto segment = lower_hybrid_block(registry_, bad, scope_);
  ASSERT_FALSE(segment.ok());
  EXPECT_EQ(query_error_to_text(segment.error()), "Invalid query: undefined variable 'zz'");
  // Comparing the full debug text covers the whole printed scope and not just its scalar names.
  // The caller can therefore go on using the scope after an error.
  EXPECT_EQ(ql::debug_text(scope_), ql::debug_text(before));
  // A block without any clause has nothing that could produce rows, so it ends in an error and not
  // in an empty segment.
  EXPECT_EQ(lower_hybrid_block(registry_, QueryBlock{}, scope_).error().message,
            "hybrid block has no driver (MATCH/UNWIND) and no writes");
}


// The read part of a block with a MATCH: slots, filters, names of anonymous
// elements and the graph variables the binding stage carries.
TEST_F(HybridBlock, MatchReadPart) {
  // The pattern is a Person n, a KNOWS relationship r and a node without a name. The condition
  // reads n alone, and the RETURN uses r and n but not the unnamed node.
  auto blocks = split_statement_blocks(
      {Clause{Match{{part({node_el("n", {"Person"}), rel_el("r", {"KNOWS"}), node_el(std::nullopt)})},
                    Where{gt(prop("n", "age"), lit(std::int64_t{30}))}}},
       Clause{return_({prop("r", "since"), var("n")})}});
  ASSERT_TRUE(blocks);
  auto segment = lower_hybrid_block(registry_, (*blocks)[0], scope_);
  ASSERT_TRUE(segment) << segment.error().message;
  // The unnamed node needs a slot as well, because the edge pattern below refers to its two ends
  // by number, from 0 to 1.
  EXPECT_EQ(text_of(segment->node_vars), R"(["n", "__anon_n1"])");
  EXPECT_EQ(text_of(segment->rel_vars), R"(["r"])");
  // The condition on n.age has moved into the filter of slot 0. That is why the deferred filter is
  // None at the end: the same test is not made twice.
  EXPECT_EQ(text_of(segment->node_patterns),
            R"([NodeSlot { labels: ["Person"], filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: )"
            R"("age" }, op: Gt, rhs: Some(Const(IntV(30))) })), node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }])");
  EXPECT_EQ(text_of(segment->edge_patterns),
            R"([EdgeSlot { types: ["KNOWS"], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }])");
  // The anchor n, then the relationship the projection reads.
  EXPECT_EQ(text_of(segment->bind_vars), R"([(0, "n"), (-1, "r")])");
  EXPECT_EQ(text_of(segment->deferred_filter), "None");
}

// MATCH (a) WITH a MATCH (b) WHERE <...a...>: the WHERE reads the carried a,
// so it is applied to the bound rows as a whole.
TEST_F(HybridBlock, WhereOverCarriedVariables) {
  const std::string text = lower({Clause{Match{{node_pattern("a")}, std::nullopt}}, Clause{with_({var("a")})},
                                  Clause{Match{{node_pattern("b")}, Where{eq(prop("b", "x"), prop("a", "y"))}}},
                                  Clause{return_({var("b")})}});
  // b, matched by this block, takes slot 0, and the carried a follows in slot 1. The expected
  // filter below uses these numbers: var 0 for b.x and var 1 for a.y.
  EXPECT_NE(text.find(R"(node_vars: ["b", "a"])"), std::string::npos) << text;
  EXPECT_NE(text.find("deferred_filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, "
                      "rhs: Some(Prop { kind: Node, var: 1, key: \"y\" }) }))"),
            std::string::npos)
      << text;
  // a is carried as a graph variable, so its property has to be read through the node slot and not
  // as a field of a row.
  EXPECT_EQ(text.find("RowField"), std::string::npos) << text;
}

// A WHERE the MATCH lowering does not place on a node while variables are
// carried is tested over the bound rows: never dropped.
TEST_F(HybridBlock, DeferredWhereIsNeverDropped) {
  // The Xor reads b alone, so it might seem fit for the filter of that node, yet it is expected
  // among the deferred filters.
  const std::string text =
      lower({Clause{Match{{node_pattern("a")}, std::nullopt}}, Clause{with_({var("a")})},
             Clause{Match{{node_pattern("b")},
                          Where{xor_(eq(prop("b", "x"), lit(std::int64_t{1})), eq(prop("b", "y"), lit(std::int64_t{2})))}}},
             Clause{return_({var("b")})}});
  // A predicate needs a comparison, and Xor is not one, so the whole expression becomes the left
  // side of a test for equality with true.
  EXPECT_NE(text.find("deferred_filter: Some(Pred(IRPredicateT { lhs: Expr(Binary(Xor, Binary(Eq, Graph(Prop { kind: "
                      "Node, var: 0, key: \"x\" }), Const(IntV(1))), Binary(Eq, Graph(Prop { kind: Node, var: 0, key: "
                      "\"y\" }), Const(IntV(2))))), op: Eq, rhs: Some(Const(BoolV(true))) }))"),
            std::string::npos)
      << text;
}

// WITH 1 AS a, 2 AS x MATCH (n), (m) WHERE ...: a scalar beside a slot's
// property, and one in the global filter, read the scalar's own slot (x is
// slot 1); never a stand-in slot 0 or an internal error.
TEST_F(HybridBlock, ScalarsInMatchFiltersReadTheirSlots) {
  // Wraps the given condition into the statement and returns the node filters and the deferred
  // filter as text, so a case shows both where a condition went and that it is not in the other
  // place.
  const auto filters_of = [&](ExprE where) -> std::string {
    scope_ = BlockScope{};
    auto blocks = split_statement_blocks({Clause{with_({as(lit(std::int64_t{1}), "a"), as(lit(std::int64_t{2}), "x")})},
                                          Clause{Match{{node_pattern("n"), node_pattern("m")}, Where{std::move(where)}}},
                                          Clause{return_({var("n")})}});
    if (!blocks) return "error: " + query_error_to_text(blocks.error());
    std::string out;
    for (const QueryBlock& block : *blocks) {
      auto segment = lower_hybrid_block(registry_, block, scope_);
      if (!segment) return "error: " + query_error_to_text(segment.error());
      // Assigned and not appended: the text of the WITH block is overwritten, and that of the
      // MATCH block remains.
      out = text_of(segment->node_patterns) + " " + text_of(segment->deferred_filter);
    }
    return out;
  };
  // The cases differ in where the condition ends up. n.v = x + 1 has a bare property on one side
  // and becomes the filter of node slot 0. n.v + x > 3 has a sum there and is deferred. n.v + x =
  // m.v reads two nodes and is deferred too, with its sides swapped so that m.v stands on the
  // left. In each of them x is Var(1), because a holds slot 0.
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {eq(prop("n", "v"), add(var("x"), lit(std::int64_t{1}))),
       R"([NodeSlot { labels: [], filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: "v" }, op: Eq, rhs: Some(Expr(Binary(Add, Var(1), Const(IntV(1))))) })), node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }] None)"},
      {gt(add(prop("n", "v"), var("x")), lit(std::int64_t{3})),
       R"([NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }] Some(Pred(IRPredicateT { lhs: Expr(Binary(Add, Graph(Prop { kind: Node, var: 0, key: "v" }), Var(1))), op: Gt, rhs: Some(Const(IntV(3))) })))"},
      {eq(add(prop("n", "v"), var("x")), prop("m", "v")),
       R"([NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }] Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 1, key: "v" }, op: Eq, rhs: Some(Expr(Binary(Add, Graph(Prop { kind: Node, var: 0, key: "v" }), Var(1)))) })))"},
  };
  // The lambda takes its argument by value, so the condition is still intact for the failure
  // message.
  for (const auto& [where, expected] : cases) EXPECT_EQ(filters_of(where), expected) << ql::debug_text(where);
}

TEST(ProcedureArguments, StringLiteralsAndLiteralValues) {
  // The description of the argument and the name of the procedure are passed along because the
  // error text below is built from them.
  auto name = expect_string_literal_arg(lit("idx"), "fulltext index name", "db.index.fulltext.queryNodes");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "idx");
  // A variable is refused even though it has a name that could be read as text: its value is not
  // known while lowering.
  auto query = expect_string_literal_arg(var("q"), "fulltext query", "db.index.fulltext.queryNodes");
  ASSERT_FALSE(query);
  EXPECT_EQ(query_error_to_text(query.error()),
            "Invalid query: db.index.fulltext.queryNodes fulltext query must be a string literal or bound string "
            "parameter");
  // The check goes down into nested lists and maps. An empty list holds nothing that could fail
  // and passes, while a single variable among the elements is enough to refuse the whole list.
  EXPECT_TRUE(is_literal_value(list({lit(std::int64_t{1}), ints({2, 3}), map({{"a", lit("x")}})})));
  EXPECT_TRUE(is_literal_value(list({})));
  EXPECT_FALSE(is_literal_value(list({lit(std::int64_t{1}), var("x")})));
}

}  // namespace
}  // namespace nuxo::core
