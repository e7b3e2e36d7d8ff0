#pragma once
// The literal UNWIND lists of a block that MATCHes, stored before its rows
// are read, each in a table keyed by the element position. Led by such
// tables, the loops give the positions once each and in order, and SQLite
// numbers the rows as the loops give them (the nodes of one label group then
// follow in id order) instead of sorting every row first.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/stage3_analysis.h"

namespace nuxo::core {

struct StoredUnwindLists {
  std::map<std::string, std::string> tables;  // UNWIND alias -> its table
};

// The tables of the block's lists: only when every UNWIND of the block is a
// literal list written in the SQL text and no seed rows come before them.
std::optional<StoredUnwindLists> stored_unwind_lists(const Stage3Context& context, const Stage3Analysis& analysis);

// Appends the op that fills the tables.
void push_stored_unwind_lists(const StoredUnwindLists& lists, const Stage3Analysis& analysis, std::vector<Op>& ops);

}  // namespace nuxo::core
