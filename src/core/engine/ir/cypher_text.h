#pragma once
// Cypher spelling of lowered IR, for messages that quote an expression the
// user wrote after it was lowered (where its source span is no longer at
// hand). The spelling reads as the query would: `n.age + 1`, `toLower(x)`,
// `NOT a`; forms built from others (NOT as XOR true, coalesce as nested
// IfNulls) print as the function written. Control characters and bidi
// overrides of names and strings are made visible.
//
//   msg::unsupported(ir_cypher_text(expr));

#include <string>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"

namespace nuxo::core {

std::string ir_cypher_text(const IRExprT& expr);
std::string ir_cypher_text(const IROperandT& operand);
std::string ir_cypher_text(const GraphRef<VarName>& ref);

}  // namespace nuxo::core
