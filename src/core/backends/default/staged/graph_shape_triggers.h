#pragma once
// The per-row graph-shape triggers: temporary triggers on the storage tables
// that record every row change of a write step in the delta tables. Steps
// whose changes are too varied to count set-wise (map and copy writes, label
// moves) run between the install and the removal script.

#include <string>

namespace nuxo::core {

// Drops and creates the eleven triggers (node, node_property, edge,
// edge_property inserts, deletes and updates, and label-group moves).
std::string graph_shape_triggers_install_sql();

// Drops the eleven triggers.
std::string graph_shape_triggers_drop_sql();

}  // namespace nuxo::core
