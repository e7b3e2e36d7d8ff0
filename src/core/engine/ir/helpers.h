#pragma once
// Small routines that several expression lowerings share.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// sign(x): Case without test, arms (IsNull(x) -> null), (x > 0 -> 1),
// (x < 0 -> -1), else 0. Null is tested first, so sign(null) is null.
IRExprT lower_sign_call(IRExprT x);

// tail(x): the slice of x from 1 with an open end.
IRExprT lower_tail_call(IRExprT x);

// The IR operator of a two-operand analysed operator; nothing for the
// one-operand ones (IS NULL, IS NOT NULL, NOT, unary minus).
std::optional<IRBinOp> binary_op_of(ql::analyzer::ComparisonOp op);
std::optional<IRBinOp> binary_op_of(ql::analyzer::BooleanOp op);
std::optional<IRBinOp> binary_op_of(ql::analyzer::ArithmeticOp op);

// NOT x, lowered as x XOR true.
IRExprT lower_not(IRExprT x);

// The text of a key-like expression: a string literal's value or a
// variable's name; nothing for anything else (other literals included).
std::optional<std::string> expr_static_string(const ql::analyzer::ExprE& expr);

// Node when the first or the third set holds the name, Edge when only the
// second does, nothing otherwise; the sets are tested in order. A set is
// anything with contains(name).
template <class NodeSet, class EdgeSet, class ExtraNodeSet>
std::optional<VarKind> classify_graph_or_path_var(const NodeSet& nodes, const EdgeSet& edges,
                                                  const ExtraNodeSet& extra_nodes, const VarName& name) {
  if (nodes.contains(name)) return VarKind::Node;
  if (edges.contains(name)) return VarKind::Edge;
  if (extra_nodes.contains(name)) return VarKind::Node;
  return std::nullopt;
}

// The error text of a resolver run that ended by throwing: the text it threw
// (a std::string, a C string or an exception's what()), otherwise
// "expression resolver panicked".
std::string guard_resolver_panic(std::exception_ptr payload);

// Runs a resolver so that a throw inside it becomes its error text and
// leaves the statement, not the process, failed. `resolve` returns a
// Result<T, std::string>.
template <class F>
std::invoke_result_t<F&> run_guarded_resolver(F&& resolve) {
  try {
    return resolve();
  } catch (...) {
    return Err(guard_resolver_panic(std::current_exception()));
  }
}

}  // namespace nuxo::core
