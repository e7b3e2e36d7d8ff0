#pragma once
// The debug form of analysed values (ql/support/debug_writer.h has the
// rule): the text that messages show for an expression, a clause or a kind,
// e.g. "ValueE(IntV(1))" or "Atomic(Integer(Some(3)))". Variant and field
// names are those of the types; an operator family prints as its operator
// with the operands ("ComparisonOpE(IsNull(VarE(\"x\")))"), and the payload
// names that the types fold away are printed all the same ("ListE(ListV([]))",
// "AliasE(Alias(VarE(\"n\"), \"m\"))").
//
// Printing recurses through the stack guard, like the trees themselves.

#include <string>

#include "ql/analyzer/analyzed_statement.h"
#include "ql/analyzer/inferred_type.h"
#include "ql/support/debug_writer.h"

namespace nuxo::ql::analyzer {

void write_debug(DebugWriter& w, const PrimV& value);
void write_debug(DebugWriter& w, const ExprE& expr);
void write_debug(DebugWriter& w, const Range& range);
void write_debug(DebugWriter& w, const Where& where);
void write_debug(DebugWriter& w, RelDirection direction);
void write_debug(DebugWriter& w, const PatternElement& element);
void write_debug(DebugWriter& w, const Pattern& pattern);
void write_debug(DebugWriter& w, const Clause& clause);
void write_debug(DebugWriter& w, const AnalyzedStatement& statement);
void write_debug(DebugWriter& w, const AtomicKind& kind);
void write_debug(DebugWriter& w, const InferredType& kind);

}  // namespace nuxo::ql::analyzer
