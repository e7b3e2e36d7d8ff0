/*
 * Checks that a bare boolean property of a variable in a given set is rewritten as an explicit
 * comparison with true or false. A table pairs input expressions with expected ones, and the two
 * are compared through their debug text. Checks for absent input and for set membership follow the
 * table.
 */
#include "core/engine/ir/bool_props.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/analysed_builders.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using ql::debug_text;

TEST(BoolProps, BareTestsBecomeComparisons) {
  const NameSet rows{"row"};
  struct Case {
    ExprE in;
    ExprE out;
  };
  // Builds a new expression per call, so the input and the output of a case are separate trees.
  auto active = [] { return prop("row", "active"); };
  std::vector<Case> cases;
  cases.push_back({active(), eq(active(), lit(true))});
  cases.push_back({not_(active()), eq(active(), lit(false))});
  // Negating a comparison with a boolean literal flips the literal and drops the NOT.
  cases.push_back({not_(eq(active(), lit(false))), eq(active(), lit(true))});
  cases.push_back({not_(eq(lit(false), active())), eq(lit(true), active())});
  cases.push_back({not_(not_(active())), eq(active(), lit(true))});
  cases.push_back({and_(active(), not_(prop("row", "deleted"))),
                   and_(eq(active(), lit(true)), eq(prop("row", "deleted"), lit(false)))});
  // Outside the set, inside comparisons and under IN or CONTAINS: unchanged.
  cases.push_back({not_(prop("n", "flag")), not_(prop("n", "flag"))});
  cases.push_back({eq(prop("row", "a"), prop("row", "b")), eq(prop("row", "a"), prop("row", "b"))});
  cases.push_back({contains(prop("row", "tags"), lit("x")), contains(prop("row", "tags"), lit("x"))});
  cases.push_back({in_(prop("row", "x"), ints({1, 2})), in_(prop("row", "x"), ints({1, 2}))});
  // The literal 1 is not a boolean, so there is nothing to flip and the NOT stays.
  cases.push_back({not_(eq(prop("row", "n"), lit(std::int64_t{1}))), not_(eq(prop("row", "n"), lit(std::int64_t{1})))});
  for (const Case& c : cases) {
    auto normalized = normalize_bool_props(c.in, rows);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(debug_text(*normalized), debug_text(c.out));
  }
  EXPECT_FALSE(normalize_bool_props(std::nullopt, rows));
  EXPECT_FALSE(make_bool_props_explicit_opt(std::nullopt, rows));
  EXPECT_TRUE(is_set_var_property(active(), rows));
  EXPECT_FALSE(is_set_var_property(prop("n", "active"), rows));
}

}  // namespace
}  // namespace nuxo::core
