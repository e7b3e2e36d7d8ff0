#pragma once
// Counts summed per value, grouped in a hash table instead of SQLite's
// sorter. The aggregate nuxo_cypher_group_counts(value, count) puts values
// in one group exactly where GROUP BY nuxo_cypher_group_key(value) does
// (1 and 1.0 together, NULL a group of its own, lists by their key form),
// keeps the first value fed for each group and sums its counts; it answers a
// BLOB of the groups in the order that GROUP BY gives them, or NULL without
// rows. The table-valued function nuxo_cypher_groups(groups) reads that BLOB
// back as rows with the columns value and count.

#include <string>

#include <sqlite3.h>

#include "core/backends/default/value/function_frame.h"
#include "types/result.h"

namespace nuxo::core {

inline constexpr const char* kGroupRowsTable = "nuxo_cypher_groups";

// (value, count): the groups as above. A count is an integer.
extern const AggregateBody kGroupCountsAggregate;

// Registers nuxo_cypher_groups on `db`; SQLite's message when it refuses.
[[nodiscard]] Status<std::string> register_group_rows_table(sqlite3* db);

}  // namespace nuxo::core
