/*
 * Lowers the existence tests of a WHERE into IR filters tied to the enclosing query by variable
 * name. The pattern form of EXISTS and the pattern comprehension share one helper, which checks
 * the pattern's aliases, lowers its elements as a plain pattern predicate and then lowers the
 * inner WHERE in a scope built from those aliases. The whole-query form keeps its clauses as they
 * are and adds the outer names they use. The first error ends the lowering and is handed up
 * through Result.
 */
#include "core/engine/ir/pattern_predicates.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/ir/exists_pattern.h"
#include "core/engine/refusal.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

using AliasKinds = std::map<std::string, VarKind, std::less<>>;

// The variables of one pattern by kind; a name used as both fails.
Result<AliasKinds, QueryError> alias_kinds(const std::vector<qa::PatternElement>& elements, std::string_view what,
                                           VarClassifier classify) {
  // The map is ordered by name, so which outer mismatch the second loop reports first does not
  // depend on the element order. Clashes inside the pattern are reported before these.
  AliasKinds kinds;
  for (const qa::PatternElement& element : elements) {
    const bool node = std::holds_alternative<qa::NodePattern>(element.node);
    const std::optional<std::string>& var =
        node ? std::get<qa::NodePattern>(element.node).var : std::get<qa::RelationPattern>(element.node).var;
    if (!var) continue;
    const VarKind kind = node ? VarKind::Node : VarKind::Edge;
    auto [found, added] = kinds.emplace(*var, kind);
    // `(a)-->(a)` repeats a name with the same kind and passes; `(a)-[a]->(b)` meets `a` as Node,
    // then as Edge, and is refused.
    if (!added && found->second != kind) {
      return Err(refuse(msg::alias_used_as_both(what, *var, var_kind_name(found->second), var_kind_name(kind))));
    }
  }
  for (const auto& [name, kind] : kinds) {
    // A name the outer scope does not know is local to the pattern and needs no check.
    std::optional<VarKind> outer = classify(name);
    if (outer && *outer != kind) {
      return Err(refuse(msg::alias_kind_mismatch(what, name, var_kind_name(*outer), var_kind_name(kind))));
    }
  }
  return kinds;
}

// The pattern's elements with its WHERE lowered where the pattern's own
// aliases hide the enclosing scope's variables.
Result<IRExistsPatternT, QueryError> pattern_with_where(const std::vector<qa::PatternElement>& elements,
                                                        const std::optional<qa::Where>& where, std::string_view what,
                                                        VarClassifier classify) {
  auto kinds = alias_kinds(elements, what, classify);
  if (!kinds) return Err(std::move(kinds).error());
  auto leaf = lower_pattern_predicate_sym(elements, classify);
  if (!leaf) return Err(std::move(leaf).error());
  // The predicate lowering succeeds only with an ExistsPattern, so this get cannot throw. The
  // leaf's set of correlated names is not needed here.
  IRExistsPatternT pattern = std::move(std::get<IRFilterT::ExistsPattern>(leaf->filter.node).pattern);
  if (where) {
    // The pattern's names are looked up first. In `(n)-->(m) WHERE m.x > 1`, `m` is found here
    // even if the enclosing query has no `m`. The lambda refers to locals and must not outlive
    // this call.
    auto scoped = [&](std::string_view name) -> std::optional<VarKind> {
      if (auto found = kinds->find(name); found != kinds->end()) return found->second;
      return classify(name);
    };
    auto filter = lower_where_clause(where->expr, scoped);
    if (!filter) return Err(std::move(filter).error());
    pattern.where_ = std::move(filter).value();
  }
  return pattern;
}

}  // namespace

Result<LeafFilter, QueryError> lower_pattern_predicate_sym(const std::vector<qa::PatternElement>& elements,
                                                           VarClassifier classify) {
  // Filled by `by_name` while the pattern is being lowered, so it may be moved out only after that
  // call. The reference is the name itself.
  VarNameSet correlated;
  auto by_name = [&](const std::string& name, VarKind) -> Result<VarName, QueryError> {
    correlated.insert(name);
    return name;
  };
  auto pattern = lower_exists_pattern<VarName>(elements, classify, by_name);
  if (!pattern) return Err(std::move(pattern).error());
  return LeafFilter{std::move(correlated), IRFilterT(IRFilterT::ExistsPattern{std::move(pattern).value()})};
}

Result<IRFilterT, QueryError> lower_existential_subquery(const qa::ExistentialSubquery& subquery,
                                                         VarClassifier classify) {
  return std::visit(
      ql::Overloaded{
          [&](const qa::ExistentialPatternWhere& form) -> Result<IRFilterT, QueryError> {
            // The reads of pattern[0] below rely on this check, which refuses an empty list as
            // well as several parts.
            if (form.pattern.size() != 1) return Err(refuse(std::string(msg::kExistsOnePatternPart)));
            if (form.pattern[0].var) return Err(refuse(std::string(msg::kExistsPathVariable)));
            auto pattern = pattern_with_where(form.pattern[0].pattern, form.where_, "existential subquery", classify);
            if (!pattern) return Err(std::move(pattern).error());
            return IRFilterT(IRFilterT::ExistsPattern{std::move(pattern).value()});
          },
          [&](const qa::RegularQuery& query) -> Result<IRFilterT, QueryError> {
            return IRFilterT(
                IRFilterT::ExistsSubquery{IRExistsSubqueryT{query.clauses, collect_clause_correlations(query.clauses, classify)}});
          },
      },
      subquery.form);
}

Result<IRExistsPatternT, QueryError> lower_match_pattern_predicate(const qa::PatternComprehension& comp,
                                                                   VarClassifier classify) {
  // Only the pattern and its WHERE are read below, so a path variable has to be refused here or it
  // would be dropped silently.
  if (comp.var_assign) return Err(refuse(std::string(msg::kComprehensionPathVariable)));
  return pattern_with_where(comp.pattern, comp.where_, "pattern comprehension", classify);
}

std::vector<IRPatternCorrelationT> collect_clause_correlations(const std::vector<qa::Clause>& clauses,
                                                               VarClassifier classify) {
  NameSet names;
  for (const qa::Clause& clause : clauses) collect_clause_var_names(clause, names);
  // Sorting a copy makes the order of the correlations independent of how the set iterates.
  std::vector<std::string> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<IRPatternCorrelationT> out;
  for (std::string& name : sorted) {
    // A name the classifier does not know gets no correlation. For the others alias and outer
    // variable are the same name.
    if (std::optional<VarKind> kind = classify(name)) out.push_back(IRPatternCorrelationT{name, *kind, name});
  }
  return out;
}

}  // namespace nuxo::core
