#pragma once
// Host data bound as temporary tables, on the handle or in a transaction:
// the bound table replaces any temporary table or view of its name and
// reads its rows through the nuxo_bind_rows (or nuxo_bind_arrow) module.

#include <string>
#include <string_view>
#include <vector>

#include "core/bound/row_source.h"
#include "core/database/bind_backing.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class Transaction;

// Drops every temporary "__pad_" view, then the temporary table or view
// named `name`, if any.
Status<StorageError> drop_existing_temp_object(const Connection& conn, std::string_view name);

// Whether `name` is rows the host bound (nuxo_bind_*, on the handle or in a
// transaction): a temporary virtual table, which only binding makes.
Result<bool, StorageError> host_rows_bound(const Connection& conn, std::string_view name);

// Binds `source` as temp.<name> on `conn` and appends its backing to
// `backings`. Earlier backings of that name are let go, except inside a
// transaction, whose rollback can bring their tables back. On failure nothing
// is bound and the list is unchanged.
Status<StorageError> bind_row_source(const Connection& conn, std::vector<BindBacking>& backings,
                                     std::string_view name, RowSource source);

// A cell grid bound on the handle (kept until it closes or the name is bound
// again) or in a transaction (dropped when it ends).
Status<std::string> bind_cells_vtab_owned(Database& db, std::string_view name, CellRows cells);
Status<std::string> bind_cells_tx_vtab_owned(Transaction& tx, std::string_view name, CellRows cells);

// Arrow columns, each a list of chunks (one for a single array), bound the
// same two ways; read through the nuxo_bind_arrow module. Fails when the
// columns are missing or of different lengths, in the terms of `form`.
Status<std::string> bind_arrow_vtab_owned(Database& db, std::string_view name, std::vector<std::string> names,
                                          std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form);
Status<std::string> bind_arrow_tx_vtab_owned(Transaction& tx, std::string_view name, std::vector<std::string> names,
                                             std::vector<std::vector<ArrowArrayView>> chunks, ArrowColumnsForm form);

}  // namespace nuxo::core
