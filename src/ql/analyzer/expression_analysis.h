#pragma once
// What analysing one parsed expression yields, all at once: its inferred
// kind, the construct it came from (to locate findings about it) and the
// analysed expression.

#include "ql/analyzer/expression.h"
#include "ql/analyzer/expression_context.h"
#include "ql/analyzer/inferred_type.h"

namespace nuxo::ql::analyzer {

struct ExpressionAnalysis {
  InferredType kind;
  ExpressionContext context;
  ExprE expr;
};

}  // namespace nuxo::ql::analyzer
