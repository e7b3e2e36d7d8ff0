#pragma once
// Generated names of read SQL and the small tests that keep them out of what
// a user sees: hidden output items, the visible columns of a read's final
// SELECT, and the collision-free aliases of the property rows a read joins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/return_item.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Prefixes of output items that a read computes but never returns: hidden
// ORDER BY keys and aggregates read by a later expression.
inline constexpr std::string_view kHiddenSortPrefix = "__ob_";
inline constexpr std::string_view kHiddenAggPrefix = "__agg_";
// The CTE of the rows that passed the row limit of a top-k read.
inline constexpr std::string_view kLimitedRowsCte = "__limited";

bool is_visible_item_alias(std::string_view alias);

// The visible column of an item in a final SELECT over "__proj": the quoted
// alias, or for a post-aggregation scalar its expression AS the alias; none
// for a hidden item.
[[nodiscard]] Result<std::optional<std::string>, QueryError> select_list_entry(const ReturnItem& item);
// The same over "__limited", where nodes and relationships are still bare
// ids: their objects are built here, only for the rows that passed the limit.
[[nodiscard]] Result<std::optional<std::string>, QueryError> limited_select_list_entry(const ReturnItem& item);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes);

// "{prefix}{sanitised name}_{hash}": every character of `name` that is not
// an ASCII letter or digit becomes one "_", a leading digit or an empty
// result gets a "_" in front, and the hash (lower-case hex) is SipHash-1-3 of
// the unsanitised name followed by the byte 0xFF, so names that sanitise
// alike ("a.name", "a_name") still get different aliases.
std::string gf_alias(std::string_view prefix, std::string_view name);

}  // namespace nuxo::core
