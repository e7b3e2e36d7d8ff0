/*
 * Presents the elements of one list as rows of a SQLite virtual table. The planner callback
 * accepts a plan when the hidden list column is bound by equality and signals this through idxNum.
 * The filter callback then parses the bound value into the cursor, and the end-of-rows, column and
 * advance callbacks walk it by position. The parsed list and the position live in the cursor, so
 * two scans open at once do not disturb each other. A list that cannot be read fails the scan with
 * a message left on the table object.
 */
#include "core/backends/default/value/list_each_table.h"

#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/column_value.h"
#include "core/backends/default/value/list_functions.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/backends/default/value/runtime_json.h"

namespace nuxo::core {
namespace {

// These numbers are the column positions in the declaration that connect passes to SQLite, so the
// two must change together.
enum Column : int { kKey = 0, kValue = 1, kList = 2 };

struct Cursor {
  // Must stay the first member: SQLite holds just this address, and cursor_of casts it back to the
  // whole Cursor.
  sqlite3_vtab_cursor base{};
  nlohmann::json list;  // an array, or null for no rows
  std::size_t at = 0;

  std::size_t size() const { return list.is_array() ? list.size() : 0; }
};

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(key, value, list HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* table = new (std::nothrow) sqlite3_vtab{};
  if (table == nullptr) return SQLITE_NOMEM;
  *out = table;
  // Lets the table be used inside views and triggers even where the schema is not trusted.
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

// The list must come as an equality on the hidden column; without one the
// table has no rows.
int best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  info->idxNum = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn != kList) continue;
    // Rejects this plan, not the query: the planner may still find a join order in which the list
    // is known before the scan starts.
    if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) return SQLITE_CONSTRAINT;
    // Position 1 hands the list to filter as argv[0]. With omit set SQLite does not recheck the
    // equality, which would drop the rows because column gives NULL for the hidden column.
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 1;
    info->idxNum = 1;
  }
  info->estimatedCost = info->idxNum == 1 ? 1.0 : 1e12;
  info->estimatedRows = 100;
  return SQLITE_OK;
}

int open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) Cursor{};
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

Cursor& cursor_of(sqlite3_vtab_cursor* base) { return *reinterpret_cast<Cursor*>(base); }

int close(sqlite3_vtab_cursor* base) {
  delete &cursor_of(base);
  return SQLITE_OK;
}

int fail(sqlite3_vtab_cursor* base, const SqlFunctionError& error) {
  // SQLite releases zErrMsg with sqlite3_free, so the text must come from its own allocator, and
  // an earlier message is freed before it is replaced.
  sqlite3_free(base->pVtab->zErrMsg);
  base->pVtab->zErrMsg = sqlite3_mprintf("%.*s", static_cast<int>(error.message.size()), error.message.data());
  return SQLITE_ERROR;
}

int filter(sqlite3_vtab_cursor* base, int index, const char*, int argc, sqlite3_value** argv) {
  Cursor& cursor = cursor_of(base);
  // In a join SQLite may filter the same cursor again for another outer row, so the old list and
  // position are cleared before any early return.
  cursor.list = nullptr;
  cursor.at = 0;
  if (index != 1 || argc != 1) return SQLITE_OK;
  try {
    const types::SqlValueRef arg = sqlite_value_ref(argv[0]);
    if (arg.storage_class() == types::SqlStorageClass::Null) return SQLITE_OK;
    auto list = arg.storage_class() == types::SqlStorageClass::Text
                    ? parse_runtime_json(std::get<std::string_view>(arg))
                    : argument_json(arg);
    if (!list) return fail(base, list.error());
    if (list->is_array()) cursor.list = std::move(*list);
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

int next(sqlite3_vtab_cursor* base) {
  ++cursor_of(base).at;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
  const Cursor& cursor = cursor_of(base);
  return cursor.at >= cursor.size() ? 1 : 0;
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
  const Cursor& cursor = cursor_of(base);
  switch (column) {
    case kKey: sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(cursor.at)); break;
    case kValue:
      try {
        // SQLite asks for columns while eof is 0, so the position is within the list here.
        set_function_result(ctx, runtime_element_value(cursor.list[cursor.at]));
      } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
      }
      break;
    default: sqlite3_result_null(ctx); break;
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<sqlite3_int64>(cursor_of(base).at);
  return SQLITE_OK;
}

sqlite3_module make_module() {
  sqlite3_module m{};
  m.xConnect = connect;  // no xCreate: a table-valued function only
  m.xBestIndex = best_index;
  m.xDisconnect = disconnect;
  m.xOpen = open;
  m.xClose = close;
  m.xFilter = filter;
  m.xNext = next;
  m.xEof = eof;
  m.xColumn = column;
  m.xRowid = rowid;
  return m;
}

// Static storage, because SQLite keeps the pointer for as long as the module is registered.
const sqlite3_module kModule = make_module();

}  // namespace

Status<std::string> register_list_each_table(sqlite3* db) {
  if (sqlite3_create_module_v2(db, kListEachTable, &kModule, nullptr, nullptr) != SQLITE_OK) {
    return Err(std::string(sqlite3_errmsg(db)));
  }
  return {};
}

}  // namespace nuxo::core
