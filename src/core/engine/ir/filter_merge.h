#pragma once
// Combining filters and normalising them. The merges keep And and Or lists
// flat: a side that already has the combining kind contributes its children,
// moved, in order; a side of the other kind stays one child. `to_dnf`
// rewrites a tree of comparisons under And and Or into a list of
// conjunctions, bounded by kMaxDnfBranches.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

IRFilterT merge_and_filter(std::optional<IRFilterT> left, IRFilterT right);
IRFilterT merge_or_filter(std::optional<IRFilterT> left, IRFilterT right);
IRFilterIdT merge_and_global_filter(std::optional<IRFilterIdT> left, IRFilterIdT right);

// Filters that each concern one variable, keyed by its name; iteration
// follows the name order.
using VarFilterGroups = std::map<std::string, IRFilterT, std::less<>>;

// Whether `filter` holds only comparisons under And and Or (empty lists
// included): no Not and no existential part at any depth.
template <class V>
bool is_dnf_eligible(const IRFilter<V>& filter);

// A conjunction of Pred filters; the empty one holds for every row.
using DnfConjunction = std::vector<IRFilterIdT>;
// No conjunction is false; one empty conjunction is true.
using Dnf = std::vector<DnfConjunction>;

// Beyond this many conjunctions the normal form is refused: an And of n
// two-way Ors has 2^n of them.
inline constexpr std::size_t kMaxDnfBranches = 4096;

// REQUIRES for a result: is_dnf_eligible(filter); a Not or an existential
// part is an internal error naming the caller's mistake. A normal form of
// more than kMaxDnfBranches conjunctions fails with msg::dnf_too_large,
// before it is built.
Result<Dnf, QueryError> to_dnf(const IRFilterIdT& filter);

// A normal form repeats comparisons of the filter (an And of n two-way Ors
// has n * 2^n): past twice the filter's own plus this many, a filter is
// tested as written rather than term by term.
inline constexpr std::size_t kMaxDnfGrowth = 16;

// Whether the normal form of `filter` stays within kMaxDnfGrowth, found
// without building it. REQUIRES: is_dnf_eligible(filter).
bool dnf_in_proportion(const IRFilterIdT& filter);

}  // namespace nuxo::core
