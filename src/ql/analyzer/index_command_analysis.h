#pragma once
// CREATE INDEX, CREATE FULLTEXT INDEX, CREATE VECTOR INDEX, CREATE
// CONSTRAINT and DROP INDEX / CONSTRAINT, checked and normalised into their
// AnalyzedStatement variants. Names must be plain symbolic names; property
// references must use the target's variable (a mismatch is an error-class
// finding, collected); unsupported forms stop the command.

#include <variant>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/analyzed_statement.h"
#include "ql/diagnostics/front_end_error.h"
#include "ql/syntax/command.h"

namespace nuxo::ql::analyzer {

// What stops a command: an unsupported form, or an internal failure (an
// empty property list or type union, which the grammar never produces).
using CommandFailure = std::variant<AnalysisError, FrontEndError>;

template <class T>
using CommandResult = Result<T, CommandFailure>;

[[nodiscard]] CommandResult<CreateIndex> analyze_create_index(AnalysisContext& context,
                                                              const syntax::CreateIndex& command);
[[nodiscard]] CommandResult<CreateFulltextIndex> analyze_create_fulltext_index(
    AnalysisContext& context, const syntax::CreateFulltextIndex& command);
[[nodiscard]] CommandResult<CreateVectorIndex> analyze_create_vector_index(AnalysisContext& context,
                                                                           const syntax::CreateVectorIndex& command);
[[nodiscard]] CommandResult<CreateConstraint> analyze_create_constraint(AnalysisContext& context,
                                                                        const syntax::CreateConstraint& command);
[[nodiscard]] CommandResult<DropIndexOrConstraint> analyze_drop(const syntax::Drop& command);

}  // namespace nuxo::ql::analyzer
