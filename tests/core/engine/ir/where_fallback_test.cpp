#include "core/engine/ir/where_fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/lowering_text.h"

namespace nuxo::core {
namespace {

using namespace testing;

TEST(WhereFallback, Leaves) {
  const NameMap nodes{{"n", 0}, {"m", 1}};
  const NameMap rels{{"r", 0}};
  NameMap names = nodes;
  names.emplace("r", 0);
  const FallbackScope scope{names, nodes, rels};
  struct Case {
    ExprE where;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({gt(prop("n", "age"), lit(std::int64_t{30})), ""});
  cases.push_back({lt(lit(std::int64_t{30}), prop("n", "age")), ""});
  cases.push_back({eq(prop("n", "age"), null()), ""});
  cases.push_back({ne(null(), prop("n", "age")), ""});
  cases.push_back({lt(prop("n", "age"), null()), ""});
  cases.push_back({eq(prop("n", "name"), var("x")), ""});
  cases.push_back({eq(var("x"), prop("n", "name")), ""});
  cases.push_back({eq(prop("n", "a"), prop("m", "b")), ""});
  cases.push_back({eq(prop("n", "a"), add(prop("m", "b"), lit(std::int64_t{1}))),
                   "error: Invalid query: Comparison must be between a property and a literal/bindcol, or two properties (fallback)"});
  cases.push_back({starts_with(prop("n", "name"), var("x")), "error: Invalid query: STARTS WITH needs literal"});
  cases.push_back({in_(lit("a"), prop("n", "tags")), "error: Invalid query: IN needs prop"});
  cases.push_back({has_labels("n", {"Person", "Admin"}), ""});
  cases.push_back({has_labels("r", {"KNOWS"}), "error: Invalid query: label predicate must be on a node variable"});
  cases.push_back({lit(true), ""});
  cases.push_back({lit(std::int64_t{1}), "error: Invalid query: WHERE leaf must be comparison/predicate"});
  cases.push_back({prop("n", "active"), ""});
  cases.push_back({not_(or_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("n", "y"), lit(std::int64_t{2})))), ""});
  cases.push_back({xor_(eq(prop("n", "x"), lit(std::int64_t{1})), eq(prop("n", "y"), lit(std::int64_t{2}))),
                   "error: Invalid query: XOR in WHERE not supported"});
  cases.push_back({pattern_predicate({node_el("n"), rel_el(std::nullopt, {"KNOWS"}), node_el("z", {}, Props{{"age", add(lit(std::int64_t{30}), lit(std::int64_t{1}))}})}), ""});
  cases.push_back({pattern_predicate({node_el("n"), rel_el(std::nullopt)}),
                   "error: Invalid query: pattern predicate must alternate node and relationship elements"});
  cases.push_back({pattern_predicate({node_el("n", {}, Props{{"name", var("x")}})}),
                   "error: Invalid query: pattern predicate property 'name' must use a literal value for now"});
  for (const Case& c : cases) EXPECT_EQ(lowered_text(lower_where_fallback(c.where, scope)), c.expected);
}

}  // namespace
}  // namespace nuxo::core
