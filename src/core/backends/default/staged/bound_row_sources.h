#pragma once
// Host row sources read by a staged block through UNWIND BIND('<name>'):
// each is checked when the statement runs and read through the temporary
// view "__pad_<name>" (the row's identity as `__rowid`, then the source's
// columns); a row reaches the binds table as a map of its columns.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/errors.h"
#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

// The FROM item of one bound UNWIND (aliased `u`), its row order and the
// row's value.
struct BoundRowSql {
  std::string join;
  std::string ordinal;
  std::string value;
};
BoundRowSql bound_row_sql(std::string_view source, const std::vector<std::string>& columns, std::string_view u);

// For each bound source of the block, in name order: the check that it can be
// read, then its view (when its columns were found at planning).
void emit_bound_source_views(const Stage3Context& context, const Stage3Analysis& analysis, std::vector<Op>& ops);

// The columns of the table or view `source` (temporary first), or none when
// there is no such object.
Result<std::optional<std::vector<std::string>>, StorageError> bound_source_columns(const Connection& conn,
                                                                                   std::string_view source);

}  // namespace nuxo::core
