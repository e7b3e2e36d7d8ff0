#include "core/backends/default/value/column_value.h"

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace nuxo::core {
namespace {

// The byte accessors must follow the typed accessor: sqlite3_*_bytes gives
// the length of the form the previous call produced.
std::string_view text_of(const unsigned char* text, int bytes) {
  return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
              : std::string_view();
}

std::span<const std::uint8_t> blob_of(const void* blob, int bytes) {
  return blob ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(blob), static_cast<std::size_t>(bytes))
              : std::span<const std::uint8_t>();
}

}  // namespace

types::SqlValueRef sqlite_value_ref(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return types::SqlValueRef(std::int64_t{sqlite3_value_int64(value)});
    case SQLITE_FLOAT: return types::SqlValueRef(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_value_text(value);
      return types::SqlValueRef(text_of(text, sqlite3_value_bytes(value)));
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_value_blob(value);
      return types::SqlValueRef(blob_of(blob, sqlite3_value_bytes(value)));
    }
    default: return types::SqlValueRef();
  }
}

// One call into the statement per cell: the value accessors then read the
// column's value as it is, where each column accessor would look it up again
// (and take the connection's mutex, if it has one). A column is read on the
// thread that steps its statement.
types::SqlValueRef column_value_ref(sqlite3_stmt* stmt, int index) {
  return sqlite_value_ref(sqlite3_column_value(stmt, index));
}

Status<StorageError> bind_sql_value(Statement& stmt, int index, const types::SqlValueRef& value) {
  switch (value.storage_class()) {
    case types::SqlStorageClass::Null: return stmt.bind_null(index);
    case types::SqlStorageClass::Integer: return stmt.bind_int64(index, std::get<std::int64_t>(value));
    case types::SqlStorageClass::Real: return stmt.bind_double(index, std::get<double>(value));
    case types::SqlStorageClass::Text: return stmt.bind_text(index, std::get<std::string_view>(value));
    case types::SqlStorageClass::Blob:
      return stmt.bind_blob(index, std::get<std::span<const std::uint8_t>>(value));
  }
  return stmt.bind_null(index);
}

}  // namespace nuxo::core
