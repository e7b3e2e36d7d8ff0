#pragma once
// Shape questions the read emitters ask of a filter tree before they choose
// where the filter goes. Both walks are iterative: filter trees are as deep
// as the query that wrote them.

#include "core/engine/ir/filter.h"

namespace nuxo::core {

// Whether an Or node is reachable from the root through And and Not nodes.
template <class V>
bool filter_contains_or(const IRFilter<V>& filter);

// Whether a Not node is reachable from the root through And and Or nodes.
template <class V>
bool filter_contains_not(const IRFilter<V>& filter);

}  // namespace nuxo::core
