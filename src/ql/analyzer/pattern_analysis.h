#pragma once
// Graph patterns into analysed Patterns: directions and variable-length
// ranges checked, property maps and property parameters turned into
// key/expression lists, node variables declared (or, in pattern
// comprehensions, looked up when already in scope). Relationship and path
// variables are copied, never declared.

#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/pattern.h"
#include "ql/syntax/pattern.h"

namespace nuxo::ql::analyzer {

// MATCH, OPTIONAL MATCH, CREATE and pattern-form EXISTS: one Pattern per
// comma-separated part.
[[nodiscard]] AnalysisResult<std::vector<Pattern>> analyze_path_patterns(AnalysisContext& context,
                                                                         const syntax::Pattern& pattern);

// One part with its path variable (MERGE).
[[nodiscard]] AnalysisResult<Pattern> analyze_path_pattern(AnalysisContext& context, const syntax::PatternPart& part);

// A pattern used as an expression: node variables are declared in the
// current scope.
[[nodiscard]] AnalysisResult<std::vector<PatternElement>> analyze_pattern_predicate_elements(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern);

// The pattern of a pattern comprehension: a node variable already in scope
// is looked up, any other is declared.
[[nodiscard]] AnalysisResult<std::vector<PatternElement>> analyze_comprehension_pattern(
    AnalysisContext& context, const syntax::RelationshipsPattern& pattern);

}  // namespace nuxo::ql::analyzer
