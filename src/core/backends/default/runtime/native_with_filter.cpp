/*
 * Translates a filter expression into SQL text by recursion: with_filter_sql dispatches on the
 * expression's form, and the helpers call it back for their operands. An operand that cannot be
 * written makes the whole filter decline, so no partial condition gets out. Tests are turned into
 * the stored booleans X'01' and X'00', which lets a test serve as a value inside another one.
 * with_filter_keeps_sql then turns the finished value into something a SQL WHERE can judge.
 */
#include "core/backends/default/runtime/native_with_filter.h"

#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// A test's 1 / 0 / NULL as the stored boolean.
std::string wfilter_stored_bool(std::string_view test) {
  // NULL is tested first because a CASE treats an unknown condition as not met: without that
  // branch, NULL = 1 would come out as X'00' instead of NULL. The test's text appears twice in the
  // result, so nested tests grow quickly.
  return fmt::format("CASE WHEN ({0}) IS NULL THEN NULL WHEN ({0}) THEN X'01' ELSE X'00' END", test);
}

// All or nothing: one operand without SQL fails the list. The order is kept, which the callers
// need for l and r.
std::optional<std::vector<std::string>> wfilter_operands(const std::vector<ExprE>& operands,
                                                         const ColumnResolver& resolver) {
  std::vector<std::string> out;
  out.reserve(operands.size());
  for (const ExprE& operand : operands) {
    auto sql = with_filter_sql(operand, resolver);
    if (!sql) return std::nullopt;
    out.push_back(std::move(*sql));
  }
  return out;
}

std::optional<std::string> wfilter_comparison(const ComparisonOpE& cmp, const ColumnResolver& resolver) {
  auto ops = wfilter_operands(cmp.operands, resolver);
  if (!ops) return std::nullopt;
  const bool unary = cmp.op == ComparisonOp::IsNull || cmp.op == ComparisonOp::IsNotNull;
  // IS NULL and IS NOT NULL take one operand, the others two; a comparison with three operands
  // declines.
  if (ops->size() != (unary ? 1u : 2u)) return std::nullopt;
  const std::vector<std::string>& o = *ops;
  switch (cmp.op) {
    case ComparisonOp::Equals: return wfilter_stored_bool(eq_sql(o[0], o[1]));
    case ComparisonOp::NotEquals: return wfilter_stored_bool(ne_sql(o[0], o[1]));
    // Gives 1 or 0 and no NULL, but is still wrapped so that its type matches the other tests.
    case ComparisonOp::IsNull: return wfilter_stored_bool(fmt::format("({}) IS NULL", o[0]));
    case ComparisonOp::IsNotNull: return wfilter_stored_bool(fmt::format("({}) IS NOT NULL", o[0]));
    // The four orderings leave the switch to share one path below.
    case ComparisonOp::LessThan:
    case ComparisonOp::LessThanOrEqual:
    case ComparisonOp::GreaterThan:
    case ComparisonOp::GreaterThanOrEqual: break;
  }
  // Only the four orderings get here, so the last branch stands for GreaterThanOrEqual alone.
  const std::string_view op = cmp.op == ComparisonOp::LessThan          ? "<"
                              : cmp.op == ComparisonOp::LessThanOrEqual ? "<="
                              : cmp.op == ComparisonOp::GreaterThan     ? ">"
                                                                        : ">=";
  // The ordering helper can itself decline, unlike the equality helpers above.
  auto sql = ordered_cmp_sql(o[0], op, o[1]);
  if (!sql) return std::nullopt;
  return wfilter_stored_bool(*sql);
}

std::optional<std::string> wfilter_boolean(const BooleanOpE& b, const ColumnResolver& resolver) {
  // Exactly two operands are handled, so an AND holding three in one node declines, as does NOT.
  if (b.op == BooleanOp::Not || b.operands.size() != 2) return std::nullopt;
  auto ops = wfilter_operands(b.operands, resolver);
  if (!ops) return std::nullopt;
  const std::string& l = (*ops)[0];
  const std::string& r = (*ops)[1];
  switch (b.op) {
    // The three connectives are function calls over operands already in stored form, and their
    // result is used unwrapped; the tests further down yield 1, 0 or NULL and need the wrapping.
    case BooleanOp::And: return fmt::format("nuxo_cypher_bool_and({}, {})", l, r);
    case BooleanOp::Or: return fmt::format("nuxo_cypher_bool_or({}, {})", l, r);
    case BooleanOp::Xor: return fmt::format("nuxo_cypher_bool_xor({}, {})", l, r);
    case BooleanOp::In: return wfilter_stored_bool(in_list_sql(l, r));
    case BooleanOp::StartsWith: return wfilter_stored_bool(string_predicate_sql(l, r, StringPredicate::StartsWith));
    case BooleanOp::EndsWith: return wfilter_stored_bool(string_predicate_sql(l, r, StringPredicate::EndsWith));
    case BooleanOp::Contains: return wfilter_stored_bool(string_predicate_sql(l, r, StringPredicate::Contains));
    case BooleanOp::Not: break;
  }
  return std::nullopt;
}

std::optional<std::string> wfilter_arithmetic(const ExprE& e, const ArithmeticE& a, const ColumnResolver& resolver) {
  if (a.op == ArithmeticOp::Plus) {
    std::vector<std::string> parts;
    // The nested chain is flattened, so a + b + c is handed over as three parts in one call, not
    // as a sum of a sum.
    for (const ExprE* operand : flatten_plus_chain(e)) {
      auto sql = with_filter_sql(*operand, resolver);
      if (!sql) return std::nullopt;
      parts.push_back(std::move(*sql));
    }
    if (parts.size() < 2) return std::nullopt;
    return plus_chain_sql(parts);
  }
  // Of the remaining operators only remainder and power are written, each with two operands.
  if ((a.op != ArithmeticOp::Mod && a.op != ArithmeticOp::Pow) || a.operands.size() != 2) return std::nullopt;
  auto ops = wfilter_operands(a.operands, resolver);
  if (!ops) return std::nullopt;
  // Cypher's remainder: floats keep their fraction (SQLite's % would not).
  return a.op == ArithmeticOp::Mod ? mod_sql((*ops)[0], (*ops)[1]) : pow_sql((*ops)[0], (*ops)[1]);
}

}  // namespace

// An alias around the expression is stripped first. Forms are then tried in turn, and a form not
// listed falls through to the final decline.
std::optional<std::string> with_filter_sql(const ExprE& filter, const ColumnResolver& resolver) {
  const ExprE& e = unaliased(filter);
  if (const auto* value = std::get_if<ValueE>(&e.node)) {
    auto literal = prim_literal_sql(value->value);
    if (!literal) return std::nullopt;
    return std::move(literal->sql);
  }
  if (auto name = variable_name(e)) {
    auto it = resolver.find(*name);
    // An unknown name declines instead of reaching the SQL, where it could not be resolved.
    if (it == resolver.end()) return std::nullopt;
    return it->second;
  }
  if (const auto* cmp = std::get_if<ComparisonOpE>(&e.node)) return wfilter_comparison(*cmp, resolver);
  if (const auto* b = std::get_if<BooleanOpE>(&e.node)) return wfilter_boolean(*b, resolver);
  if (const auto* a = std::get_if<ArithmeticE>(&e.node)) return wfilter_arithmetic(e, *a, resolver);
  if (const auto* s = std::get_if<StringOpE>(&e.node)) {
    auto ops = wfilter_operands(s->operands, resolver);
    if (!ops || ops->size() < 2) return std::nullopt;
    std::string out = (*ops)[0];
    // Folds from the left: for a, b, c the text goes from a to ((a) || (b)) to ((((a) || (b))) ||
    // (c)). In SQLite a NULL operand makes the whole concatenation NULL.
    for (std::size_t i = 1; i < ops->size(); ++i) out = fmt::format("(({}) || ({}))", out, (*ops)[i]);
    return out;
  }
  return std::nullopt;
}

// Gives 1 for X'01', 0 for X'00' and NULL for anything else, so a row whose condition is the
// integer 1 is dropped. The mapping is needed because a bare X'01' in a WHERE is read as the
// number 0 and would drop the row. The condition's text is repeated four times.
std::string with_filter_keeps_sql(std::string_view cond) {
  return fmt::format(
      "CASE WHEN ({0}) IS NULL THEN NULL WHEN typeof({0}) = 'blob' THEN CASE WHEN ({0}) = X'01' THEN 1 WHEN ({0}) = "
      "X'00' THEN 0 ELSE NULL END ELSE NULL END",
      cond);
}

}  // namespace nuxo::core
