#pragma once
// What an analysed expression certainly is when it is not null, and the
// refusal of an operand that certainly is not what its operation takes.

#include <initializer_list>
#include <string_view>

#include "ql/analyzer/expression_analysis.h"
#include "ql/syntax/expression.h"

namespace nuxo::ql::analyzer {

// Every certain kind but a list: what a list walk or slice refuses.
inline constexpr std::initializer_list<CertainKind> kNoListKinds{
    CertainKind::Boolean, CertainKind::Integer,   CertainKind::Float,         CertainKind::String,
    CertainKind::Map,     CertainKind::Node,      CertainKind::Relationship,  CertainKind::Path,
    CertainKind::Pattern, CertainKind::Date,      CertainKind::LocalTime,     CertainKind::Time,
    CertainKind::LocalDateTime, CertainKind::DateTime, CertainKind::Duration};

// Literals and folded constants, list and map literals, comprehensions,
// predicates (a boolean or null), label tests, pattern predicates and
// variables through their binding; Unknown for everything else.
CertainKind certain_kind(const AnalysisContext& context, const ExpressionAnalysis& analysis);

// The kind of a function's argument: Null for the literal null (or what
// folds to it), else certain_kind.
CertainKind certain_argument_kind(const AnalysisContext& context, const ExpressionAnalysis& analysis);

// The kind of every item of `list` when it is a literal list of one scalar
// kind ([1, 2] gives Integer); Unknown otherwise.
CertainKind certain_item_kind(const ExprE& list);

// Records InvalidArgumentKind at `operand` when it is certainly of a kind in
// `refused`: `operation` names what is applied to it ("labels()", "DELETE"),
// `expected` what that takes. True when recorded.
bool refuse_operand_kind(AnalysisContext& context, const ExpressionAnalysis& analysis,
                         const syntax::Expression& operand, std::string_view operation, std::string_view expected,
                         std::initializer_list<CertainKind> refused);

// Records InvalidPropertyType at `value` when the analysed value `analysed`
// certainly holds a node, relationship, path or map: itself, in a list literal or
// a list concatenation, or (`map_entries_only`, for SET n = {...} and
// SET n += {...}, which copy a node's properties) as a map literal's value.
void refuse_unstorable_value(AnalysisContext& context, const ExprE& analysed, const syntax::Expression& value,
                             bool map_entries_only);

// Records InvalidArgumentKind at `operand`, certainly of kind `kind`.
void record_invalid_argument_kind(AnalysisContext& context, CertainKind kind, const syntax::Expression& operand,
                                  std::string_view operation, std::string_view expected);

}  // namespace nuxo::ql::analyzer
