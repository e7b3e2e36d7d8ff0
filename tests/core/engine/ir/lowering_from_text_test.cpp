// Script texts through the whole front end (compile_script) and the block
// lowering: column names, compile-time refusals, folding and aggregate
// hoisting as a caller sees them.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/hybrid_block.h"
#include "core/engine/ir/return_items.h"
#include "core/engine/lowering_text.h"
#include "core/engine/script_compilation.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

// One table row: the script text and what a helper of the fixture must return for it, be it a
// result or an error.
struct Case {
  const char* text;
  std::string expected;
};

// The helpers give three views of a script: whole segments, column names, or the items of its
// RETURN. Each answers with a plain string, and failures come back as text too, so accepted and
// refused scripts can be checked by the same comparison.
class LoweringFromText : public ::testing::Test {
 protected:
  // The one statement of `text`, compiled and lowered block by block: the
  // segments' debug forms, one per line, or the first error.
  std::string lower(const char* text) {
    std::vector<HybridSegment> segments;
    // If a later block fails, the segments already gathered are dropped and the error alone is
    // returned.
    const std::string error = lower_segments(text, segments);
    if (!error.empty()) return error;
    std::string out;
    // Each segment ends in a newline, the last one included, so expected strings must end in one
    // too.
    for (const HybridSegment& segment : segments) out += ql::debug_text(segment) + "\n";
    return out;
  }

  // The output columns of the statement's last segment, or the error.
  std::string columns(const char* text) {
    std::vector<HybridSegment> segments;
    const std::string error = lower_segments(text, segments);
    if (!error.empty()) return error;
    // back() on an empty vector is undefined, so emptiness is tested first; a last segment without
    // a projection is reported in words.
    if (segments.empty() || !segments.back().projection) return "no projection";
    std::string out;
    for (const ReturnItem& item : segments.back().projection->items) {
      // The separator is added once something has been written, so a single column has no comma
      // around it.
      out += (out.empty() ? "" : ", ") + return_item_alias(item);
    }
    return out;
  }

  // The projection items of the last RETURN of `text`, lowered directly
  // with every MATCH-bound name as node slot 0 (the read path's call).
  std::string return_items(const char* text) {
    auto compiled = compile_script(text);
    if (!compiled) return "error: " + query_error_to_text(compiled.error());
    // Unlike lower_segments, this takes the first statement without counting them, and std::get
    // throws if it is not a query, which fails the test.
    const auto& clauses = std::get<qa::Query>(compiled->at(0).node).clauses;
    // Only the final clause is looked at, so a text whose RETURN is not last gets the "no RETURN"
    // answer.
    const auto* ret = std::get_if<qa::Return>(&clauses.back().node);
    if (ret == nullptr) return "no RETURN";
    // The map holds just n, so a text given to this helper should call its node n. The
    // relationship side is an empty map, which means relationship properties are outside what this
    // helper can resolve.
    const NameMap nodes{{"n", 0}};
    const NameMap none;
    const NameSet varlen;
    const ReturnItemsScope scope{nodes, none, none, varlen, {}};
    auto r = lower_return_items(registry_, ret->exprs, ret->order_by, scope);
    if (!r) return "error: " + query_error_to_text(r.error());
    std::string out;
    for (const ReturnItem& item : r->items) out += ql::debug_text(item) + "\n";
    return out;
  }

  // The test framework builds a new fixture object for each test, so each test gets its own
  // registry.
  FunctionRegistry registry_ = build_function_registry();

 private:
  // Runs compile, split and lower in that order and stops at the first failure. An empty string
  // means success, which is why callers test the text and not the vector: after an error the
  // vector may hold the segments of earlier blocks.
  std::string lower_segments(const char* text, std::vector<HybridSegment>& segments) {
    auto compiled = compile_script(text);
    if (!compiled) return "error: " + query_error_to_text(compiled.error());
    if (compiled->size() != 1) return "expected one statement";
    const auto* query = std::get_if<qa::Query>(&compiled->front().node);
    if (query == nullptr) return "not a query";
    auto blocks = split_statement_blocks(query->clauses);
    if (!blocks) return "error: " + query_error_to_text(blocks.error());
    // One scope is declared outside the loop and handed to the blocks in statement order.
    // AggregatesHoisted relies on it: its second segment lists a and b as scalar variables, the
    // names projected by the WITH of the first block.
    BlockScope scope;
    for (const QueryBlock& block : *blocks) {
      auto segment = lower_hybrid_block(registry_, block, scope);
      if (!segment) return "error: " + query_error_to_text(segment.error());
      segments.push_back(std::move(*segment));
    }
    return {};
  }
};

TEST_F(LoweringFromText, ColumnNames) {
  // An alias wins; otherwise the name is written anew from the expression and is not a copy of the
  // source. Hex digits become upper case, 1.0 becomes 1, a double-quoted \"it's\" becomes
  // single-quoted with the quote doubled, function names become lower case and the blanks around
  // operators go. Parentheses that were written stay.
  const Case cases[] = {
      {"RETURN (0xff), (1.0), (\"it's\")", "(0xFF), (1), ('it''s')"},
      {"RETURN COUNT(*)", "count(*)"},
      {"RETURN count(*)", "count(*)"},
      {"RETURN 1 AS x", "x"},
      {"RETURN 1 + 2, -3, 'a' + 'b'", "1+2, -3, 'a'+'b'"},
      {"WITH {name: 'Ann'} AS n RETURN n.name", "n.name"},
      {"UNWIND [1, 2] AS x RETURN x, x + 1, toLower('a')", "x, x+1, tolower('a')"},
  };
  for (const Case& c : cases) EXPECT_EQ(columns(c.text), c.expected) << c.text;
}

TEST_F(LoweringFromText, PropertyAccessOnGraphVariables) {
  // The same property under two aliases stays two items, each with its own name. Property and id
  // reads become items that name slot 0 directly, and the argument of count is a property read of
  // that slot rather than an expression over the variable n.
  EXPECT_EQ(return_items("MATCH (n) RETURN n.name, n.name AS nm, id(n), count(n.age)"),
            "NodeProperty { var: 0, key: \"name\", alias: \"n.name\" }\n"
            "NodeProperty { var: 0, key: \"name\", alias: \"nm\" }\n"
            "NodeId { var: 0, alias: \"id(n)\" }\n"
            "Agg(AggItem { kind: Count, arg: NodeProp { var: 0, key: \"age\" }, percentile: None, distinct: false, "
            "alias: \"count(n.age)\" })\n");
}

TEST_F(LoweringFromText, CompileTimeRefusals) {
  // Refusals from compiling and from lowering share the "error: " prefix, so the table does not
  // tell the stages apart. A constant argument is judged at once: month 13 fails before there is a
  // row. SKIP and LIMIT may not read row variables, whether bare or inside x + 1. In the list
  // comprehension x is bound by the comprehension itself, so the report names y.
  const Case cases[] = {
      {"RETURN date('2020-13-01')", "error: Error: invalid date() temporal literal '2020-13-01': invalid date"},
      {"UNWIND [1] AS x RETURN toUpper(x)", "error: Error: Unknown function 'toUpper'"},
      {"RETURN date.truncate('month')",
       "error: Error: date.truncate() expects 2 or 3 arguments: a unit, a temporal value and an optional map"},
      {"RETURN duration.between(date('2020-01-01'))", "error: Error: duration.between() expects exactly 2 arguments"},
      {"RETURN toLower(DISTINCT 'a')", "error: Error: DISTINCT is only supported for aggregate functions: toLower/1"},
      {"UNWIND [1] AS x RETURN x SKIP x", "error: Error: SKIP cannot read variable 'x': it must be a constant"},
      {"UNWIND [1] AS x RETURN x LIMIT x + 1",
       "error: Error: LIMIT cannot read variable 'x': it must be a constant"},
      {"WITH [1] AS xs RETURN [x IN xs | x + y]", "error: Error: Variable `y` not defined"},
  };
  // A located report is compared by its message, its first line.
  for (const Case& c : cases) {
    const std::string out = columns(c.text);
    // Without a newline find returns npos and substr keeps the whole text, so one-line errors pass
    // through unchanged. A script that is wrongly accepted yields its column names here and fails
    // the comparison.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.expected) << c.text;
  }
  // The argument is a variable, so its value is unknown at compile time and the call is not
  // refused, even though x will be an integer.
  EXPECT_EQ(columns("UNWIND [5] AS x RETURN date(x)"), "date(x)");
}

TEST_F(LoweringFromText, Folding) {
  // The forms differ in the item's expression. 9007199254740993 is 2^53 + 1, which a double cannot
  // hold, so the sum must be folded as an integer. 7 / 2 folds to 3 by integer division. 1.0 / 0.0
  // stays an unfolded Binary. A date literal becomes a constant, but adding a duration to it folds
  // just the two operands and keeps the addition. From 1 January to 1 March the result is P2M, two
  // calendar months, not 60 days.
  const Case cases[] = {
      {"RETURN 9007199254740993 + 0 AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: Const(IntV(9007199254740993)), alias: \"v\", phase: PreAgg }], order_by: [], is_with: false, "
       "distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], "
       "node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], path_bindings: [], "
       "bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN 2 * 3 AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: Const(IntV(6)), alias: \"v\", phase: PreAgg }], order_by: [], is_with: false, distinct: "
       "false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], "
       "node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], path_bindings: [], "
       "bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN 7 / 2 AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: Const(IntV(3)), alias: \"v\", phase: PreAgg }], order_by: [], is_with: false, distinct: "
       "false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], "
       "node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], path_bindings: [], "
       "bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN 1.0 / 0.0 AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: Binary(Div, Const(FloatV(1.0)), Const(FloatV(0.0))), alias: \"v\", phase: PreAgg }], "
       "order_by: [], is_with: false, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], "
       "node_vars: [], rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: "
       "[], path_bindings: [], bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN date('2020-05-17') AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: PropertyConst(Date(\"2020-05-17\")), alias: \"v\", phase: PreAgg }], order_by: [], is_with: "
       "false, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], "
       "rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], "
       "path_bindings: [], bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN date('2020-05-17') + duration('P1D') AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: Binary(Add, PropertyConst(Date(\"2020-05-17\")), PropertyConst(Duration(\"P1D\"))), alias: "
       "\"v\", phase: PreAgg }], order_by: [], is_with: false, distinct: false, has_aggregation: false }), "
       "path_vars: [], bound_sources: [], node_vars: [], rel_vars: [], node_patterns: [], edge_patterns: [], "
       "varlen_segments: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], scalar_vars: [], "
       "unwind_sources: [], deferred_filter: None }\n"},
      {"RETURN duration.between(date('2020-01-01'), date('2020-03-01')) AS v",
       "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
       "[Scalar { expr: PropertyConst(Duration(\"P2M\")), alias: \"v\", phase: PreAgg }], order_by: [], is_with: "
       "false, distinct: false, has_aggregation: false }), path_vars: [], bound_sources: [], node_vars: [], "
       "rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], filter_row_aliases: [], "
       "path_bindings: [], bind_vars: [], scalar_vars: [], unwind_sources: [], deferred_filter: None }\n"},
  };
  // These scripts have no WITH, so lower returns one line for each of them.
  for (const Case& c : cases) EXPECT_EQ(lower(c.text), c.expected) << c.text;
  // Integer overflow while folding is the front end's report, pointing at the expression.
  for (const char* text : {"RETURN 9223372036854775807 + 1 AS v", "RETURN -(-9223372036854775808) AS v"}) {
    // Both results are one past the largest 64-bit integer: 9223372036854775807 + 1, and the
    // negation of -9223372036854775808. Both are reported as errors and must not wrap round.
    const std::string out = lower(text);
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test. The
    // newline in the prefix shows that more lines follow, and the next check finds the script
    // quoted in them.
    EXPECT_EQ(out.rfind("error: Error: Integer numeric overflow\n", 0), 0u) << out;
    EXPECT_NE(out.find(text), std::string::npos) << out;
  }
}

// The WITH ends the first block, so two segments are expected. In the second, sum(a) + 1 becomes
// __agg_0 + 1 and avg(b) * 2 becomes __agg_1 * 2, both marked PostAgg, and the aggregates
// themselves are added behind them as further items. Numbers follow the order of appearance. The
// aliases keep the blanks of the source, unlike the compact names that ColumnNames expects for
// plain expressions.
TEST_F(LoweringFromText, AggregatesHoisted) {
  // The aggregate calls move out of the items into numbered __agg_ names; the
  // items keep their display names, read after aggregation.
  EXPECT_EQ(
      lower("UNWIND [1, 2] AS a WITH a, a AS b RETURN sum(a) + 1, avg(b) * 2"),
      "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
      "[Scalar { expr: Var(\"a\"), alias: \"a\", phase: PreAgg }, Scalar { expr: Var(\"a\"), alias: \"b\", phase: "
      "PreAgg }], order_by: [], is_with: true, distinct: false, has_aggregation: false }), path_vars: [], "
      "bound_sources: [], node_vars: [\"__unwind\"], rel_vars: [], node_patterns: [], edge_patterns: [], "
      "varlen_segments: [], filter_row_aliases: [], path_bindings: [], bind_vars: [], scalar_vars: [\"a\"], "
      "unwind_sources: [UnwindSource { expr: Const(IntListV([1, 2])), slot: 0 }], deferred_filter: None }\n"
      "HybridSegment { projection: Some(StagedProjection { where_filter: None, skip: None, limit: None, items: "
      "[Scalar { expr: Binary(Add, Var(\"__agg_0\"), Const(IntV(1))), alias: \"sum(a) + 1\", phase: PostAgg }, "
      "Scalar { expr: Binary(Mul, Var(\"__agg_1\"), Const(IntV(2))), alias: \"avg(b) * 2\", phase: PostAgg }, "
      "Agg(AggItem { kind: Sum, arg: Expr(Var(\"a\")), percentile: None, distinct: false, alias: \"__agg_0\" }), "
      "Agg(AggItem { kind: Avg, arg: Expr(Var(\"b\")), percentile: None, distinct: false, alias: \"__agg_1\" })], "
      "order_by: [], is_with: false, distinct: false, has_aggregation: true }), path_vars: [], bound_sources: [], "
      "node_vars: [], rel_vars: [], node_patterns: [], edge_patterns: [], varlen_segments: [], "
      "filter_row_aliases: [], path_bindings: [], bind_vars: [], scalar_vars: [\"a\", \"b\"], unwind_sources: [], "
      "deferred_filter: None }\n");
}

}  // namespace
}  // namespace nuxo::core
