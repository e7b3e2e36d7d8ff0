#pragma once
// The binding stage (Stage3) of a staged query block: analyses the block's
// segment and emits the ops that create and fill its binds table. A block
// that continues an earlier one and binds nothing new keeps the earlier
// table and emits nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/sql/name_tables.h"
#include "core/backends/default/staged/stage3_analysis.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

struct Stage3Output {
  std::vector<Op> ops;
  std::string binds_table;
  Stage3Schema schema;
  bool key_ordered = false;  // as IncomingBinds::key_ordered
  std::vector<std::string> order_columns;  // as IncomingBinds::order_columns
  std::uint64_t counter = 0;  // the statement's name counter, past every name drawn
};

[[nodiscard]] Result<Stage3Output, QueryError> run_stage3(const Stage3Context& context, const HybridSegment& segment,
                                                          std::uint64_t counter);

// Whether `word` occurs in `text` with no identifier character (a-z, A-Z,
// 0-9, _) right before or after it.
bool contains_sql_word(std::string_view text, std::string_view word);

// Fails when SQL outside comments, string literals and quoted identifiers
// names one of the dictionary tables key_dict, edge_type or label_type.
[[nodiscard]] Status<QueryError> dict_table_guard(std::string_view sql);
// The guard over the SQL of every Exec, InsertSelect and YieldSelect op;
// callbacks are not inspected.
[[nodiscard]] Status<QueryError> dict_table_guard(const std::vector<Op>& ops);

// Prepends the refresh of every dictionary copy (name_tables.h) that some
// SQL of `ops` reads: an Exec that creates and empties the copy, then the
// callback that fills it. The copy is thus present and current wherever it
// is read.
void refresh_read_dictionary_copies(std::vector<Op>& ops);

}  // namespace nuxo::core
