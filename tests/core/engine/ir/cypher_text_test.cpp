// Lowered expressions spelled back as Cypher for messages.
#include "core/engine/ir/cypher_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/scalar_expr.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// An expression as the analyser builds it, and the text expected once it has been lowered and
// spelled back.
struct Case {
  ExprE expr;
  std::string expected;
};

// Lowers with n known as a node and r as a relationship; names such as a, s and xs are in neither
// set. The scope is built from the two sets, so they must stay declared before it.
class CypherText : public ::testing::Test {
 protected:
  // A failed lowering comes back as text, so it shows up as a mismatch in the table.
  std::string text(const ExprE& e) const {
    auto lowered = lower_scalar_expr(e, scope_);
    if (!lowered) return "error: " + lowered.error().message;
    return ir_cypher_text(*lowered);
  }

  NameSet nodes_{"n"};
  NameSet rels_{"r"};
  GraphVarScope scope_{nodes_, rels_};
};

// The text follows the lowered tree: a three-argument coalesce reads back as nested pairs, and
// range(1, 3) gains its step of 1. Parentheses are kept where precedence needs them, as in (a + b)
// * c.
TEST_F(CypherText, ReadsAsTheQueryWroteIt) {
  const std::vector<Case> cases = {
      {add(prop("n", "age"), lit(std::int64_t{1})), "n.age + 1"},
      {not_(var("a")), "NOT a"},
      {mul(add(var("a"), var("b")), var("c")), "(a + b) * c"},
      {is_null(prop("r", "w")), "r.w IS NULL"},
      {call("toLower", {var("s")}), "toLower(s)"},
      {call("coalesce", {var("a"), var("b"), var("c")}), "coalesce(a, coalesce(b, c))"},
      {call("id", {var("n")}), "id(n)"},
      {call("type", {var("r")}), "type(r)"},
      {call("round", {var("v"), lit(std::int64_t{2})}), "round(v, 2)"},
      {call("range", {lit(std::int64_t{1}), lit(std::int64_t{3})}), "range(1, 3, 1)"},
      {map({{"a", lit("it's")}}), "{a: 'it''s'}"},
      {comprehension("x", var("xs"), gt(var("x"), lit(std::int64_t{0})), std::nullopt), "[x IN xs WHERE x > 0]"},
      {slice(var("xs"), lit(std::int64_t{1}), std::nullopt), "xs[1..]"},
      {has_labels("n", {"A", "B"}), "n:A AND n:B"},
      {call("date", {var("x")}), "date(x)"},
      {call("size", {PatternComprehensionE{PatternComprehension{
                        std::nullopt, {node_el("n"), rel_el(std::nullopt, {"R"}), node_el("m")}, std::nullopt,
                        var("m")}}}),
       "size((n)-[:R]->(m))"},
      // Control characters of the query are shown, never copied raw.
      {prop("n", "a\x1b[31m"), "n.a\u241b[31m"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.expr), c.expected);
}

}  // namespace
}  // namespace nuxo::core
