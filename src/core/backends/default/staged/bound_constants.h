#pragma once
// Long constant lists a write stores: their storage form is bound to the SQL
// batch as ?N, so that neither the SQL text nor SQLite's parse of it holds
// the value.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/prim_value.h"

namespace nuxo::core {

// "?N" for a typed constant list whose storage form holds about
// BoundConstants::kMinBytes or more, its bytes appended to `blobs` as the N-th;
// none for any other value (and for a float list with a non-finite element),
// which keeps its literal.
std::optional<std::string> bound_constant_sql(const PrimV& value, std::vector<BoundBlob>& blobs);

// The same for a value that is such a constant.
template <class V>
std::optional<std::string> bound_constant_sql(const IRExpr<V>& value, std::vector<BoundBlob>& blobs) {
  const auto* constant = std::get_if<typename IRExpr<V>::Const>(&value.node);
  if (constant == nullptr) return std::nullopt;
  return bound_constant_sql(constant->value, blobs);
}

}  // namespace nuxo::core
