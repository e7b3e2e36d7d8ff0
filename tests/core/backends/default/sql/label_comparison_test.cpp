// The truth table of a label test in a filter, which candidate filters and
// the global WHERE share.
#include "core/backends/default/sql/label_comparison.h"

#include <gtest/gtest.h>

#include <optional>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using O = IROperandIdT;
using L = LabelComparison;
using namespace ql::analyzer;

// Presence operators decide without a right side. Eq and Ne depend on the constant, so "= true"
// and "<> false" both come out as Holds.
TEST(LabelComparison, TruthTable) {
  struct Case {
    PropOp op;
    std::optional<O> rhs;
    L expected;
  };
  const O yes = O::Const{BoolV{true}};
  const O no = O::Const{BoolV{false}};
  // A null constant, a missing operand and a non-boolean operand have separate results, so a
  // caller can tell them apart. Lt, In and StartsWith are Unsupported even with a valid boolean.
  const Case cases[] = {
      {PropOp::Exists, std::nullopt, L::Holds},
      {PropOp::IsNotNull, std::nullopt, L::Holds},
      {PropOp::NotExists, std::nullopt, L::Lacks},
      {PropOp::IsNull, std::nullopt, L::Lacks},
      {PropOp::Eq, yes, L::Holds},
      {PropOp::Eq, no, L::Lacks},
      {PropOp::Ne, yes, L::Lacks},
      {PropOp::Ne, no, L::Holds},
      {PropOp::Eq, O::Const{NullV{}}, L::NullOperand},
      {PropOp::Ne, O::Const{NullV{}}, L::NullOperand},
      {PropOp::Eq, std::nullopt, L::MissingOperand},
      {PropOp::Eq, O::Const{IntV{1}}, L::NotBoolean},
      {PropOp::Ne, O::BindCol{"c"}, L::NotBoolean},
      {PropOp::Lt, yes, L::Unsupported},
      {PropOp::In, yes, L::Unsupported},
      {PropOp::StartsWith, yes, L::Unsupported},
  };
  for (const Case& c : cases) {
    // The left side is the same label each time, so only operator and operand vary; the operator's
    // number identifies a failing row.
    const IRPredicateIdT p{O::Label{0, "A"}, c.op, c.rhs};
    EXPECT_EQ(label_comparison(p), c.expected) << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace nuxo::core
