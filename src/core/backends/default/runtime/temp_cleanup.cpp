/*
 * Lists the temporary tables and views, drops those with a reserved prefix, and packs this work as
 * a callback op for the front of a plan. The op carries no tag: it is recognised by the address of
 * the function it holds, so adding and recognising must use the same function and pointer type.
 */
#include "core/backends/default/runtime/temp_cleanup.h"

#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/sql_exec.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {

std::optional<std::string_view> reserved_temp_prefix(std::string_view name) {
  // The returned view refers to the constant table, not to `name`, so it stays valid after `name`
  // is gone.
  for (std::string_view prefix : kReservedTempPrefixes) {
    if (name.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

Status<StorageError> drop_reserved_temp_objects(const Connection& conn) {
  struct Object {
    std::string name;
    bool view;
  };
  // Names are copied and the listing is read to its end before the first drop, because SQLite
  // refuses DROP TABLE while a SELECT is still running on the connection.
  std::vector<Object> doomed;
  {
    // Runs before every statement: kept prepared.
    auto stmt = conn.prepare_cached("SELECT name, type FROM sqlite_temp_master WHERE type IN ('table','view')");
    if (!stmt) return Err(std::move(stmt).error());
    Statement& listing = **stmt;
    while (true) {
      auto row = listing.step();
      if (!row) return Err(std::move(row).error());
      if (!*row) break;
      std::string_view name = listing.column_text(0);
      if (reserved_temp_prefix(name)) doomed.push_back({std::string(name), listing.column_text(1) == "view"});
    }
  }
  // Names come from the catalog, not from us: quoted, one statement each.
  for (const Object& object : doomed) {
    // SQLite rejects DROP TABLE on a view and DROP VIEW on a table even with IF EXISTS, hence the
    // recorded kind. IF EXISTS covers objects that went with an earlier drop, such as a virtual
    // table's shadow tables.
    std::string sql = (object.view ? "DROP VIEW IF EXISTS temp." : "DROP TABLE IF EXISTS temp.") +
                      sql_quote_ident(object.name);
    if (auto r = run_single_statement(conn, sql); !r) return r;
  }
  return {};
}

namespace {
using CleanupFunction = Status<StorageError> (*)(const Connection&);
}  // namespace

void prepend_temp_cleanup_op(StatementPlan& plan) {
  plan.ops.insert(plan.ops.begin(), Op{Op::Callback{CleanupFunction{&drop_reserved_temp_objects}}});
}

bool is_temp_cleanup_op(const Op& op) {
  const auto* callback = std::get_if<Op::Callback>(&op.kind);
  if (callback == nullptr) return false;
  // target() gives null unless the stored callable has exactly this type, so other callbacks fall
  // out here.
  const auto* target = callback->f.target<CleanupFunction>();
  return target != nullptr && *target == &drop_reserved_temp_objects;
}

}  // namespace nuxo::core
