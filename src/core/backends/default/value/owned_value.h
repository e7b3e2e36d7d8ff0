/*
 * Lets a SQL function return one of its arguments unchanged without depending on the argument's
 * storage. The storage class picks the alternative to read, and the result keeps that class.
 */
#pragma once
// Copying a borrowed argument into an owned result value.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/sql_value.h"

namespace nuxo::core {

inline types::SqlValue owned_value(const types::SqlValueRef& value) {
  switch (value.storage_class()) {
    case types::SqlStorageClass::Null: return types::SqlValue();
    case types::SqlStorageClass::Integer: return types::SqlValue(std::get<std::int64_t>(value));
    case types::SqlStorageClass::Real: return types::SqlValue(std::get<double>(value));
    case types::SqlStorageClass::Text: return types::SqlValue(std::string(std::get<std::string_view>(value)));
    case types::SqlStorageClass::Blob: {
      // Text and BLOB arguments are only views, so their bytes are copied; an empty BLOB stays a
      // BLOB and does not become NULL.
      const auto blob = std::get<std::span<const std::uint8_t>>(value);
      return types::SqlValue(std::vector<std::uint8_t>(blob.begin(), blob.end()));
    }
  }
  return types::SqlValue();
}

}  // namespace nuxo::core
