/*
 * Sorts a label predicate into one of the LabelComparison outcomes from its operator and, for Eq
 * and Ne, its constant, without writing any SQL or errors.
 */
#include "core/backends/default/sql/label_comparison.h"

#include <variant>

namespace nuxo::core {

LabelComparison label_comparison(const IRPredicateIdT& p) {
  switch (p.op) {
    case PropOp::IsNotNull:
    case PropOp::Exists: return LabelComparison::Holds;
    case PropOp::IsNull:
    case PropOp::NotExists: return LabelComparison::Lacks;
    case PropOp::Eq:
    case PropOp::Ne: {
      if (!p.rhs) return LabelComparison::MissingOperand;
      const auto* c = std::get_if<IROperandIdT::Const>(&p.rhs->node);
      if (c == nullptr) return LabelComparison::NotBoolean;
      // Null is singled out before the boolean test, which would otherwise report it as
      // NotBoolean.
      if (std::holds_alternative<ql::analyzer::NullV>(c->value)) return LabelComparison::NullOperand;
      const auto* b = std::get_if<ql::analyzer::BoolV>(&c->value);
      if (b == nullptr) return LabelComparison::NotBoolean;
      // Ne swaps the outcome: against true it compares true with false and gives Lacks, against
      // false it gives Holds.
      return b->value == (p.op == PropOp::Eq) ? LabelComparison::Holds : LabelComparison::Lacks;
    }
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte:
    case PropOp::In:
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: break;
  }
  return LabelComparison::Unsupported;
}

}  // namespace nuxo::core
