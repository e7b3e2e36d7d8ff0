#pragma once
// The scalars of a staged block (carried WITH aliases, UNWIND variables) as
// its MATCH and OPTIONAL MATCH lowerings read them. Those lowerings resolve
// names against an opaque outer scope; the block hands them each scalar name
// (first occurrence) with a negative placeholder, -1 for the first, -2 for
// the next, which no slot can be mistaken for. Once the read part is
// lowered, its filters' scalar references go from placeholder to slot.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

NameMap scalar_placeholders(const std::vector<std::string>& scalar_vars);

// `filter` with every scalar reference that holds a placeholder of
// `placeholders` reading the name's slot in `scalar_slots` instead.
void rewrite_filter_scalar_refs(IRFilterIdT& filter, const NameMap& placeholders, const NameMap& scalar_slots);

// `filter` with every path id that `paths` maps (path functions and run-time
// path references) reading the mapped id instead.
void rewrite_filter_path_refs(IRFilterIdT& filter, const std::unordered_map<VarSlot, VarSlot>& paths);

}  // namespace nuxo::core
