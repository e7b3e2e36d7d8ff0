/*
 * Puts host data behind a temporary virtual table and records what keeps that data registered. The
 * public functions choose a connection and a backing list, from the handle or from the
 * transaction, and hand both to a cell or an Arrow helper. The helper builds a RowSource, and
 * bind_row_source registers it, drops the old object, creates the table and appends the backing,
 * in that order. The CREATE statement needs the key that registration yields, and the list changes
 * only after the table exists.
 */
#include "core/bound/bound_tables.h"

#include <memory>

#include "core/backends/default/sql/sql_text.h"
#include "core/bound/bind_rows_module.h"
#include "core/bound/bound_messages.h"
#include "core/database/database.h"
#include "core/errors.h"
#include "core/database/transaction.h"

namespace nuxo::core {

Status<StorageError> drop_existing_temp_object(const Connection& conn, std::string_view name) {
  // Names are collected first and dropped after the inner scope has ended the query, so the schema
  // table is not changed while it is being read.
  std::string drops;
  {
    // GLOB takes the underscores literally; under LIKE each would match any character, and
    // '__pad_%' would also catch a view named "mypad_x".
    auto views = conn.prepare("SELECT name FROM sqlite_temp_master WHERE type = 'view' AND name GLOB '__pad_*'");
    if (!views) return Err(std::move(views).error());
    while (true) {
      auto row = views->step();
      if (!row) return Err(std::move(row).error());
      if (!*row) break;
      drops += "DROP VIEW IF EXISTS temp." + sql_quote_ident(views->column_text(0)) + ";";
    }
  }
  if (!drops.empty()) {
    if (auto r = conn.exec(drops); !r) return r;
  }
  auto lookup =
      conn.prepare("SELECT type FROM sqlite_temp_master WHERE name = ?1 AND type IN ('table','view') LIMIT 1");
  if (!lookup) return Err(std::move(lookup).error());
  if (auto r = lookup->bind_text(1, name); !r) return r;
  auto row = lookup->step();
  if (!row) return Err(std::move(row).error());
  // No row is success: there is nothing to replace, or `name` was itself a "__pad_" view dropped
  // above.
  if (!*row) return {};
  // The type is copied out because the column text belongs to the statement and does not outlive
  // the reset. The reset ends the read, since SQLite refuses to drop a table while another query
  // on the connection is still open.
  const std::string kind(lookup->column_text(0));
  lookup->reset();
  return conn.exec((kind == "view" ? "DROP VIEW temp." : "DROP TABLE temp.") + sql_quote_ident(name) + ";");
}

// Tells by the stored SQL text: a row found means true. An ordinary temporary table, stored as
// "CREATE TABLE ...", gives false, as does a view or an unused name.
Result<bool, StorageError> host_rows_bound(const Connection& conn, std::string_view name) {
  auto stmt = conn.prepare(
      "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1 AND sql LIKE 'CREATE VIRTUAL TABLE %'");
  if (!stmt) return Err(std::move(stmt).error());
  if (auto r = stmt->bind_text(1, name); !r) return Err(std::move(r).error());
  return stmt->step();
}

Status<StorageError> bind_row_source(const Connection& conn, std::vector<BindBacking>& backings,
                                     std::string_view name, RowSource source) {
  auto shared = std::make_shared<const RowSource>(std::move(source));
  // This reference points into `shared`, which is therefore copied, not moved, into the
  // registration below.
  const std::vector<std::string>& columns = shared->columns();
  // SQL text ends at a NUL: such a name cannot name a column.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].find('\0') != std::string::npos) return Err(StorageError::engine(msg::bound_column_name_nul(i)));
  }
  // A failure after this point releases the registration on return, and its destructor unregisters
  // the source.
  auto registered = register_row_source(conn, shared);
  if (!registered) return Err(std::move(registered).error());
  if (auto r = drop_existing_temp_object(conn, name); !r) return r;
  const bool arrow = std::holds_alternative<ArrowRows>(shared->form);
  if (auto r = conn.exec(create_bind_rows_sql(name, columns, (*registered)->key(), arrow ? "nuxo_bind_arrow" : "nuxo_bind_rows"));
      !r) {
    return r;
  }
  // Inside a transaction a rollback can bring back the table this one
  // replaced: its backing stays registered until the list is let go.
  if (!conn.in_transaction()) {
    // Runs after the old table is dropped, so no table loses its data here, and before the push,
    // which would otherwise add an entry that this same name test removes.
    std::erase_if(backings, [&](const BindBacking& b) { return b.table_name == name; });
  }
  // The list stores a shared_ptr<const void>, but the pointer keeps its original deleter, so
  // dropping the entry still runs ~RegisteredRowSource.
  backings.push_back(BindBacking{std::string(name), std::move(*registered)});
  return {};
}

namespace {

// `caller` only prefixes the message for a grid without columns; a grid with columns but no rows
// is accepted.
Status<std::string> bind_cells_on_connection(const Connection& conn, std::vector<BindBacking>& backings, std::string_view name,
                                  CellRows cells, std::string_view caller) {
  if (cells.columns.empty()) return Err(std::string(caller) + ": no columns");
  if (auto r = bind_row_source(conn, backings, name, RowSource{std::move(cells)}); !r) {
    return Err(storage_error_to_text(r.error()));
  }
  return {};
}

Status<std::string> bind_arrow_on_connection(const Connection& conn, std::vector<BindBacking>& backings, std::string_view name,
                                             std::vector<std::string> names, std::vector<std::vector<ArrowArrayView>> chunks,
                                             ArrowColumnsForm form) {
  // Shape errors come back from arrow_rows as finished text, while bind_row_source reports a
  // StorageError that has to be converted.
  auto rows = arrow_rows(std::move(names), std::move(chunks), form);
  if (!rows) return Err(std::move(rows).error());
  if (auto r = bind_row_source(conn, backings, name, RowSource{std::move(*rows)}); !r) {
    return Err(storage_error_to_text(r.error()));
  }
  return {};
}

}  // namespace

Status<std::string> bind_cells_vtab_owned(Database& db, std::string_view name, CellRows cells) {
  return bind_cells_on_connection(db.connection(), db.bind_backings(), name, std::move(cells), "bind_cells_vtab_owned");
}

Status<std::string> bind_cells_tx_vtab_owned(Transaction& tx, std::string_view name, CellRows cells) {
  // The table goes on the database's own connection, but its backing goes into the transaction's
  // list, so the two entry points differ in how long the data is held.
  return bind_cells_on_connection(tx.database().connection(), tx.bind_backings(), name, std::move(cells),
                       "bind_cells_tx_vtab_owned");
}

}  // namespace nuxo::core

namespace nuxo::core {

Status<std::string> bind_arrow_vtab_owned(Database& db, std::string_view name, std::vector<std::string> names,
                                          std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form) {
  return bind_arrow_on_connection(db.connection(), db.bind_backings(), name, std::move(names), std::move(chunks), form);
}

Status<std::string> bind_arrow_tx_vtab_owned(Transaction& tx, std::string_view name, std::vector<std::string> names,
                                             std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form) {
  return bind_arrow_on_connection(tx.database().connection(), tx.bind_backings(), name, std::move(names),
                                  std::move(chunks), form);
}

}  // namespace nuxo::core
