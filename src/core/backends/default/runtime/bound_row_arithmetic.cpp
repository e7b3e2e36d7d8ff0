/*
 * Turns an arithmetic over row fields into one SQL expression and the list of fields it reads, and
 * accepts it after bounding its value on the rows held by the host. One walk over the expression
 * builds the SQL. A second walk, run per row, takes the same forms in the same order (field,
 * parameter, operation, constant) and bounds the magnitude at each node. The two walks must keep
 * accepting the same forms, or SQL would be built for values that were not bounded. The result is
 * all or nothing: one unfit row refuses the key for the whole batch.
 */
#include "core/backends/default/runtime/bound_row_arithmetic.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/bound_value_chain.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/query_params.h"
#include "types/render/sql_literal.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;
using Kind = QueryParamValue::Kind;
using HostRow = std::vector<std::optional<QueryParamValue>>;

// A number of a cell or parameter, null as 0 (it makes the value null);
// none for anything else.
std::optional<double> bra_number(const QueryParamValue& value) {
  switch (value.kind()) {
    case Kind::Null: return 0.0;
    case Kind::Integer: return static_cast<double>(value.as_integer());
    case Kind::Float: return value.as_float();
    default: return std::nullopt;
  }
}

// The operand count is checked here, so callers index operands[0], and operands[1] for a binary
// operator, without looking again. Any other operator gives null.
const qa::ArithmeticE* bra_operation(const qa::ExprE& expr) {
  const auto* op = std::get_if<qa::ArithmeticE>(&expr.node);
  if (op == nullptr) return nullptr;
  switch (op->op) {
    case qa::ArithmeticOp::Neg:
    case qa::ArithmeticOp::Plus:
    case qa::ArithmeticOp::Minus:
    case qa::ArithmeticOp::Mul: return op->operands.size() == qa::operand_count(op->op) ? op : nullptr;
    default: return nullptr;
  }
}

// Null covers three cases: not a parameter, a prefix without parameters, and a name the parameters
// lack. The pointer leads into the prefix's parameters and is valid as long as they are.
const QueryParamValue* bra_parameter(const qa::ExprE& expr, const BoundRowPrefix& prefix) {
  const auto* param = std::get_if<qa::ParameterE>(&expr.node);
  if (param == nullptr || prefix.params == nullptr) return nullptr;
  const auto found = prefix.params->entries().find(param->name);
  return found == prefix.params->entries().end() ? nullptr : &found->second;
}

// The SQL of `expr` over alias b, the fields it reads pushed to `fields`;
// none for an expression of another form.
std::optional<std::string> bra_sql(const qa::ExprE& expr, const BoundRowPrefix& prefix,
                                   std::vector<std::string>& fields) {
  if (auto field = row_field_of(expr, prefix)) {
    // r.a + r.a reads one column, so a field already in the list is not added twice.
    push_unique_name(fields, *field);
    return bound_column_sql(*field);
  }
  if (const QueryParamValue* param = bra_parameter(expr, prefix)) {
    if (param->kind() == Kind::Integer) return types::render_sql_literal(param->as_integer());
    if (param->kind() == Kind::Float && std::isfinite(param->as_float())) {
      return types::render_sql_literal(param->as_float());
    }
    // A null or text parameter ends the walk here. bra_magnitude runs after this walk has
    // succeeded, so the parameters it meets are integers or finite floats.
    return std::nullopt;
  }
  if (const auto* op = bra_operation(expr)) {
    std::vector<std::string> parts;
    for (const qa::ExprE& operand : op->operands) {
      auto part = bra_sql(operand, prefix, fields);
      // `fields` may already hold names from earlier operands at this point; row_arithmetic_key
      // throws the whole value away then.
      if (!part) return std::nullopt;
      parts.push_back(std::move(*part));
    }
    switch (op->op) {
      case qa::ArithmeticOp::Neg: return negate_sql(parts[0]);
      case qa::ArithmeticOp::Plus: return plus_sql(parts[0], parts[1]);
      case qa::ArithmeticOp::Minus: return sub_sql(parts[0], parts[1]);
      default: return mul_sql(parts[0], parts[1]);
    }
  }
  auto constant = scalar_constant_value(expr);
  if (!constant) return std::nullopt;
  const auto* integer = std::get_if<std::int64_t>(&*constant);
  const auto* real = std::get_if<double>(&*constant);
  if (integer == nullptr && (real == nullptr || !std::isfinite(*real))) return std::nullopt;
  return types::render_sql_literal(types::sql_value_ref(*constant));
}

// A bound of |expr| on `row`, and of each operand on the way: none when an
// operand is no number or null, or a bound reaches 2^53.
std::optional<double> bra_magnitude(const qa::ExprE& expr, const BoundRowPrefix& prefix, const HostRow& row) {
  std::optional<double> out;
  if (auto field = row_field_of(expr, prefix)) {
    const QueryParamValue* cell = row_cell(*prefix.rows, row, *field);
    // A row without the field counts as 0, like a null: r.a + 1 on an empty row is bounded by 1.
    out = cell == nullptr ? std::optional<double>(0.0) : bra_number(*cell);
  } else if (const QueryParamValue* param = bra_parameter(expr, prefix)) {
    out = bra_number(*param);
  } else if (const auto* op = bra_operation(expr)) {
    auto a = bra_magnitude(op->operands[0], prefix, row);
    // Negation leaves the magnitude as it is, and the operand's own call has already checked it.
    if (!a || op->op == qa::ArithmeticOp::Neg) return a;
    auto b = bra_magnitude(op->operands[1], prefix, row);
    if (!b) return std::nullopt;
    // Operand bounds are never negative, so the sum covers Minus as well as Plus: r.a - 5 with r.a
    // = -3 is bounded by 3 + 5 = 8, which is |-8|.
    out = op->op == qa::ArithmeticOp::Mul ? *a * *b : *a + *b;
  } else if (auto constant = scalar_constant_value(expr)) {
    if (const auto* integer = std::get_if<std::int64_t>(&*constant)) out = static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&*constant)) out = *real;
  }
  // Written as a negated "less than" so that NaN, which compares false with everything, is refused
  // too.
  if (!out || !(std::fabs(*out) < kExactIntegers)) return std::nullopt;
  return std::fabs(*out);
}

}  // namespace

std::optional<BoundValue> row_arithmetic_key(const qa::ExprE& expr, const BoundRowPrefix& prefix) {
  // The top node must be an operation; a lone field, parameter or constant is not taken here.
  // Without host rows there is nothing to bound, so that is refused as well.
  if (prefix.rows == nullptr || bra_operation(expr) == nullptr) return std::nullopt;
  BoundValue out;
  auto sql = bra_sql(expr, prefix, out.fields);
  // An expression such as 1 + 2 renders but reads no field, so it is no key of a row.
  if (!sql || out.fields.empty()) return std::nullopt;
  for (const HostRow& row : prefix.rows->rows) {
    if (!bra_magnitude(expr, prefix, row)) return std::nullopt;
  }
  out.computed = std::move(*sql);
  return out;
}

}  // namespace nuxo::core
