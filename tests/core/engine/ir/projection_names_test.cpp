// Column names spelled from expressions: the item builder's spelling and
// the staged projection's.
#include "core/engine/ir/projection_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// One expression with the name expected from each of the two spellings, which are allowed to
// differ.
struct Case {
  ExprE expr;
  std::string item;     // projection_expr_text, "-" for none
  std::string display;  // expr_display_text, "-" for none
};

TEST(ProjectionNames, BothSpellings) {
  // The spellings part in three rows: COUNT without arguments is count(*) or count(), operators
  // are tight or spaced (x+y*z, x + y * z), and an aliased item has no item name but displays its
  // inner expression. The names are labels and not text to parse again: 2.0 prints as 2 like an
  // integer, and (a XOR b) = true loses its grouping, though = binds tighter than XOR in Cypher.
  const std::vector<Case> cases = {
      {prop("n", "name"), "n.name", "n.name"},
      {call("count", {var("*")}), "count(*)", "count(*)"},
      {call("COUNT", {}), "count(*)", "count()"},
      {call("toUpper", {prop("n", "name")}), "toupper(n.name)", "toupper(n.name)"},
      {call("count", {var("n")}, true), "count(DISTINCT n)", "count(DISTINCT n)"},
      {add(var("x"), mul(var("y"), var("z"))), "x+y*z", "x + y * z"},
      {neg(var("x")), "-x", "-x"},
      {lit("it's"), "'it''s'", "'it''s'"},
      {list({lit(std::int64_t{1}), lit(2.5), lit("a")}), "[1, 2.5, 'a']", "[1, 2.5, 'a']"},
      {lit(2.0), "2", "2"},
      {lit(-0.0), "-0", "-0"},
      {lit(1e22), "10000000000000000000000", "10000000000000000000000"},
      {ValueE{FloatListV{{1.0, 0.5}}}, "[1, 0.5]", "[1, 0.5]"},
      {has_labels("n", {"Person", "Admin"}), "n:Person:Admin", "n:Person:Admin"},
      {prop(call("startNode", {var("r")}), "since"), "startNode(r).since", "startNode(r).since"},
      {prop(call("labels", {var("n")}), "x"), "labels(n).x", "labels(n).x"},
      {at(var("n"), lit(std::int64_t{0})), "n[0]", "n[0]"},
      {map({{"a", lit(std::int64_t{1})}}), "{a: 1}", "{a: 1}"},
      {xor_(var("a"), var("b")), "a XOR b", "a XOR b"},
      {not_(var("a")), "NOT a", "NOT a"},
      {and_(var("a"), var("b")), "a AND b", "a AND b"},
      {slice(var("x"), lit(std::int64_t{1}), lit(std::int64_t{2})), "x[1..2]", "x[1..2]"},
      {CaseE{GCase{{When{var("x"), lit(std::int64_t{1})}}, null()}}, "CASE WHEN x THEN 1 ELSE null END",
       "CASE WHEN x THEN 1 ELSE null END"},
      {as(prop("n", "x"), "y"), "-", "n.x"},
      // Shapes the spellings leave out read as their Cypher text, operands too.
      {eq(xor_(var("a"), var("b")), lit(true)), "a XOR b = true", "a XOR b = true"},
      {comprehension("x", var("xs"), std::nullopt, std::nullopt), "[x IN xs]", "[x IN xs]"},
  };
  // Both functions run on each row, so a change to one spelling cannot slip past because the other
  // still matches.
  for (const Case& c : cases) {
    // An absent name is turned into "-" so that it can be compared as a string; the debug text of
    // the expression identifies the failing row.
    EXPECT_EQ(projection_expr_text(c.expr).value_or("-"), c.item) << ql::debug_text(c.expr);
    EXPECT_EQ(expr_display_text(c.expr).value_or("-"), c.display) << ql::debug_text(c.expr);
  }
}

}  // namespace
}  // namespace nuxo::core
