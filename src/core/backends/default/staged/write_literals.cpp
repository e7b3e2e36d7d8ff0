/*
 * Turns a constant into an SQL literal, testing floats and float lists for non-finite numbers
 * before the shared literal function gets them.
 */
#include "core/backends/default/staged/write_literals.h"

#include <cmath>

#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

Result<SqlLiteral, QueryError> prim_write_literal_with_null(const PrimV& value) {
  if (const auto* f = std::get_if<FloatV>(&value); f != nullptr && !std::isfinite(f->value)) {
    return Err(msg::stage4_shape(msg::kNonFiniteFloat));
  }
  if (const auto* list = std::get_if<FloatListV>(&value)) {
    for (double d : list->values) {
      if (std::isfinite(d)) continue;
      // Encoded only to obtain the error text: the list is refused even if this succeeds, then
      // with an empty detail.
      auto refused = property_value_sql_literal(literal_to_property_value(value));
      return Err(msg::stage4_shape(msg::tagged_literal_unencodable(refused ? std::string() : refused.error())));
    }
  }
  return prim_literal_sql(value);
}

}  // namespace nuxo::core
