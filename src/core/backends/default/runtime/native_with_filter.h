#pragma once
// The WHERE of a WITH read as SQL over the WITH's columns: constants,
// variables the resolver knows, +, %, ^, string concatenation, comparisons,
// IN, the string predicates, AND / OR / XOR and IS [NOT] NULL. Tests give
// the stored booleans (X'01', X'00' or NULL); nothing for any other form.

#include <optional>
#include <string>

#include "core/backends/default/runtime/native_scalar.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {

std::optional<std::string> with_filter_sql(const ql::analyzer::ExprE& filter, const ColumnResolver& resolver);

// The rows a filter keeps: those whose value is the stored boolean true.
std::string with_filter_keeps_sql(std::string_view cond);

}  // namespace nuxo::core
