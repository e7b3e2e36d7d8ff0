#pragma once
// Cypher equality, ordered comparison and three-valued logic as SQL
// functions. Equality and comparisons answer INTEGER 1 or 0 or NULL
// (unknown); the connectives answer the boolean BLOBs X'01' and X'00' or
// NULL.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/function_frame.h"
#include "core/backends/default/value/runtime_args.h"

namespace nuxo::core {

enum class Truth : std::uint8_t { False, True, Unknown };

// Operator codes bound at registration.
enum class CompareOp : int { Lt = 0, Lte = 1, Gt = 2, Gte = 3 };
enum class LogicOp : int { And = 0, Or = 1, Xor = 2 };

enum class Order : std::uint8_t { Less, Equal, Greater, Incomparable };

Truth cypher_equality(const EqualityOperand& a, const EqualityOperand& b);
// Three-valued equality of JSON values: null is unknown, numbers compare as
// doubles, objects by key set and values.
Truth json_equality(const nlohmann::json& a, const nlohmann::json& b);
// Three-way order of operands that are neither Null nor NaN at top level.
Order compare_ordering(const OrderingOperand& a, const OrderingOperand& b);

// Truth value of an argument: only the one-byte BLOBs X'01' and X'00' are
// booleans; everything else is unknown.
Truth argument_truth(const types::SqlValueRef& arg);

FunctionResult cypher_eq(SqlArgs args, int param);
FunctionResult cypher_ne(SqlArgs args, int param);
FunctionResult cypher_compare(SqlArgs args, int op);     // CompareOp
FunctionResult cypher_bool_logic(SqlArgs args, int op);  // LogicOp
FunctionResult cypher_bool_not(SqlArgs args, int param);

}  // namespace nuxo::core
