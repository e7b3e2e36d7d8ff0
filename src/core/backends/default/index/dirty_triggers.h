#pragma once
// The per-statement temporary triggers that note which nodes and
// relationships a write statement touches, for the full-text ("fts") or
// vector side, and the copy of those notes into the persistent queue.

#include <string>
#include <string_view>

namespace nuxo::core {

enum class DirtySide { Fulltext, Vector };

// Drops leftovers, then creates the two note tables and the twelve triggers.
std::string install_dirty_triggers_sql(DirtySide side);
// Copies the notes into the side's queue, then drops triggers and tables.
std::string copy_dirty_marks_sql(DirtySide side);
// Drops the side's triggers and note tables.
std::string drop_dirty_triggers_sql(DirtySide side);

}  // namespace nuxo::core
