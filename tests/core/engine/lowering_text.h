#pragma once
// Lowering results as text, for tables of cases: the debug form of a value,
// or "error: " and the error's display text.

#include <string>

#include "core/engine/ir/debug_print.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core::testing {

template <class T>
std::string lowered_text(const Result<T, QueryError>& r) {
  if (!r) return "error: " + query_error_to_text(r.error());
  return ql::debug_text(*r);
}

inline std::string lowered_text(const Status<QueryError>& r) {
  return r ? std::string("ok") : "error: " + query_error_to_text(r.error());
}

}  // namespace nuxo::core::testing
