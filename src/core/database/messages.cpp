/*
 * Builds the error texts that carry a version, a name or SQL, and rewrites two kinds of failure
 * text for the caller. batch_failed wraps SQLite's message and the SQL between fixed markers, and
 * without_batch_sql finds the same markers again to cut the message back out. deleted_entity_write
 * compares against a bare SQLite text, so it recognises a failure only once that wrapping is gone.
 */
#include "core/database/messages.h"

#include <fmt/format.h>

#include "core/database/schema_version.h"

namespace nuxo::core::msg {

std::string schema_version_too_old(std::int32_t version) {
  return fmt::format("Nuxo database schema version {} is older than minimum supported version {}", version,
                     kMinSchemaVersion);
}

std::string schema_version_too_new(std::int32_t version) {
  return fmt::format("Nuxo database schema version {} is newer than supported version {}", version,
                     kCurrentSchemaVersion);
}

std::string readonly_needs_initialized() {
  return fmt::format(
      "Nuxo read-only open requires an initialized database at schema version {}; found version 0. Open with the "
      "initializer path first.",
      kCurrentSchemaVersion);
}

std::string readonly_version_too_old(std::int32_t version) {
  return fmt::format(
      "Nuxo read-only open requires at least schema version {}; found older version {}. Open with a compatible "
      "migrator first.",
      kMinSchemaVersion, version);
}

std::string readonly_version_too_new(std::int32_t version) {
  return fmt::format("Nuxo read-only open requires schema version {}; found newer version {}.",
                     kCurrentSchemaVersion, version);
}

std::string schema_read_only(std::int32_t version, std::string_view statement_kind) {
  return fmt::format(
      "Nuxo database schema version {} is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema "
      "version {} before executing {}",
      version, kCurrentSchemaVersion, statement_kind);
}

std::string savepoint_exists(std::string_view name) { return fmt::format("savepoint '{}' already exists", name); }

std::string no_such_savepoint(std::string_view name) { return fmt::format("no such savepoint '{}'", name); }

namespace {
// batch_failed spells out this head and the SQL marker again in its format strings. Both places
// must change together, or without_batch_sql stops recognising the text.
constexpr std::string_view kBatchFailedHead = "SQLite execute_batch failed: ";
constexpr std::string_view kBatchSqlHead = "\n--- SQL ---\n";
}  // namespace

std::string without_batch_sql(std::string message) {
  if (!message.starts_with(kBatchFailedHead)) return message;
  // SQLite's message comes first and holds no SQL marker of ours.
  const std::size_t sql = message.find(kBatchSqlHead, kBatchFailedHead.size());
  // With the tail dropped first, removing the head leaves the message alone: head, "disk I/O
  // error", marker and SQL come back as "disk I/O error".
  if (sql != std::string::npos) message.resize(sql);
  return message.substr(kBatchFailedHead.size());
}

std::string deleted_entity_write(std::string message) {
  if (message != "FOREIGN KEY constraint failed") return message;
  return "Cannot write to a node or relationship deleted earlier in the same statement";
}

std::string batch_failed(std::string_view sqlite_message, std::string_view sql) {
  constexpr std::size_t kMaxSql = 32768;
  if (sql.size() <= kMaxSql) {
    return fmt::format("SQLite execute_batch failed: {}\n--- SQL ---\n{}\n-----------", sqlite_message, sql);
  }
  // Cut on a character boundary: back over UTF-8 continuation bytes.
  std::size_t cut = kMaxSql;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
  // sql[cut] is the first byte left out. If a three-byte character starts at byte 32767, byte
  // 32768 is a continuation byte, so cut steps back to 32767 and the whole character is dropped.
  // The total still reports the full size.
  return fmt::format("SQLite execute_batch failed: {}\n--- SQL ---\n{}\n-- [truncated: {} bytes total] --\n-----------",
                     sqlite_message, sql.substr(0, cut), sql.size());
}

}  // namespace nuxo::core::msg
