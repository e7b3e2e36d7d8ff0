#pragma once
// SQLite column values as the value codecs see them: a borrowed view of a
// column and an owned value to hand back to SQLite.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuxo::types {

// The five storage classes, in the order of the variant alternatives below.
enum class SqlStorageClass : std::uint8_t { Null, Integer, Real, Text, Blob };

using SqlValueRefVariant = std::variant<std::monostate, std::int64_t, double, std::string_view,
                                        std::span<const std::uint8_t>>;

// Borrowed column value. REQUIRES: the column memory stays valid while the
// view is used (for a result column: until the next step, reset or finalize).
struct SqlValueRef : SqlValueRefVariant {
  using SqlValueRefVariant::SqlValueRefVariant;
  SqlValueRef() = default;
  SqlStorageClass storage_class() const { return static_cast<SqlStorageClass>(index()); }
};

using SqlValueVariant =
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Owned column value.
struct SqlValue : SqlValueVariant {
  using SqlValueVariant::SqlValueVariant;
  SqlValue() = default;
  SqlStorageClass storage_class() const { return static_cast<SqlStorageClass>(index()); }
};

// Another view of the same column; no bytes are copied, so the result lives
// exactly as long as `value` does.
inline SqlValueRef clone_value_ref(const SqlValueRef& value) { return value; }

// View of an owned value. REQUIRES: `value` outlives the view.
SqlValueRef sql_value_ref(const SqlValue& value);

}  // namespace nuxo::types
