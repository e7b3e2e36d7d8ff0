/*
 * Translates small expressions, sort terms and paging into SQL text, and recognises a few
 * projection forms. Variables are replaced through a resolver that maps each name to its SQL, and
 * an expression that cannot be translated gives an empty optional or false, so a caller can
 * decline before it has built a partial statement. Sort and paging helpers feed
 * native_order_limit_sql, which appends to the caller's statement only after both have succeeded.
 */
#include "core/backends/default/runtime/native_scalar.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

std::optional<std::string> literal_sql(const PrimV& value) {
  auto literal = prim_literal_sql(value);
  if (!literal) return std::nullopt;
  return std::move(literal->sql);
}

}  // namespace

std::optional<std::string> native_scalar_sql(const ExprE& expr, const ColumnResolver& resolver) {
  const ExprE& e = unaliased(expr);
  if (const auto* value = std::get_if<ValueE>(&e.node)) return literal_sql(value->value);
  // Plus chains are taken before constant folding, so 1 + 2 is built by plus_chain_sql from its
  // two parts and does not reach the fold below. One operand that cannot be translated rejects the
  // whole chain.
  if (const auto* arith = std::get_if<ArithmeticE>(&e.node); arith != nullptr && arith->op == ArithmeticOp::Plus) {
    const std::vector<const ExprE*> operands = flatten_plus_chain(e);
    if (operands.size() < 2) return std::nullopt;
    std::vector<std::string> parts;
    parts.reserve(operands.size());
    for (const ExprE* operand : operands) {
      auto sql = native_scalar_sql(*operand, resolver);
      if (!sql) return std::nullopt;
      parts.push_back(std::move(*sql));
    }
    return plus_chain_sql(parts);
  }
  if (auto name = variable_name(e)) {
    auto it = resolver.find(*name);
    // A variable missing from the resolver is not in scope for this SQL, so the expression is
    // declined.
    if (it == resolver.end()) return std::nullopt;
    return it->second;
  }
  // Other constant arithmetic ends here as one literal; whatever does not fold is declined.
  if (auto folded = fold_const_arith(e)) return literal_sql(*folded);
  return std::nullopt;
}

// Only a bare variable that the resolver knows can be a sort term; its SQL goes through
// sort_key_sql before the direction is added.
std::optional<std::string> native_sort_term_sql(const OrderBy& item, const ColumnResolver& resolver) {
  auto name = variable_name(unaliased(item.expr));
  if (!name) return std::nullopt;
  auto it = resolver.find(*name);
  if (it == resolver.end()) return std::nullopt;
  return sort_key_sql(it->second) + (item.order == SortOrder::Desc ? " DESC" : " ASC");
}

std::optional<std::vector<std::string>> try_collect_native_items(std::span<const OrderBy> items,
                                                                 const ColumnResolver& resolver) {
  std::vector<std::string> terms;
  terms.reserve(items.size());
  for (const auto& item : items) {
    auto term = native_sort_term_sql(item, resolver);
    // All terms or none: leaving one out would silently change the row order.
    if (!term) return std::nullopt;
    terms.push_back(std::move(*term));
  }
  return terms;
}

// Folding comes first, so a constant expression counts as well as a plain literal; a result that
// is not an integer gives nothing.
std::optional<std::int64_t> literal_int(const ExprE& expr) {
  auto folded = fold_const_arith(unaliased(expr));
  if (!folded) return std::nullopt;
  if (const auto* i = std::get_if<IntV>(&*folded)) return i->value;
  return std::nullopt;
}

std::optional<std::int64_t> const_non_negative_int(const ExprE& expr) {
  auto value = literal_int(expr);
  // Negative values must not pass, since SQLite reads a negative LIMIT as no limit at all.
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// An empty string means that no paging was asked for, while an empty optional means that a bound
// could not be turned into a constant.
std::optional<std::string> limit_offset_sql(const std::optional<Skip>& skip, const std::optional<Limit>& limit) {
  std::optional<std::int64_t> s;
  std::optional<std::int64_t> l;
  // The assignment inside the test checks whether a value is present, not whether it is nonzero,
  // so SKIP 0 is accepted.
  if (skip && !(s = const_non_negative_int(skip->expr))) return std::nullopt;
  if (limit && !(l = const_non_negative_int(limit->expr))) return std::nullopt;
  if (l && s) return "LIMIT " + std::to_string(*l) + " OFFSET " + std::to_string(*s);
  if (l) return "LIMIT " + std::to_string(*l);
  // SQLite takes OFFSET only together with LIMIT, so SKIP 10 alone becomes LIMIT -1 OFFSET 10,
  // where -1 means no bound.
  if (s) return "LIMIT -1 OFFSET " + std::to_string(*s);
  return std::string();
}

bool native_order_limit_sql(std::string& statement, std::span<const OrderBy> order_by, const std::optional<Skip>& skip,
                            const std::optional<Limit>& limit, const ColumnResolver& resolver,
                            std::span<const std::string> default_terms) {
  std::vector<std::string> terms;
  if (!order_by.empty()) {
    auto collected = try_collect_native_items(order_by, resolver);
    if (!collected) return false;
    terms = std::move(*collected);
  } else {
    // Default terms are used only without an ORDER BY and are appended as they stand, so a
    // direction must already be in their text.
    terms.assign(default_terms.begin(), default_terms.end());
  }
  auto paging = limit_offset_sql(skip, limit);
  // Both checks come before the first append, so a false return leaves the statement unchanged.
  if (!paging) return false;
  if (!terms.empty()) {
    statement += "\nORDER BY ";
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (i > 0) statement += ", ";
      statement += terms[i];
    }
  }
  if (!paging->empty()) statement += "\n" + *paging;
  return true;
}

std::optional<std::string> sole_count_star_alias(const ExprE& item) {
  const auto* alias = std::get_if<AliasE>(&item.node);
  // An alias is required, because it names the output column; a bare count(*) gives nothing.
  if (alias == nullptr || named_call_variable(*alias->expr, "count") != "*") return std::nullopt;
  return alias->name;
}

std::optional<std::string> implicit_column_name(const ExprE& expr) {
  const ExprE& e = unaliased(expr);
  if (auto access = variable_property_access(e)) return fmt::format("{}.{}", access->first, access->second);
  if (auto var = named_call_variable(e, "type")) return fmt::format("type({})", *var);
  return std::nullopt;
}

bool order_key_matches_column(const ExprE& sort_expr, const ProjectedColumn& column) {
  const ExprE& e = unaliased(sort_expr);
  // The output name is tried first, then the column's source, so a column n.age AS years matches
  // both years and n.age as sort keys.
  if (variable_name(e) == column.output_name) return true;
  if (const auto* id = std::get_if<ProjectedColumn::Id>(&column.source)) return id_call_variable(e) == id->var;
  const auto& prop = std::get<ProjectedColumn::Property>(column.source);
  auto access = variable_property_access(e);
  return access && access->first == prop.var && access->second == prop.key;
}

// The linear scan keeps names in first-occurrence order and ignores repeats.
void push_unique_name(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

std::string and_join_or_true(std::span<const std::string> labels) {
  // With no labels the condition is the constant true, so it can be placed in a WHERE without a
  // special case.
  if (labels.empty()) return "1";
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += " AND ";
    const std::string n = std::to_string(i);
    // Each label gets its own EXISTS with numbered aliases, lgm_0 and lt_0 for the first, so a
    // node must carry all of them. The text refers to n.label_group_id, so the enclosing query
    // must give the node table the alias n.
    out += "EXISTS (\n                    SELECT 1\n                      FROM label_group_member lgm_" + n +
           "\n                      JOIN label_type lt_" + n + " ON lt_" + n + ".id = lgm_" + n +
           ".type_id\n                     WHERE lgm_" + n + ".group_id = n.label_group_id\n                       AND lt_" +
           n + ".type = " + sql_string_literal(labels[i]) + "\n                )";
  }
  return out;
}

}  // namespace nuxo::core
