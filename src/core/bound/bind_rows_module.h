#pragma once
// The read-only virtual-table modules "nuxo_bind_rows" and "nuxo_bind_arrow",
// which show a row source to SQL as a temporary table. Tables name their source by a key of
// the connection's registry of live sources ("ptr=0x<key>" in USING); no
// address ever travels through SQL.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bound/row_source.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

struct sqlite3_index_info;

namespace nuxo::core {

class BindRowsRegistry;

// The planner's estimate of a scan of a bound table over `source`: its row
// count (at least 1) at a cost of one more; no constraint or ordering is
// taken over, so SQLite applies every WHERE term and ORDER BY itself.
void estimate_bind_rows_scan(const RowSource& source, sqlite3_index_info& info);

// A row source registered on one connection; unregistered when released. A
// table that already read the source keeps it alive itself.
class RegisteredRowSource {
 public:
  RegisteredRowSource(std::weak_ptr<BindRowsRegistry> registry, std::uint64_t key);
  RegisteredRowSource(const RegisteredRowSource&) = delete;
  RegisteredRowSource& operator=(const RegisteredRowSource&) = delete;
  ~RegisteredRowSource();

  std::uint64_t key() const { return key_; }

 private:
  std::weak_ptr<BindRowsRegistry> registry_;
  std::uint64_t key_;
};

// Registers the module on the connection once; later calls find it again.
Status<StorageError> ensure_bind_rows_module(const Connection& conn);

// Registers `source` with the connection's module (registering the module
// when needed) and returns its registration.
Result<std::shared_ptr<RegisteredRowSource>, StorageError> register_row_source(
    const Connection& conn, std::shared_ptr<const RowSource> source);

// "CREATE VIRTUAL TABLE temp.<name>\n           USING <module>(<columns>, ptr=0x<key>);"
// with the name and every column quoted as identifiers; the module is
// "nuxo_bind_rows", or "nuxo_bind_arrow" for Arrow sources.
std::string create_bind_rows_sql(std::string_view table, const std::vector<std::string>& columns,
                                 std::uint64_t key, std::string_view module = "nuxo_bind_rows");

}  // namespace nuxo::core
