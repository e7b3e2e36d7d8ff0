#pragma once
// The temporary triggers that note which nodes and relationships a write
// statement touches, for the full-text ("fts") or vector side, and the copy
// of those notes into the persistent queue at the end of each statement.
// The triggers stay on the connection between statements; a marker row
// names the SQL that installed them, so that only a change of the watches
// installs them again.
//
// A trigger notes an entity only where a change can reach an index: a
// property the index reads, on an entity whose labels (or type) it covers,
// a label change or deletion of such an entity holding such a property.
// Vector notes name their index, so that each index drains only its own
// entities; full-text notes serve every index of the kind (its queue has no
// index column). Only text values count for the full-text side.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

enum class DirtySide { Fulltext, Vector };

// What one index reads: its entities (kind, labels or types; none for all)
// and their properties ("*" for all).
struct DirtyWatch {
  std::string index_name;
  EntityKind kind = EntityKind::Node;
  std::vector<std::string> labels;
  std::vector<std::string> properties;
};

// Drops leftovers, then creates the two note tables and the triggers of
// the entity kinds that `watches` cover.
std::string install_dirty_triggers_sql(DirtySide side, const std::vector<DirtyWatch>& watches);
// Copies the notes into the side's queue (vector notes also into the
// unchecked table), then empties the note tables.
std::string copy_dirty_marks_sql(DirtySide side);
// Drops the side's triggers and note tables.
std::string drop_dirty_triggers_sql(DirtySide side);

// The marker of the installed triggers (side, install_sql): a temporary
// table, so a rollback takes its row back with the triggers it names.
inline constexpr std::string_view kDirtyTriggerMarker = "__nuxo_dirty_installed";
std::string create_dirty_trigger_marker_sql();
// One row, 1 when the connection holds the side's note tables.
std::string dirty_note_tables_present_sql(DirtySide side);

// The vector notes (index_name, entity_id) copied since the connection's
// last vector synchronisation: the entities whose stored vectors it has
// still to check. A temporary table, so a rollback takes its rows back too.
inline constexpr std::string_view kVectorUncheckedTable = "__nuxo_vector_unchecked";
std::string create_vector_unchecked_table_sql();

}  // namespace nuxo::core
