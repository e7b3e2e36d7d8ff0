#include "ql/analyzer/analysis_context.h"

#include <utility>

namespace nuxo::ql::analyzer {

void declare_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span,
                      InferredType kind) {
  if (name.starts_with(kReservedVariablePrefix)) {
    context.errors.push_back({SemanticError::ReservedVariableName{std::string(name), span}});
  }
  auto [it, inserted] = context.scope.try_emplace(std::string(name), ScopeEntry{std::move(kind), span, {}});
  if (!inserted) context.errors.push_back({SemanticError::IllegallyShadowing{std::string(name), span}});
}

InferredType lookup_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span) {
  auto it = context.scope.find(name);
  if (it == context.scope.end()) {
    context.errors.push_back({SemanticError::NoSuchVariable{std::string(name), span}});
    return {InferredType::Dyn{}};
  }
  it->second.uses.push_back(span);
  return it->second.kind;
}

void report_type_mismatch(AnalysisContext& context, std::vector<InferredType> expected, InferredType got,
                          ExpressionContext construct, ExpressionContext operand) {
  context.errors.push_back({SemanticError::TypeMismatch{std::move(got), std::move(expected), construct, operand}});
}

}  // namespace nuxo::ql::analyzer
