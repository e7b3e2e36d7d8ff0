/*
 * Compares the branches of a UNION by syntax alone and returns the first finding, or none. Every
 * branch is tested for writes before any columns are compared, so an updating clause in the last
 * branch is reported ahead of a column mismatch in an earlier one.
 */
#include "ql/analyzer/union_branches.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace nuxo::ql::analyzer {
namespace {

const syntax::SinglePartQuery& final_part(const syntax::SingleQuery& query) {
  if (const auto* multi = std::get_if<syntax::MultiPartQuery>(&query.node)) return multi->final_part;
  return std::get<syntax::SinglePartQuery>(query.node);
}

// Updating clauses may stand before a WITH as well as in the final part, so both places are
// searched.
bool writes(const syntax::SingleQuery& query) {
  if (!final_part(query).updating.empty()) return true;
  const auto* multi = std::get_if<syntax::MultiPartQuery>(&query.node);
  return multi != nullptr && std::any_of(multi->parts.begin(), multi->parts.end(),
                                         [](const syntax::WithPart& part) { return !part.updating.empty(); });
}

// The names of the branch's RETURN columns, when each is an alias or a
// returned variable; none otherwise (RETURN * included).
std::optional<std::vector<std::string>> certain_columns(const syntax::SingleQuery& query) {
  const auto& body = final_part(query).return_body;
  if (!body || body->items.star) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& item : body->items.items) {
    if (item.alias) {
      names.push_back(item.alias->text);
      continue;
    }
    const auto* atom = std::get_if<Box<syntax::Atom>>(&item.expression->node);
    const auto* variable = atom != nullptr ? std::get_if<syntax::Variable>(&(*atom)->node) : nullptr;
    // One unnamed expression makes the whole list uncertain: `RETURN a, b AS c` gives a and c, but
    // `RETURN a, b + 1` gives none.
    if (variable == nullptr) return std::nullopt;
    names.push_back(variable->name.text);
  }
  return names;
}

}  // namespace

std::optional<SemanticError> union_branches_error(const syntax::RegularQuery& query) {
  if (writes(query.first)) return SemanticError{SemanticError::UnionWithWrites{query.first.span}};
  for (const auto& part : query.unions) {
    if (writes(part.query)) return SemanticError{SemanticError::UnionWithWrites{part.query.span}};
  }
  const auto first = certain_columns(query.first);
  if (!first) return std::nullopt;
  for (const auto& part : query.unions) {
    auto other = certain_columns(part.query);
    // Order counts: a, b differs from b, a. A branch with uncertain columns is passed over and the
    // later ones are still compared.
    if (other && *other != *first) {
      return SemanticError{SemanticError::DifferentUnionColumns{*first, std::move(*other), part.query.span}};
    }
  }
  return std::nullopt;
}

}  // namespace nuxo::ql::analyzer
