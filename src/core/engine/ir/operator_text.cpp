/*
 * Spells IR operators as Cypher text through two overloads, one for binary expression operators
 * and one for property comparisons. The returned views point at string literals, so they stay
 * valid for the whole run. Some operators share a spelling, so the text can't be mapped back to a
 * single operator.
 */
#include "core/engine/ir/operator_text.h"

namespace nuxo::core {

std::string_view cypher_operator_text(IRBinOp op) {
  switch (op) {
    case IRBinOp::Add:
    case IRBinOp::Concat: return "+";
    case IRBinOp::Sub: return "-";
    case IRBinOp::Mul: return "*";
    case IRBinOp::Div: return "/";
    case IRBinOp::Mod: return "%";
    case IRBinOp::Pow: return "^";
    case IRBinOp::Eq: return "=";
    case IRBinOp::Ne: return "<>";
    case IRBinOp::Lt: return "<";
    case IRBinOp::Lte: return "<=";
    case IRBinOp::Gt: return ">";
    case IRBinOp::Gte: return ">=";
    case IRBinOp::In: return "IN";
    case IRBinOp::StartsWith: return "STARTS WITH";
    case IRBinOp::EndsWith: return "ENDS WITH";
    case IRBinOp::Contains: return "CONTAINS";
    case IRBinOp::And: return "AND";
    case IRBinOp::Or: return "OR";
    case IRBinOp::Xor: return "XOR";
  }
  // Reached only by a value outside the listed enumerators. With no default case, compilers can
  // warn when a new operator lacks a spelling.
  return "?";
}

std::string_view cypher_operator_text(PropOp op) {
  switch (op) {
    case PropOp::Eq: return "=";
    case PropOp::Ne: return "<>";
    case PropOp::Lt: return "<";
    case PropOp::Lte: return "<=";
    case PropOp::Gt: return ">";
    case PropOp::Gte: return ">=";
    case PropOp::In: return "IN";
    case PropOp::StartsWith: return "STARTS WITH";
    case PropOp::EndsWith: return "ENDS WITH";
    case PropOp::Contains: return "CONTAINS";
    case PropOp::IsNull:
    // A missing property and a null one read the same in a message.
    case PropOp::NotExists: return "IS NULL";
    case PropOp::IsNotNull:
    case PropOp::Exists: return "IS NOT NULL";
  }
  return "?";
}

}  // namespace nuxo::core
