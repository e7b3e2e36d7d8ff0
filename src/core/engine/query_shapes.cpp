/*
 * Tests expression nodes by their variant alternative and hands back names as views, so the
 * expression must outlive the answers. The call tests build on is_call, which looks at the node
 * itself: an aliased call has to go through unaliased first. pattern_variables differs in that it
 * copies the names into sets it owns.
 */
#include "core/engine/query_shapes.h"

#include <variant>

#include "ql/support/overloaded.h"
#include "types/ascii.h"

namespace nuxo::core {

namespace qa = ql::analyzer;

// Returns a reference into the argument, so a temporary must not be passed if the result is kept.
const qa::ExprE& unaliased(const qa::ExprE& expr) {
  const qa::ExprE* inner = &expr;
  while (const auto* alias = std::get_if<qa::AliasE>(&inner->node)) inner = &*alias->expr;
  return *inner;
}

bool is_call(const qa::ExprE& expr, std::string_view function, std::size_t arity) {
  const auto* call = std::get_if<qa::FunctionE>(&expr.node);
  return call != nullptr && !call->distinct && call->args.size() == arity && types::ascii_iequals(call->name, function);
}

std::optional<std::string_view> named_call_variable(const qa::ExprE& expr, std::string_view function) {
  if (!is_call(expr, function, 1)) return std::nullopt;
  // The unchecked get and args[0] rest on is_call having confirmed a function call with exactly
  // one argument.
  const auto* var = std::get_if<qa::VarE>(&std::get<qa::FunctionE>(expr.node).args[0].node);
  if (var == nullptr) return std::nullopt;
  return std::string_view(var->name);
}

std::optional<std::string_view> id_call_variable(const qa::ExprE& expr) { return named_call_variable(expr, "id"); }

std::optional<std::string_view> variable_name(const qa::ExprE& expr) {
  const qa::ExprE* inner = &expr;
  // Strips a single alias, unlike unaliased: a variable under two aliases gives nothing.
  if (const auto* alias = std::get_if<qa::AliasE>(&expr.node)) inner = &*alias->expr;
  const auto* var = std::get_if<qa::VarE>(&inner->node);
  if (var == nullptr) return std::nullopt;
  return std::string_view(var->name);
}

std::optional<std::pair<std::string_view, std::string_view>> variable_property_access(const qa::ExprE& expr) {
  const auto* op = std::get_if<qa::GeneralOpE>(&expr.node);
  if (op == nullptr) return std::nullopt;
  const auto* access = std::get_if<qa::PropertyAccess>(&op->op);
  if (access == nullptr) return std::nullopt;
  const auto* var = std::get_if<qa::VarE>(&access->object->node);
  if (var == nullptr) return std::nullopt;
  // A key can be held as a name or as a string literal; both yield the same pair, while a literal
  // of another type, such as 1, gives nothing.
  if (const auto* key = std::get_if<qa::VarE>(&access->key->node)) {
    return std::pair<std::string_view, std::string_view>(var->name, key->name);
  }
  if (const auto* value = std::get_if<qa::ValueE>(&access->key->node)) {
    if (const auto* text = std::get_if<qa::StringV>(&value->value)) {
      return std::pair<std::string_view, std::string_view>(var->name, text->value);
    }
  }
  return std::nullopt;
}

// A variable repeated across patterns is stored once, and a name used for both a node and a
// relationship lands in both sets.
PatternVariables pattern_variables(std::span<const qa::Pattern> patterns) {
  PatternVariables out;
  for (const qa::Pattern& pattern : patterns) {
    for (const qa::PatternElement& element : pattern.pattern) {
      std::visit(ql::Overloaded{
                     [&](const qa::NodePattern& node) {
                       if (node.var) out.nodes.insert(*node.var);
                     },
                     [&](const qa::RelationPattern& rel) {
                       if (rel.var) out.relationships.insert(*rel.var);
                     },
                 },
                 element.node);
    }
  }
  return out;
}

}  // namespace nuxo::core
