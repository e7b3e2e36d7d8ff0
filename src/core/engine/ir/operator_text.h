#pragma once
// The Cypher spelling of an IR operator, for messages that name it.

#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"

namespace nuxo::core {

std::string_view cypher_operator_text(IRBinOp op);
// Unary tests read as their postfix form ("IS NULL"); Exists as "IS NOT NULL".
std::string_view cypher_operator_text(PropOp op);

}  // namespace nuxo::core
