/*
 * Lowers the list of an UNWIND to an expression whose variables are slots, and parses and builds
 * the calls that name a table of rows. lower_unwind_source picks a form for the whole list and
 * hands written elements to lower_unwind_list, which recurses into nested lists and maps. Both
 * fall back on lower_and_resolve when no special form fits. The slot maps are only read, and the
 * first error met ends the lowering.
 */
#include "core/engine/ir/row_drivers.h"

#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/expr_shapes.h"
#include "core/engine/ir/scalar_expr.h"
#include "core/engine/ir/temporal_folding.h"
#include "core/engine/ir/var_resolution.h"
#include "ql/analyzer/cypher_text.h"
#include "ql/analyzer/debug_print.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;
using I = IRExprIdT;
using DriverExpr = Result<IRExprIdT, QueryError>;

DriverExpr refused(std::string message) { return Err(QueryError::invalid_query(std::move(message))); }

// lower_scalar_expr, then the reference check and the id form.
DriverExpr lower_and_resolve(const ExprE& expr, const DriverScopes& s) {
  auto lowered = lower_scalar_expr(expr, GraphVarScope{s.nodes, s.rels});
  if (!lowered) return Err(std::move(lowered).error());
  const VarScopes scopes{s.nodes, s.rels, s.paths, s.scalars};
  // The check runs before resolution, so resolve_vars receives only expressions that passed it.
  if (auto checked = check_expr_vars(*lowered, scopes); !checked) return Err(std::move(checked).error());
  return resolve_vars(*lowered, scopes);
}

// True only for a division whose two operands are both numeric constants equal to zero, such as 0
// / 0.0. Neither 1 / 0 nor x / 0 matches.
bool is_zero_over_zero(const ExprE& e) {
  const auto* arith = std::get_if<ArithmeticE>(&e.node);
  if (arith == nullptr || arith->op != ArithmeticOp::Div) return false;
  const std::optional<double> lhs = const_numeric_value(arith->operands[0]);
  const std::optional<double> rhs = const_numeric_value(arith->operands[1]);
  return lhs && rhs && *lhs == 0.0 && *rhs == 0.0;
}

// Returns a pointer into e, so it is valid only as long as e is. The argument count is left for
// lower_range to check.
const FunctionE* range_call(const ExprE& e) {
  const auto* call = std::get_if<FunctionE>(&e.node);
  if (call == nullptr || call->distinct || !types::ascii_iequals(call->name, "range")) return nullptr;
  return call;
}

// When all bounds are integer constants, the range is either written out as a list or kept as a
// Range, depending on its length. Otherwise its bounds are lowered as expressions.
DriverExpr lower_range(const FunctionE& call, const DriverScopes& s) {
  const std::size_t n = call.args.size();
  if (n != 2 && n != 3) return refused(msg::range_arity(n));
  std::vector<std::int64_t> constant;
  for (const ExprE& arg : call.args) {
    auto value = unwind_range_int_arg(arg);
    // Stopping at the first bound that is not constant leaves the vector shorter than n, and the
    // size test below relies on that.
    if (!value) break;
    constant.push_back(*value);
  }
  if (constant.size() == n) {
    const std::int64_t start = constant[0];
    const std::int64_t end = constant[1];
    const std::int64_t step = n == 3 ? constant[2] : 1;
    // Must come before the count, which divides by step. Only a constant step is checked here.
    if (step == 0) return refused(std::string(msg::kRangeStepZero));
    // Counted in 128 bits: start, end and step may be anywhere in range.
    const __int128 span = static_cast<__int128>(end) - start;
    // A step pointing away from end gives no values. Otherwise span and step have the same sign
    // and the division rounds down: range(1, 10, 3) has span 9 and count 4, giving 1, 4, 7, 10,
    // while range(5, 1) has span -4 and count 0.
    const __int128 count = (step > 0 ? span >= 0 : span <= 0) ? span / step + 1 : 0;
    if (count <= kMaxExpandedRange) {
      std::vector<I> values;
      values.reserve(static_cast<std::size_t>(count));
      // Each value lies between start and end, so the cast back to 64 bits loses nothing. The
      // counter is 128 bits wide to keep the product from overflowing.
      for (__int128 k = 0; k < count; ++k) values.push_back(I::Const{IntV{static_cast<std::int64_t>(start + k * step)}});
      return I(I::List{std::move(values)});
    }
    return I(I::Range{I(I::Const{IntV{start}}), I(I::Const{IntV{end}}), I(I::Const{IntV{step}})});
  }
  // The constants gathered so far are not reused: each argument is lowered again, in order, so
  // that bounds has exactly n entries.
  std::vector<I> bounds;
  for (const ExprE& arg : call.args) {
    auto lowered = lower_and_resolve(arg, s);
    if (!lowered) return lowered;
    bounds.push_back(std::move(*lowered));
  }
  I step = n == 3 ? std::move(bounds[2]) : I(I::Const{IntV{1}});
  return I(I::Range{std::move(bounds[0]), std::move(bounds[1]), std::move(step)});
}

// Literals that can be passed on as one constant. A mixed list is not among them, because its
// items are unwound one by one, and a string counts because it names a row source.
bool is_homogeneous_literal(const PrimV& v) {
  return std::holds_alternative<StringV>(v) || std::holds_alternative<BoolListV>(v) ||
         std::holds_alternative<IntListV>(v) || std::holds_alternative<FloatListV>(v) ||
         std::holds_alternative<StringListV>(v);
}

}  // namespace

// The tests go from the most specific form to the general one, and the last line takes whatever is
// left.
Result<IRExprIdT, QueryError> lower_unwind_source(const ExprE& list, const DriverScopes& scopes) {
  const auto* literal = std::get_if<ValueE>(&list.node);
  if (literal && is_homogeneous_literal(literal->value)) return I(I::Const{literal->value});
  if (const auto* mixed = literal ? std::get_if<MixedListV>(&literal->value) : nullptr) {
    // Its items one by one, as a list of literals written out is unwound.
    std::vector<I> elements;
    elements.reserve(mixed->size());
    for (std::size_t i = 0; i < mixed->size(); ++i) elements.emplace_back(I::Const{mixed_list_item(*mixed, i)});
    return I(I::List{std::move(elements)});
  }
  if (const auto* items = std::get_if<ListE>(&list.node)) {
    std::vector<I> elements;
    elements.reserve(items->items.size());
    for (const ExprE& item : items->items) {
      auto element = lower_unwind_list(item, scopes);
      if (!element) return element;
      elements.push_back(std::move(*element));
    }
    return I(I::List{std::move(elements)});
  }
  if (const FunctionE* call = range_call(list)) return lower_range(*call, scopes);
  // Only the name is kept, in the same form as a string literal used as the source. An error from
  // parse_bind_call is not reported here; the expression moves on to the next tests.
  if (auto bound = parse_bind_call(list)) return I(I::Const{StringV{std::move(bound->name)}});
  // A node, relationship or path is no list: it unwinds to one row holding it.
  if (const auto* var = std::get_if<VarE>(&list.node)) {
    // Scalars are left out on purpose: a scalar may itself hold a list, so it is resolved as an
    // expression and not wrapped in a list of one.
    if (scopes.nodes.contains(var->name) || scopes.rels.contains(var->name) || scopes.paths.contains(var->name)) {
      auto element = lower_unwind_list(list, scopes);
      if (!element) return element;
      std::vector<I> elements;
      elements.push_back(std::move(*element));
      return I(I::List{std::move(elements)});
    }
  }
  return lower_and_resolve(list, scopes);
}

// Lists and maps nest to any depth the query writes, so each level of the recursion runs under the
// stack guard.
Result<IRExprIdT, QueryError> lower_unwind_list(const ExprE& element, const DriverScopes& scopes) {
  return ql::guarded_recursion([&]() -> DriverExpr {
    // Tested before constant folding, so that zero over zero becomes RuntimeNan whatever the
    // folding would make of it.
    if (is_zero_over_zero(element)) return I(I::RuntimeNan{});
    if (std::optional<PrimV> folded = fold_const_arith(element)) return I(I::Const{std::move(*folded)});
    // There are three outcomes: an error is returned, a value becomes a constant, and an empty
    // result means the element is no such constructor, so the tests continue.
    auto temporal = lower_temporal_constructor(element);
    if (!temporal) return Err(std::move(temporal).error());
    if (*temporal) return I(I::PropertyConst{std::move(**temporal)});

    // A nested list stays one element: UNWIND [[1, 2], 3] has two elements, the first of them a
    // list.
    if (const auto* list = std::get_if<ListE>(&element.node)) {
      std::vector<I> items;
      items.reserve(list->items.size());
      for (const ExprE& item : list->items) {
        auto lowered = lower_unwind_list(item, scopes);
        if (!lowered) return lowered;
        items.push_back(std::move(*lowered));
      }
      return I(I::List{std::move(items)});
    }
    if (const auto* map = std::get_if<MapE>(&element.node)) {
      std::vector<std::pair<std::string, I>> entries;
      entries.reserve(map->entries.size());
      // Entries keep their written order, and a repeated key is not merged here.
      for (const MapEntry& entry : map->entries) {
        auto lowered = lower_unwind_list(entry.value, scopes);
        if (!lowered) return lowered;
        entries.emplace_back(entry.key, std::move(*lowered));
      }
      return I(I::Map{std::move(entries)});
    }
    if (const auto* var = std::get_if<VarE>(&element.node)) {
      // The maps are searched in the order nodes, relationships, paths, scalars, and the first
      // match decides which kind of reference is made. A name found in none of them is refused
      // here and does not reach the general lowering.
      auto slot_in = [&](const NameMap& m) -> std::optional<VarSlot> {
        auto it = m.find(var->name);
        return it == m.end() ? std::nullopt : std::optional<VarSlot>(it->second);
      };
      if (auto slot = slot_in(scopes.nodes)) return I(I::RuntimeNodeRef{*slot});
      if (auto slot = slot_in(scopes.rels)) return I(I::RuntimeEdgeRef{*slot});
      if (auto slot = slot_in(scopes.paths)) return I(I::RuntimePathRef{*slot});
      if (auto slot = slot_in(scopes.scalars)) return I(I::Var{*slot});
      return refused(msg::unwind_cannot_resolve(var->name));
    }
    return lower_and_resolve(element, scopes);
  });
}

// The comparison is case-sensitive, so "__NUXO_x" does not count as an engine name.
bool is_engine_rows_name(std::string_view name) { return name.starts_with(kEngineRowsPrefix); }

std::string no_bound_rows(std::string_view name) { return "no bound rows named '" + ql::visible_text(name) + "'"; }

Result<RowsName, QueryError> parse_bind_call(const ExprE& expr) {
  const auto* call = std::get_if<FunctionE>(&expr.node);
  // The engine's function must match exactly, while BIND is compared without regard to ASCII case.
  // DISTINCT is refused for both.
  const bool engine = call != nullptr && call->name == kEngineRowsFunction;
  if (call == nullptr || call->distinct || (!engine && !types::ascii_iequals(call->name, kBindFunction))) {
    return Err(QueryError::invalid_query(std::string(msg::kExpectedBind)));
  }
  // Checked before args[0] is read below.
  if (call->args.size() != 1) return Err(QueryError::invalid_query(std::string(msg::kBindArity)));
  const auto* literal = std::get_if<ValueE>(&call->args[0].node);
  const auto* text = literal != nullptr ? std::get_if<StringV>(&literal->value) : nullptr;
  if (text == nullptr) return Err(QueryError::invalid_query(msg::bind_expects_string(ql::analyzer::cypher_text(call->args[0]))));
  return RowsName{text->value, engine};
}

// Builds the form that parse_bind_call accepts: a call for table "__nuxo_t" parses back to that
// name with engine set to true. The final false means no DISTINCT, which the parser would refuse.
ExprE engine_rows_call(std::string_view table) {
  std::vector<ExprE> args;
  args.emplace_back(ValueE{StringV{std::string(table)}});
  return ExprE(FunctionE{std::string(kEngineRowsFunction), std::move(args), false});
}

}  // namespace nuxo::core
