/*
 * Tests the shape of one analysed expression without evaluating it; a mismatch gives null, false
 * or nullopt, and the pointers and references returned point into the expression, which must
 * outlive them.
 */
#include "core/backends/default/runtime/native_expr_shapes.h"

#include <variant>

#include "types/ascii.h"

namespace nuxo::core {

using namespace ql::analyzer;

const ExprE& unaliased(const ExprE& e) {
  const ExprE* cur = &e;
  while (const auto* alias = std::get_if<AliasE>(&cur->node)) cur = &*alias->expr;
  return *cur;
}

const std::string* var_name(const ExprE& e) {
  const auto* v = std::get_if<VarE>(&e.node);
  return v != nullptr ? &v->name : nullptr;
}

bool is_call(const ExprE& e, std::string_view name, std::size_t args) {
  const auto* f = std::get_if<FunctionE>(&e.node);
  return f != nullptr && !f->distinct && f->args.size() == args && types::ascii_iequals(f->name, name);
}

std::optional<std::pair<std::string, std::string>> property_of_var(const ExprE& e) {
  const auto* op = std::get_if<GeneralOpE>(&e.node);
  if (op == nullptr) return std::nullopt;
  const auto* access = std::get_if<PropertyAccess>(&op->op);
  if (access == nullptr) return std::nullopt;
  const std::string* var = var_name(*access->object);
  if (var == nullptr) return std::nullopt;
  // A key held as the name age and one held as the text 'age' both give (n, age); a computed key
  // falls through to nullopt.
  if (const std::string* key = var_name(*access->key)) return std::make_pair(*var, *key);
  if (const auto* value = std::get_if<ValueE>(&access->key->node)) {
    if (const auto* s = std::get_if<StringV>(&value->value)) return std::make_pair(*var, s->value);
  }
  return std::nullopt;
}

const std::string* id_of_var(const ExprE& e) {
  // After this test the expression is known to be a FunctionE with one argument, so std::get and
  // args[0] cannot fail.
  if (!is_call(e, "id", 1)) return nullptr;
  return var_name(std::get<FunctionE>(e.node).args[0]);
}

}  // namespace nuxo::core
