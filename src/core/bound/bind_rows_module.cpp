/*
 * Exposes rows held by the host to SQL as read-only virtual tables. register_row_source puts a
 * source into the registry that both modules of a connection share, and returns a handle for its
 * key. create_bind_rows_sql writes the key into a CREATE VIRTUAL TABLE statement as ptr=; running
 * that statement calls bind_rows_connect, which looks the key up and gives the table its own share
 * of the source. The handle must therefore live until the table is connected; dropping it later
 * leaves that table's data in place. Scans walk the source from the first row to the last and
 * convert cells on demand.
 */
#include "core/bound/bind_rows_module.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/backends/default/sql/sql_text.h"
#include "core/arrow/arrow_messages.h"
#include "core/bound/bound_messages.h"
#include "types/codec/runtime_format.h"

namespace nuxo::core {

// The live sources of one connection, by key. Owned by the module's client
// data, so it lives exactly as long as the module on its connection.
class BindRowsRegistry {
 public:
  std::uint64_t add(std::shared_ptr<const RowSource> source) {
    // Keys start at 1 and are not handed out again after a removal, so a stale ptr= finds nothing
    // instead of another source.
    const std::uint64_t key = next_key_++;
    sources_.emplace(key, std::move(source));
    return key;
  }
  void remove(std::uint64_t key) { sources_.erase(key); }
  // Returns a share of the source, so the caller can keep it after the key is removed; an unknown
  // key gives null.
  std::shared_ptr<const RowSource> find(std::uint64_t key) const {
    auto it = sources_.find(key);
    return it == sources_.end() ? nullptr : it->second;
  }

 private:
  std::uint64_t next_key_ = 1;
  std::map<std::uint64_t, std::shared_ptr<const RowSource>> sources_;
};

namespace {

// Connection -> its registry, for the connections that registered the
// module. An entry leaves when SQLite destroys the module's client data.
struct BindRowsRegistries {
  std::mutex mutex;
  // Weak, so that the map does not keep a registry and its sources alive once the modules holding
  // it are gone.
  std::unordered_map<sqlite3*, std::weak_ptr<BindRowsRegistry>> by_connection;
};
BindRowsRegistries& bind_rows_registries() {
  static BindRowsRegistries* all = new BindRowsRegistries();  // never destroyed: modules may outlive static destruction
  return *all;
}

// One per module on a connection: "nuxo_bind_rows" and "nuxo_bind_arrow"
// share the registry, each reading only sources of its own form.
struct BindRowsClientData {
  // Used as the key to find the map entry again when the module is destroyed.
  sqlite3* db;
  std::shared_ptr<BindRowsRegistry> registry;
  bool arrow = false;
};

void destroy_bind_rows_client_data(void* p) {
  auto* data = static_cast<BindRowsClientData*>(p);
  {
    // The lock ends with this block, before the delete below, which may release the last share of
    // the registry and with it the sources.
    BindRowsRegistries& all = bind_rows_registries();
    std::lock_guard lock(all.mutex);
    auto it = all.by_connection.find(data->db);
    // Erases the entry only if it belongs to this registry; the entry of another registry under
    // the same connection pointer stays. Two modules share one registry, so the second one
    // destroyed normally finds no entry.
    if (it != all.by_connection.end() && it->second.lock() == data->registry) all.by_connection.erase(it);
  }
  delete data;
}

struct BindRowsTable {
  // Must stay the first member: SQLite keeps a pointer to base, and the callbacks cast it back to
  // the whole table.
  sqlite3_vtab base{};
  std::shared_ptr<const RowSource> source;
  std::string name;  // the table's name: the host's name for its bound data
};

struct BindRowsCursor {
  // First member for the same reason as in BindRowsTable.
  sqlite3_vtab_cursor base{};
  // Zero-based position in the source; -1 until the first filter call, which bind_rows_eof treats
  // as the end.
  std::int64_t row = -1;
};

// SQLite frees the message with sqlite3_free, so it has to come from sqlite3_mprintf. The explicit
// length is needed because a string_view may lack a terminating zero.
void set_bind_rows_error(char** out, std::string_view message) { *out = sqlite3_mprintf("%.*s", int(message.size()), message.data()); }

std::string_view trim_bind_rows_arg(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The key after "ptr=": trailing ")" then "," removed, hexadecimal after
// "0x", else decimal.
std::optional<std::uint64_t> parse_bind_rows_key(std::string_view text) {
  text = trim_bind_rows_arg(text);
  while (!text.empty() && text.back() == ')') text.remove_suffix(1);
  while (!text.empty() && text.back() == ',') text.remove_suffix(1);
  int base = 10;
  // std::from_chars does not accept a "0x" prefix, so it is cut off here and selects the base:
  // "0x1f)" becomes "1f" and gives 31, while "31" is read as decimal.
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits that fit 64 bits. An empty value, a sign, trailing characters or
  // an overflow all give no key.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A column argument: one surrounding pair of double quotes removed and the
// doubled quotes inside undone; an unquoted name as written.
std::string bind_rows_column_name(std::string_view arg) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
    std::string out;
    const std::string_view inner = arg.substr(1, arg.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // Skips the second quote of a pair, so "a""b" becomes a"b.
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
  }
  return std::string(arg);
}

int bind_rows_connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  auto* data = static_cast<BindRowsClientData*>(aux);
  // SQLite passes the module name, the schema and the table name as argv[0] to argv[2]; the
  // arguments written in USING(...) start at argv[3].
  if (argc < 3 || std::string_view(argv[1]) != "temp") {
    set_bind_rows_error(err, data->arrow ? "nuxo_bind_arrow: bound tables live in the temp schema only" : msg::kBindRowsTempOnly);
    return SQLITE_ERROR;
  }
  std::optional<std::uint64_t> key;
  std::vector<std::string> columns;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = trim_bind_rows_arg(argv[i]);
    // A column whose name starts with ptr= must be quoted to be taken as a column: its argument
    // then begins with the quote and does not match here. If several ptr= arguments are given, the
    // last one counts.
    if (arg.starts_with("ptr=")) {
      key = parse_bind_rows_key(arg.substr(4));
      if (!key) {
        set_bind_rows_error(err, data->arrow ? "nuxo_bind_arrow: invalid ptr= value in USING(...)"
                                             : "nuxo_bind_rows: invalid ptr= value in USING(...)");
        return SQLITE_ERROR;
      }
      continue;
    }
    if (arg.empty() || arg == "(" || arg == ")" || arg == ",") continue;
    columns.push_back(bind_rows_column_name(arg));
  }
  if (!key) {
    set_bind_rows_error(err, data->arrow ? msg::kArrowBindMissingPtr : msg::kBindRowsMissingPtr);
    return SQLITE_ERROR;
  }
  std::shared_ptr<const RowSource> source = data->registry->find(*key);
  // Each module takes only sources of its own form. A key of the other form is reported like an
  // unknown one, which also keeps the error handling in bind_rows_column in step with the module
  // used.
  if (source == nullptr || std::holds_alternative<ArrowRows>(source->form) != data->arrow) {
    set_bind_rows_error(err, data->arrow ? "nuxo_bind_arrow: unknown ptr=<addr> in USING(...)"
                                         : "nuxo_bind_rows: unknown ptr=<addr> in USING(...)");
    return SQLITE_ERROR;
  }
  // Columns are matched to the source by position, not by name, so fewer are allowed and hide the
  // trailing ones. This bound also keeps every declared column index valid in the source's column
  // list.
  if (columns.size() > source->columns().size()) {
    set_bind_rows_error(err, data->arrow ? msg::kArrowBindTooManyColumns : msg::kBindRowsTooManyColumns);
    return SQLITE_ERROR;
  }
  std::string schema = "CREATE TABLE x(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) schema += ", ";
    // The declared type BLOB gives the column no conversion of its own, so integers, floats and
    // text reach a query with the type the source gave them.
    schema += sql_quote_ident(columns[i]) + " BLOB";
  }
  schema += ")";
  if (int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) {
    set_bind_rows_error(err, sqlite3_errmsg(db));
    return rc;
  }
  // Restricts the table to top-level SQL: SQLite refuses it inside triggers and views.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* table = new (std::nothrow) BindRowsTable();
  if (table == nullptr) return SQLITE_NOMEM;
  // From here on the table owns a share of the source and no longer needs the registry entry.
  table->source = std::move(source);
  table->name = argv[2];
  *out = &table->base;
  return SQLITE_OK;
}

int bind_rows_best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  // No constraint is claimed, so SQLite passes no values to bind_rows_filter and tests the WHERE
  // terms itself on the rows returned.
  estimate_bind_rows_scan(*reinterpret_cast<BindRowsTable*>(vtab)->source, *info);
  return SQLITE_OK;
}

int bind_rows_disconnect(sqlite3_vtab* vtab) {
  // Releases the table's share of the source. There is no stored data to drop, so the same
  // function serves as xDestroy.
  delete reinterpret_cast<BindRowsTable*>(vtab);
  return SQLITE_OK;
}

int bind_rows_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) BindRowsCursor();
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int bind_rows_close(sqlite3_vtab_cursor* cur) {
  delete reinterpret_cast<BindRowsCursor*>(cur);
  return SQLITE_OK;
}

const RowSource& bind_rows_cursor_source(sqlite3_vtab_cursor* cur) { return *reinterpret_cast<BindRowsTable*>(cur->pVtab)->source; }

int bind_rows_filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
  // Each filter call restarts at the first row, as happens when the table is the inner side of a
  // join and is scanned again for every outer row.
  reinterpret_cast<BindRowsCursor*>(cur)->row = 0;
  return SQLITE_OK;
}

int bind_rows_next(sqlite3_vtab_cursor* cur) {
  ++reinterpret_cast<BindRowsCursor*>(cur)->row;
  return SQLITE_OK;
}

int bind_rows_eof(sqlite3_vtab_cursor* cur) {
  const std::int64_t row = reinterpret_cast<BindRowsCursor*>(cur)->row;
  // The sign is tested before the cast, since -1 as an unsigned number would be a huge row index.
  return row < 0 || static_cast<std::uint64_t>(row) >= bind_rows_cursor_source(cur).row_count() ? 1 : 0;
}

int bind_rows_column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
  if (bind_rows_eof(cur)) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  auto value = bind_rows_value_at(bind_rows_cursor_source(cur), static_cast<std::uint64_t>(reinterpret_cast<BindRowsCursor*>(cur)->row),
                                  static_cast<std::uint64_t>(col));
  if (!value) {
    const auto* table = reinterpret_cast<const BindRowsTable*>(cur->pVtab);
    const RowSource& source = *table->source;
    if (!std::holds_alternative<ArrowRows>(source.form)) {
      // The error set on the context fails the statement, even though the callback itself returns
      // SQLITE_OK.
      sqlite3_result_error(ctx, value.error().data(), static_cast<int>(value.error().size()));
      return SQLITE_OK;
    }
    // A value of the host's Arrow data that cannot be read is the host's
    // error: the message names the input, and the code marks it as the
    // engine's own refusal, passed on as it stands (as value functions do).
    const std::string message =
        msg::arrow_input_unreadable(table->name, source.columns()[static_cast<std::size_t>(col)], value.error());
    sqlite3_result_error(ctx, message.data(), static_cast<int>(message.size()));
    // Must follow sqlite3_result_error, which sets the code to SQLITE_ERROR; the message text set
    // there is kept.
    sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_FUNCTION);
    return SQLITE_OK;
  }
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          sqlite3_result_null(ctx);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          sqlite3_result_int64(ctx, v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) {
            // SQLite would read a NaN REAL as NULL: the run-time NaN keeps it a
            // NaN, which a read returns and a write refuses like an infinity.
            static constexpr std::uint8_t kNan[] = {types::kNanBlobTag};
            // SQLITE_STATIC lets SQLite use the byte without copying it, which is valid because
            // the array has static storage.
            sqlite3_result_blob(ctx, kNan, 1, SQLITE_STATIC);
          } else {
            sqlite3_result_double(ctx, v);
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because value is
          // destroyed when this function returns. The blob case below copies for the same reason.
          sqlite3_result_text64(ctx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          sqlite3_result_blob64(ctx, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      *value);
  return SQLITE_OK;
}

int bind_rows_rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
  *out = reinterpret_cast<BindRowsCursor*>(cur)->row + 1;
  return SQLITE_OK;
}

// With xCreate and xConnect the same function, SQLite also accepts the module name itself as a
// table. Such a use has no arguments and so no ptr=, and bind_rows_connect refuses it. The null
// xUpdate makes the tables read-only.
const sqlite3_module kBindRowsModule = {
    /* iVersion */ 2,
    /* xCreate */ bind_rows_connect,
    /* xConnect */ bind_rows_connect,
    /* xBestIndex */ bind_rows_best_index,
    /* xDisconnect */ bind_rows_disconnect,
    /* xDestroy */ bind_rows_disconnect,
    /* xOpen */ bind_rows_open,
    /* xClose */ bind_rows_close,
    /* xFilter */ bind_rows_filter,
    /* xNext */ bind_rows_next,
    /* xEof */ bind_rows_eof,
    /* xColumn */ bind_rows_column,
    /* xRowid */ bind_rows_rowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
    /* xIntegrity */ nullptr,
};

// Returns the connection's live registry, or creates one and registers both modules with it. Later
// calls on the same connection get the same registry, so their keys do not collide.
Result<std::shared_ptr<BindRowsRegistry>, StorageError> bind_rows_registry_of(const Connection& conn) {
  sqlite3* db = conn.get();
  BindRowsRegistries& all = bind_rows_registries();
  {
    std::lock_guard lock(all.mutex);
    if (auto it = all.by_connection.find(db); it != all.by_connection.end()) {
      if (auto registry = it->second.lock()) return registry;
    }
  }
  auto registry = std::make_shared<BindRowsRegistry>();
  // Without the lock: SQLite destroys the client data itself when the call
  // fails, and the destructor takes the lock.
  for (const bool arrow : {false, true}) {
    // Each module gets its own client data, because SQLite destroys it once per module; only the
    // registry inside is shared.
    auto* data = new BindRowsClientData{db, registry, arrow};
    if (int rc = sqlite3_create_module_v2(db, arrow ? "nuxo_bind_arrow" : "nuxo_bind_rows", &kBindRowsModule, data,
                                          destroy_bind_rows_client_data);
        rc != SQLITE_OK) {
      return Err(StorageError::sqlite(rc, rc, sqlite3_errmsg(db)));
    }
  }
  std::lock_guard lock(all.mutex);
  // Recorded only after both modules are registered. A failed call leaves no entry for its
  // registry, so the next call tries again.
  all.by_connection[db] = registry;
  return registry;
}

}  // namespace

void estimate_bind_rows_scan(const RowSource& source, sqlite3_index_info& info) {
  const std::uint64_t n = source.row_count();
  // An empty source is estimated as one row. The cost is one unit per row plus one: 1000 rows cost
  // 1001, an empty source 1.
  info.estimatedRows = n == 0 ? 1 : static_cast<sqlite3_int64>(n);
  info.estimatedCost = static_cast<double>(n) + 1.0;
}

RegisteredRowSource::RegisteredRowSource(std::weak_ptr<BindRowsRegistry> registry, std::uint64_t key)
    : registry_(std::move(registry)), key_(key) {}

RegisteredRowSource::~RegisteredRowSource() {
  // The weak pointer lets the handle outlive the connection: once the registry is gone there is
  // nothing left to remove.
  if (auto registry = registry_.lock()) registry->remove(key_);
}

Status<StorageError> ensure_bind_rows_module(const Connection& conn) {
  auto registry = bind_rows_registry_of(conn);
  if (!registry) return Err(std::move(registry).error());
  return {};
}

Result<std::shared_ptr<RegisteredRowSource>, StorageError> register_row_source(
    const Connection& conn, std::shared_ptr<const RowSource> source) {
  auto registry = bind_rows_registry_of(conn);
  if (!registry) return Err(std::move(registry).error());
  const std::uint64_t key = (*registry)->add(std::move(source));
  // The handle holds the registry weakly and takes over the key; destroying the last copy of the
  // shared pointer removes the source from the registry.
  return std::make_shared<RegisteredRowSource>(*registry, key);
}

std::string create_bind_rows_sql(std::string_view table, const std::vector<std::string>& columns,
                                 std::uint64_t key, std::string_view module) {
  std::string cols;
  for (const auto& c : columns) {
    if (!cols.empty()) cols += ", ";
    // Quoting keeps commas, parentheses and a leading ptr= inside a name from being read as
    // syntax; bind_rows_column_name undoes it on the other side.
    cols += sql_quote_ident(c);
  }
  // A 64-bit key has at most 16 hexadecimal digits, so the conversion cannot run out of room.
  // std::to_chars writes no terminating zero, hence the use of end below. Key 31 is written as
  // ptr=0x1f, which parse_bind_rows_key reads back as 31.
  char hex[17];
  auto [end, ec] = std::to_chars(hex, hex + sizeof hex, key, 16);
  (void)ec;
  return "CREATE VIRTUAL TABLE temp." + sql_quote_ident(table) + "\n           USING " + std::string(module) + "(" + cols +
         ", ptr=0x" + std::string(hex, end) + ");";
}

}  // namespace nuxo::core
