/*
 * Decides whether the parameters of a read-only query can all be bound as values, and lists their
 * names if so. A marker walks the match clauses of a copy, puts NULL where a parameter stands in a
 * bindable place and collects its name. A substitution with no values then shows whether a
 * reference is left elsewhere. The outcome is all or nothing: one such reference gives nullopt for
 * the whole statement.
 */
#include "core/backends/default/runtime/bindable_params.h"

#include <algorithm>
#include <variant>

#include "core/engine/segment.h"
#include "core/query_param_substitution.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// Replaces every bindable reference of a copy of the statement by NULL and
// notes its name; a reference left over is one that is not bindable.
class BindableParamMarker {
 public:
  std::vector<std::string> names;

  void clauses(std::vector<qa::Clause>& list) {
    for (qa::Clause& c : list) {
      // Other clause kinds are not searched, so a parameter in one of them stays and gets the
      // statement refused.
      std::visit(ql::Overloaded{[&](qa::Match& m) { match(m); }, [&](qa::OptionalMatch& m) { match(m.match_); },
                                [&](qa::MandatoryMatch& m) { match(m.match_); }, [](auto&) {}},
                 c.node);
    }
  }

 private:
  void take(qa::ExprE& e) {
    // `name` refers into `e`, so it has to be copied out before `e` is overwritten. A repeated
    // parameter is listed once, at its first place.
    const auto& name = std::get<qa::ParameterE>(e.node).name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    e = qa::ExprE(qa::ValueE{qa::NullV{}});
  }

  static bool is_param(const qa::ExprE& e) { return std::holds_alternative<qa::ParameterE>(e.node); }

  // True for n.age, but not for n.address.city, whose object is itself a property access.
  static bool is_variable_property(const qa::ExprE& e) {
    const auto* op = std::get_if<qa::GeneralOpE>(&e.node);
    if (op == nullptr) return false;
    const auto* access = std::get_if<qa::PropertyAccess>(&op->op);
    return access != nullptr && std::holds_alternative<qa::VarE>(access->object->node);
  }

  void properties(std::vector<qa::MapEntry>& map) {
    for (qa::MapEntry& entry : map) {
      if (entry.key != qa::kParameterPropertiesKey && is_param(entry.value)) take(entry.value);
    }
  }

  void elements(std::vector<qa::PatternElement>& list) {
    for (qa::PatternElement& element : list) {
      std::visit([&](auto& p) { properties(p.properties); }, element.node);
    }
  }

  void match(qa::Match& m) {
    for (qa::Pattern& p : m.pattern) elements(p.pattern);
    if (m.where_) condition(m.where_->expr);
  }

  // For n.age > $min AND n.name = $name this collects min, then name. In n.age > $a + 1 the
  // parameter is not a whole operand, so it stays.
  void condition(qa::ExprE& e) {
    if (auto* b = std::get_if<qa::BooleanOpE>(&e.node)) {
      if (b->op == qa::BooleanOp::And || b->op == qa::BooleanOp::Or || b->op == qa::BooleanOp::Xor ||
          b->op == qa::BooleanOp::Not) {
        for (qa::ExprE& operand : b->operands) condition(operand);
      }
    } else if (auto* c = std::get_if<qa::ComparisonOpE>(&e.node)) {
      if (c->operands.size() != 2) return;
      qa::ExprE& lhs = c->operands[0];
      qa::ExprE& rhs = c->operands[1];
      if (is_param(lhs) && is_variable_property(rhs)) take(lhs);
      if (is_param(rhs) && is_variable_property(lhs)) take(rhs);
    } else if (auto* p = std::get_if<qa::PatternPredicateE>(&e.node)) {
      elements(p->pattern);
    }
  }
};

}  // namespace

std::optional<std::vector<std::string>> bindable_param_names(const qa::AnalyzedStatement& statement) {
  const auto* query = std::get_if<qa::Query>(&statement.node);
  if (query == nullptr || classify_clause_access(query->clauses) != ClauseAccess::ReadOnly) return std::nullopt;
  qa::AnalyzedStatement marked = statement;
  BindableParamMarker marker;
  marker.clauses(std::get<qa::Query>(marked.node).clauses);
  // A query without parameters ends here too, so a returned list is never empty.
  if (marker.names.empty()) return std::nullopt;
  // Substitution with no values fails at the first reference left.
  if (!substitute_query_params(marked, QueryParams{}).ok()) return std::nullopt;
  return std::move(marker.names);
}

}  // namespace nuxo::core
