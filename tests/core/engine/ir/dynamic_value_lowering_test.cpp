// The computed property values of CREATE: the small language they may use,
// resolved to the block's slots.
#include "core/engine/ir/dynamic_value_lowering.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Scalars, nodes and relationships have separate slot numbers: s, n and r are all 0, so a printed
// slot has meaning just together with its kind.
class DynamicValues : public ::testing::Test {
 protected:
  NameMap scalars_{{"s", 0}, {"m", 1}};
  NameMap nodes_{{"n", 0}, {"k", 1}};
  NameMap rels_{{"r", 0}};

  // Errors come back as text with a fixed prefix, so accepted and refused values can both be
  // checked as strings.
  std::string lowered(const ExprE& e) {
    auto r = lower_string_function(e, DynamicValueScopes{scalars_, nodes_, rels_});
    if (!r) return "error: " + query_error_to_text(r.error());
    return ql::debug_text(*r);
  }
};

// Constant parts are folded first: (1 + 2) * s becomes 3 * s. A property of the scalar m prints as
// a RowField that keeps the alias, while properties of k and r become graph references with a
// slot.
TEST_F(DynamicValues, VariablesAndPropertiesResolveBySlot) {
  const std::pair<ExprE, std::string> cases[] = {
      {mul(add(lit(std::int64_t{1}), lit(std::int64_t{2})), var("s")), "Binary(Mul, Const(IntV(3)), Var(0))"},
      {neg(var("m")), "Negate(Var(1))"},
      {prop("m", "name"), R"(RowField { alias: "m", field: Some("name") })"},
      {prop("k", "name"), R"(Graph(Prop { kind: Node, var: 1, key: "name" }))"},
      {prop("r", "w"), R"(Graph(Prop { kind: Edge, var: 0, key: "w" }))"},
      {call("toLower", {var("s")}), "Lower(Var(0))"},
      {call("trim", {var("s")}), "Trim(Var(0))"},
      {call("substring", {var("s"), lit(std::int64_t{1})}), "Substring { value: Var(0), start: Const(IntV(1)), length: None }"},
      {list({var("s"), lit(std::int64_t{2})}), "List([Var(0), Const(IntV(2))])"},
      // Forms outside the small language are lowered as SET values are.
      {prop(list({}), "x"), R"(DynamicPropertyAccess { value: List([]), key: "x" })"},
      {eq(var("s"), lit(std::int64_t{1})), "Binary(Eq, Var(0), Const(IntV(1)))"},
  };
  // All cases fail at this same line, so the expected text is added to the message to tell them
  // apart.
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lowered(expr), expected) << expected;
}

// A bare k or r is a known name but stands for a whole node or relationship, so the error is about
// its type and not about an unknown alias. The check looks into nested lists, and a date in a list
// is refused whether its argument is a literal or a variable.
TEST_F(DynamicValues, EverythingElseIsRefused) {
  const std::pair<ExprE, std::string> cases[] = {
      {prop("zz", "x"), "Invalid query: unknown alias 'zz' in dynamic property"},
      {var("zz"), "Invalid query: unknown alias 'zz' in dynamic expr"},
      {call("lower", {}), "Invalid query: toLower()/lower() expects exactly 1 argument"},
      {call("trim", {var("s"), var("s")}), "Invalid query: trim() expects exactly 1 argument"},
      // The argument count is checked before any argument is looked up.
      {call("substring", {var("zz")}), "Invalid query: substring() expects 2 or 3 arguments"},
      {call("toUpper", {var("s")}), "Invalid query: unsupported dynamic expr: "},
      // Values that no property can hold, alone or inside a list.
      {var("k"), "Invalid query: InvalidPropertyType: a node cannot be stored as a property"},
      {var("r"), "Invalid query: InvalidPropertyType: a relationship cannot be stored as a property"},
      {map({{"a", lit(std::int64_t{1})}}), "Invalid query: InvalidPropertyType: a map cannot be stored as a property"},
      {list({var("s"), list({map({})})}),
       "Invalid query: InvalidPropertyType: a list holding a map cannot be stored as a property"},
      {list({var("k")}), "Invalid query: InvalidPropertyType: a list holding a node cannot be stored as a property"},
      {list({call("date", {lit("2020-01-01")})}),
       "Invalid query: InvalidPropertyType: a list holding a date cannot be stored as a property"},
      {list({call("date", {var("s")})}),
       "Invalid query: InvalidPropertyType: a list holding a date cannot be stored as a property"},
  };
  for (const auto& [expr, expected] : cases) {
    // Kept in full so that the message can show more than the part compared.
    const std::string out = lowered(expr);
    // The 7 is the length of the "error: " prefix. The comparison stops where the expected text
    // ends, which lets the toUpper case leave out the rest of its message.
    EXPECT_EQ(out.substr(0, 7 + expected.size()), "error: " + expected) << out;
  }
}

}  // namespace
}  // namespace nuxo::core
