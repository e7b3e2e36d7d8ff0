/*
 * Formats bytes and ids as text, cleans JSON, and asks SQLite one-row questions. Each probe
 * prepares its statement, binds, steps once and hands the first error straight back. How a missing
 * row is read differs between the probes: it is an error, "none" or false.
 */
#include "core/backends/default/runtime/storage_helpers.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/sqlite/connection.h"

namespace nuxo::core {

std::string hex_lower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside `digits`; as
    // unsigned it gives "e9".
    auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

std::string join_comma_space(std::span<const std::int64_t> ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out;
}

void strip_type_marker(nlohmann::json& value) {
  if (value.is_array()) {
    for (auto& element : value) strip_type_marker(element);
  } else if (value.is_object()) {
    // Erasing first keeps the walk out of the marker's own value; a missing key is no error. The
    // recursion goes as deep as the JSON nests.
    value.erase("__nuxo$type");
    for (auto& member : value) strip_type_marker(member);
  }
}

Result<bool, StorageError> edge_type_in_use(const Connection& conn, std::int64_t type_id) {
  auto stmt = conn.prepare("SELECT EXISTS(SELECT 1 FROM edge WHERE type_id = ?1 LIMIT 1)");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto st = stmt->bind_int64(1, type_id); !st) return Err(std::move(st).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  // SELECT EXISTS yields one row holding 0 or 1, so a missing row is a failure and not a "no".
  if (!*row) return Err(StorageError{StorageError::NoRows{}});
  return stmt->column_int64(0) != 0;
}

Result<std::optional<std::int64_t>, StorageError> query_key_id(const Connection& conn, std::string_view name) {
  auto stmt = conn.prepare("SELECT id FROM key_dict WHERE name=?1");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto st = stmt->bind_text(1, name); !st) return Err(std::move(st).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  // Here no row is a normal answer: the name has no id.
  if (!*row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt->column_int64(0));
}

Result<bool, StorageError> schema_object_exists(const Connection& conn, std::string_view type, std::string_view name) {
  auto stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto st = stmt->bind_text(1, type); !st) return Err(std::move(st).error());
  if (auto st = stmt->bind_text(2, name); !st) return Err(std::move(st).error());
  // The step's own answer, row or no row, is the result. The name is compared byte for byte, so
  // its case must match the schema's.
  return stmt->step();
}

Result<bool, StorageError> table_lacks_relationship_kind(const Connection& conn, std::string_view table) {
  auto stmt = conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto st = stmt->bind_text(1, table); !st) return Err(std::move(st).error());
  auto row = stmt->step();
  if (!row) return Err(std::move(row).error());
  // A missing table also answers false, so false alone does not prove that the table knows the
  // kind.
  if (!*row) return false;
  return stmt->column_text(0).find("'RELATIONSHIP'") == std::string_view::npos;
}

}  // namespace nuxo::core
