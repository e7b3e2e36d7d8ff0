#pragma once
// The inline property map of one pattern element, (n {name: 'x'}) or
// -[r {since: 2020}]->, as a filter over the element's slot: one equality
// per entry, in written order. A value v.k that reads another variable's
// property is left open as RowField{v, k} until every slot of the pattern
// exists; complete_inline_prop_refs then settles it.

#include <optional>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

// None for an empty map, the comparison itself for one entry, And of them
// otherwise.
Result<std::optional<IRFilterIdT>, QueryError> pattern_props_to_filter(
    VarSlot slot, VarKind kind, const std::vector<ql::analyzer::MapEntry>& properties);

// Settles each open reference of `filter` (a slot filter built by
// pattern_props_to_filter) in place: an outer variable stays a row field, a
// node or single-hop relationship variable of the pattern becomes a property
// of its slot. Any other name is refused.
Status<QueryError> complete_inline_prop_refs(IRFilterIdT& filter, const NameMap& outer, const NameMap& nodes,
                                             const NameMap& rels);

}  // namespace nuxo::core
