/*
 * Turns an owned column value into a borrowed view by switching on its storage class; text and
 * blob views point into the owner's buffer, so changing or destroying the owner invalidates them.
 */
#include "types/sql_value.h"

namespace nuxo::types {

SqlValueRef sql_value_ref(const SqlValue& value) {
  switch (value.storage_class()) {
    case SqlStorageClass::Null: return SqlValueRef();
    case SqlStorageClass::Integer: return SqlValueRef(std::in_place_index<1>, std::get<1>(value));
    case SqlStorageClass::Real: return SqlValueRef(std::in_place_index<2>, std::get<2>(value));
    case SqlStorageClass::Text: return SqlValueRef(std::in_place_index<3>, std::string_view(std::get<3>(value)));
    case SqlStorageClass::Blob:
      return SqlValueRef(std::in_place_index<4>, std::span<const std::uint8_t>(std::get<4>(value)));
  }
  return SqlValueRef();
}

}  // namespace nuxo::types
