// Compile-time cost of lowering one MATCH to its read shape:
//   match_slots        six pattern parts, no WHERE (the baseline)
//   match_where10      the same parts with a WHERE of ten conjuncts: local,
//                      per-relationship, global, IN, IS NULL, NOT, OR and a
//                      pattern predicate
// Each run checks the shape it built so a fast wrong answer fails.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/functions.h"
#include "core/engine/ir/match_pattern.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

ExprE var(std::string name) { return VarE{std::move(name)}; }
ExprE lit(std::int64_t v) { return ValueE{IntV{v}}; }
// The key is wrapped by var() just like the variable, so both operands of the access are VarE
// expressions.
ExprE prop(std::string v, std::string key) { return GeneralOpE{PropertyAccess{var(std::move(v)), var(std::move(key))}}; }
ExprE cmp(ComparisonOp op, ExprE a, ExprE b) { return operation(op, std::move(a), std::move(b)); }
// A null name makes an anonymous node, and the default empty list leaves it unlabelled.
PatternElement node(std::optional<std::string> v, std::vector<std::string> labels = {}) {
  return PatternElement{NodePattern{std::move(v), std::move(labels), {}}};
}
PatternElement rel(std::optional<std::string> v, std::string type) {
  return PatternElement{RelationPattern{RelDirection::RightD, std::move(v), {std::move(type)}, std::nullopt, {}}};
}

// (a:Person)-[r0:KNOWS]->(b), (b)-[r1:KNOWS]->(c), ... six parts over seven nodes.
std::vector<Pattern> six_parts() {
  // Part i joins names[i] to names[i + 1], so six parts need seven names: the last, i = 5, is
  // (f)-[r5:KNOWS]->(g). Neighbouring parts share a variable, which is why run() expects 7 nodes
  // and not 12.
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  const char* rels[] = {"r0", "r1", "r2", "r3", "r4", "r5"};
  std::vector<Pattern> parts;
  for (int i = 0; i < 6; ++i) {
    std::vector<std::string> labels;
    if (i == 0) labels = {"Person"};
    parts.push_back(Pattern{std::nullopt,
                            {node(names[i], labels), rel(rels[i], "KNOWS"), node(names[i + 1])}});
  }
  return parts;
}

ExprE ten_conjuncts() {
  std::vector<ExprE> c;
  c.push_back(cmp(ComparisonOp::GreaterThan, prop("a", "age"), lit(30)));
  c.push_back(cmp(ComparisonOp::Equals, prop("b", "name"), ExprE(ValueE{StringV{"x"}})));
  // c and d are the two ends of r2, so this comparison spans a single relationship; b and g in the
  // NotEquals below share no part.
  c.push_back(cmp(ComparisonOp::LessThan, prop("c", "age"), prop("d", "age")));
  c.push_back(operation(BooleanOp::In, prop("e", "k"), ExprE(ValueE{IntListV{{1, 2, 3}}})));
  c.push_back(operation(ComparisonOp::IsNull, prop("f", "gone")));
  c.push_back(operation(BooleanOp::Not, cmp(ComparisonOp::Equals, prop("g", "x"), lit(1))));
  c.push_back(cmp(ComparisonOp::GreaterThanOrEqual, prop("r0", "since"), lit(2000)));
  c.push_back(operation(BooleanOp::Or, cmp(ComparisonOp::Equals, prop("a", "x"), lit(1)),
                        cmp(ComparisonOp::Equals, prop("a", "x"), lit(2))));
  c.push_back(cmp(ComparisonOp::NotEquals, prop("b", "y"), prop("g", "y")));
  // The relationship and end node are unnamed, so the predicate refers only to a. run() still
  // expects 6 edges with this WHERE, so LIKES must not be added to the shape's own.
  c.push_back(PatternPredicateE{{node("a"), rel(std::nullopt, "LIKES"), node(std::nullopt)}});
  // Folds to the left into nine nested ANDs, ((c0 AND c1) AND c2) and so on; the first conjunct
  // seeds the tree, hence the loop starts at 1.
  ExprE where = std::move(c[0]);
  for (std::size_t i = 1; i < c.size(); ++i) where = operation(BooleanOp::And, std::move(where), std::move(c[i]));
  return where;
}

// Registry, parts and WHERE are built before the loop, so only the lowering is timed. Of
// global_parts only zero or non-zero matters: the shape must carry a filter exactly when it is
// non-zero.
void run(benchmark::State& state, const std::optional<ExprE>& where, std::size_t global_parts) {
  const FunctionRegistry registry = build_function_registry();
  const std::vector<Pattern> parts = six_parts();
  const NameMap outer;
  for (auto _ : state) {
    auto shape = lower_match_pattern_parts(registry, parts, where, outer);
    // The test of shape itself comes first because the others dereference it.
    if (!shape || shape->nodes.size() != 7 || shape->edges.size() != 6 || (global_parts != 0) != shape->filter.has_value()) {
      state.SkipWithError("wrong shape");
      return;
    }
    benchmark::DoNotOptimize(shape);
  }
}

void match_slots(benchmark::State& state) { run(state, std::nullopt, 0); }
void match_where10(benchmark::State& state) { run(state, ten_conjuncts(), 3); }

BENCHMARK(match_slots);
BENCHMARK(match_where10);

}  // namespace
}  // namespace nuxo::core
