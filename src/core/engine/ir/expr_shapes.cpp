/*
 * Recognises a few expression shapes and turns them into variable kinds, nested IfNull nodes or
 * plain numbers. The two numeric readers both go through fold_const_arith and differ in what they
 * accept and in how they report a miss: one returns an error, the other nothing. The shape test
 * compares the analysed tree node by node and evaluates nothing.
 */
#include "core/engine/ir/expr_shapes.h"

#include <variant>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"

namespace nuxo::core {

using namespace ql::analyzer;

std::optional<std::pair<VarKind, VarSlot>> classify_var_with_id(std::string_view name, const NameMap& nodes,
                                                                const NameMap& rels) {
  if (auto it = nodes.find(name); it != nodes.end()) return std::pair{VarKind::Node, it->second};
  if (auto it = rels.find(name); it != rels.end()) return std::pair{VarKind::Edge, it->second};
  return std::nullopt;
}

std::optional<VarKind> classify_graph_var_with(std::string_view name, NameLookup nodes, NameLookup rels) {
  if (nodes.contains(name)) return VarKind::Node;
  if (rels.contains(name)) return VarKind::Edge;
  return std::nullopt;
}

Result<IRExprT, QueryError> lower_coalesce(std::vector<IRExprT> args) {
  // This check must come first: args.back() and args.size() - 1 below need at least one element.
  if (args.empty()) return Err(QueryError::invalid_query(msg::expects_at_least_one_argument("coalesce")));
  IRExprT folded = std::move(args.back());
  // Builds from the last argument outwards. For a, b, c it starts with c, then i = 1 gives
  // IfNull(b, c) and i = 0 gives IfNull(a, IfNull(b, c)). With one argument the loop body does not
  // run.
  for (std::size_t i = args.size() - 1; i-- > 0;) folded = IRExprT::IfNull{std::move(args[i]), std::move(folded)};
  return folded;
}

namespace {

bool is_var(const ExprE& e, std::string_view name) {
  const auto* var = std::get_if<VarE>(&e.node);
  return var != nullptr && var->name == name;
}

// Null for anything but a Plus, so callers can test the node type and the operator at once.
const ArithmeticE* as_plus(const ExprE& e) {
  const auto* arith = std::get_if<ArithmeticE>(&e.node);
  return arith != nullptr && arith->op == ArithmeticOp::Plus ? arith : nullptr;
}

}  // namespace

bool is_key_value_string_transform(const ExprE& transform, std::string_view iterator, std::string_view map_var) {
  // Addition groups to the left, so the expected tree is (k + '->') + m[k]: the outer Plus holds
  // the inner one as operand 0 and the list access as operand 1. The grouping k + ('->' + m[k])
  // does not match. Relies on a Plus having two operands.
  const ArithmeticE* outer = as_plus(transform);
  if (outer == nullptr) return false;
  const ArithmeticE* inner = as_plus(outer->operands[0]);
  if (inner == nullptr || !is_var(inner->operands[0], iterator)) return false;
  const auto* arrow = std::get_if<ValueE>(&inner->operands[1].node);
  const auto* text = arrow != nullptr ? std::get_if<StringV>(&arrow->value) : nullptr;
  if (text == nullptr || text->value != "->") return false;
  const auto* general = std::get_if<GeneralOpE>(&outer->operands[1].node);
  const auto* access = general != nullptr ? std::get_if<ListAccess>(&general->op) : nullptr;
  // Both the container and the index must be bare variables, so m[k + 1] is refused.
  return access != nullptr && is_var(*access->list, map_var) && is_var(*access->index, iterator);
}

Result<std::int64_t, QueryError> unwind_range_int_arg(const ExprE& expr) {
  if (std::optional<PrimV> v = fold_const_arith(expr)) {
    // A constant that folds to another type, such as the float 2.5, falls through to the same
    // error as a non-constant expression.
    if (const auto* i = std::get_if<IntV>(&*v)) return i->value;
  }
  return Err(QueryError::invalid_query(std::string(msg::kUnwindRangeIntegerArgs)));
}

std::optional<double> const_numeric_value(const ExprE& expr) {
  std::optional<PrimV> v = fold_const_arith(expr);
  if (!v) return std::nullopt;
  // Integers beyond 2^53 in magnitude may be rounded by this conversion.
  if (const auto* i = std::get_if<IntV>(&*v)) return static_cast<double>(i->value);
  if (const auto* f = std::get_if<FloatV>(&*v)) return f->value;
  return std::nullopt;
}

}  // namespace nuxo::core
