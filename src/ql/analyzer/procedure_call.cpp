#include "ql/analyzer/procedure_call.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ql/analyzer/expression_analysis.h"

namespace nuxo::ql::analyzer {
namespace {

struct Procedure {
  bool vector = false;
  IndexTarget target = IndexTarget::Node;
  std::string_view entity_column;
};

constexpr std::string_view kScoreColumn = "score";

// Names compare exactly, case included.
std::optional<Procedure> find_procedure(const syntax::FunctionName& name) {
  const auto& ns = name.namespace_parts;
  if (ns.size() != 3 || ns[0].text != "db" || ns[1].text != "index") return std::nullopt;
  if (ns[2].text != "fulltext" && ns[2].text != "vector") return std::nullopt;
  const bool vector = ns[2].text == "vector";
  if (name.name.text == "queryNodes") return Procedure{vector, IndexTarget::Node, "node"};
  if (name.name.text == "queryRelationships") return Procedure{vector, IndexTarget::Relationship, "relationship"};
  return std::nullopt;
}

// Every refusal of a call reads alike and has no location.
Err<AnalysisError> unsupported() {
  return Err(AnalysisError{AnalysisError::Unsupported{{Construct::ProcedureCall, std::nullopt}}});
}

}  // namespace

AnalysisResult<Clause> analyze_procedure_call(AnalysisContext& context, const syntax::FunctionName& name,
                                              std::span<const syntax::Expression> arguments,
                                              const syntax::YieldItems* yield) {
  const std::optional<Procedure> procedure = find_procedure(name);
  if (!procedure) return unsupported();
  const std::size_t count = arguments.size();
  if (procedure->vector ? count != 3 : (count != 2 && count != 3)) return unsupported();

  std::string entity_var(procedure->entity_column);
  std::string score_var(kScoreColumn);
  if (yield != nullptr) {
    for (const auto& item : yield->items) {
      std::string* target = item.field.text == procedure->entity_column ? &entity_var
                            : item.field.text == kScoreColumn            ? &score_var
                                                                         : nullptr;
      if (target == nullptr) return unsupported();
      *target = item.alias ? item.alias->text : item.field.text;
    }
  }
  declare_variable(context, entity_var, std::nullopt, InferredType::dyn());
  declare_variable(context, score_var, std::nullopt, InferredType::dyn());

  std::optional<Where> where;
  if (yield != nullptr && yield->where) {
    auto condition = analyze_expression_to_tree(context, **yield->where);
    if (!condition) return Err(std::move(condition).error());
    where = Where{std::move(*condition)};
  }

  auto args = analyze_expressions(context, arguments);
  if (!args) return Err(std::move(args).error());
  auto& a = *args;
  if (procedure->vector) {
    return Clause{VectorQueryNodes{procedure->target, std::move(a[0].expr), std::move(a[1].expr), std::move(a[2].expr),
                                   std::move(entity_var), std::move(score_var), std::move(where)}};
  }
  // The options map admits one entry, limit.
  std::optional<ExprE> limit;
  if (count == 3) {
    auto* map = std::get_if<MapE>(&a[2].expr.node);
    if (map == nullptr || map->entries.size() > 1) return unsupported();
    for (auto& entry : map->entries) {
      if (entry.key != "limit") return unsupported();
      limit = std::move(entry.value);
    }
  }
  return Clause{FulltextQueryNodes{procedure->target, std::move(a[0].expr), std::move(a[1].expr), std::move(limit),
                                   std::move(entity_var), std::move(score_var), std::move(where)}};
}

}  // namespace nuxo::ql::analyzer
