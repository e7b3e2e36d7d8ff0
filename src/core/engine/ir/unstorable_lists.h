#pragma once
// Lists that no property can hold because of an element (a map, a temporal
// value, a node or relationship), found while compiling so that a write
// through a variable is refused as the same list written literally is.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

// Scalar variables known to hold such a list: name -> what the element is
// ("a map", "a date": types/codec/storage_refusals.h).
using UnstorableLists = std::map<std::string, std::string_view, std::less<>>;

// What the element is when `expr` is such a list, its element at any depth of
// nested lists; `known` gives the variables already known to hold one.
std::optional<std::string_view> unstorable_list_refusal(const IRExprT& expr, const UnstorableLists& known);

// What the element is when some element of the list `expr` (an UNWIND source)
// is such a list.
std::optional<std::string_view> unstorable_element_refusal(const IRExprIdT& expr);

}  // namespace nuxo::core
