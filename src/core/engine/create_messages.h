#pragma once
// Run-time refusals of CREATE, in Cypher terms.

#include <string_view>

namespace nuxo::core::msg {

// A relationship whose start or end is null, a deleted node or no node at all.
inline constexpr std::string_view kCreateMissingEndpoint =
    "Failed to create relationship: its start or end node is null or does not exist";

}  // namespace nuxo::core::msg
