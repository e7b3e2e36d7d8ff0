#pragma once
// The op that fills a binds table from one SELECT, described (BindsFill) for
// a statement that only reads and may compute the table in place of storing
// it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/binds_table.h"

namespace nuxo::core {

// Exec of "<head>INSERT INTO <table>(<row number, columns>)\n<select>\n;\n".
// The fill is described only when `describe`, the SELECT binds no values
// (`blobs` empty) and no column's declared type converts what it stores:
// ids (INTEGER) and values without affinity.
Op binds_fill_exec(std::string_view head, std::string_view table, std::span<const BindColumn> columns,
                   std::string select, BindsFill::Order order, std::string_view source = {},
                   std::vector<BoundBlob> blobs = {}, bool describe = true);

// The order columns of a fill and the SELECTs a fold may take in its place
// (BindsFill).
struct BindsFillKeys {
  std::string order_columns;
  std::string numbered_sql;
  std::string unnumbered_sql;
  std::string seed;
};
// Sets them on the fill `op` describes; an op that describes none stays as
// it is.
void describe_fill_keys(Op& op, BindsFillKeys keys);

// The fill the last of `ops` describes; null when it describes none.
const BindsFill* last_binds_fill(std::span<const Op> ops);

}  // namespace nuxo::core
