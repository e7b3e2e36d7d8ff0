#pragma once
// The built-in scalar functions that the expression lowerings know by name.
// Each lowering (RETURN/WITH items, staged blocks, SET positions) has its own
// table over these names, with its own argument rules and messages; this is
// the shared name lookup and the IR of the one-operand functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

enum class Builtin : std::uint8_t {
  Id, Type, Labels, Nodes, Relationships, Length, Keys, Properties, Size,
  Head, Last, Tail, Reverse, All, Any, Single,
  ToInteger, ToFloat, ToBoolean, ToString, Lower, ToLower, Trim, Substring,
  Ceil, Round, Rand, Abs, Sqrt, Sign, VectorSimilarityCosine, Split, Range,
  Coalesce, IfNull, StartNode, EndNode,
};

// The function named `name`, ASCII case-insensitively ("__nuxo_all" for All
// and so on: the names the analyzer gives the list quantifiers).
std::optional<Builtin> find_builtin(std::string_view name);

// The count message of a call of `fn` with `n` arguments in the wording of
// the staged-block and SET-position lowerings ("head() expects exactly 1
// argument", "round() expects 1 or 2 arguments", ...), or nothing when the
// count fits. length() has no rule here.
std::optional<std::string> check_builtin_arity(Builtin fn, std::size_t n);

// The internal error of a function sent to a lowering shape that does not
// cover it.
inline constexpr std::string_view kFunctionShapeMissing = "function call has no lowering of this shape";

// The IR of a function that maps to a one-operand variant of its own, over
// the lowered argument; nothing for the others.
std::optional<IRExprT> unary_builtin(Builtin fn, IRExprT& arg);

}  // namespace nuxo::core
