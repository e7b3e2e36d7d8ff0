/*
 * Builds the texts that MERGE refusals show. Fixed texts are constants; the others are assembled
 * by inline functions, which pass variable and key names through ql::visible_text before quoting
 * them. The functions only return strings, so raising the error is left to the caller.
 */
#pragma once
// Fixed message texts of MERGE clauses.

#include <string>
#include <string_view>

#include "core/engine/engine_messages.h"
#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

inline constexpr std::string_view kMergeLinearChains = "MERGE multi-hop supports only linear chains of nodes and relationships";
inline constexpr std::string_view kMergeChainShape = "MERGE multi-hop supports only node-rel-node-rel-...-node chains";
inline constexpr std::string_view kMergeChainDirection =
    "MERGE multi-hop supports only single-hop right-directed relationships";
inline constexpr std::string_view kUnsupportedSetItem = "Unsupported item in SET clause";

// The name is quoted after the conversion, so the surrounding quotes are not part of what
// visible_text sees.
inline std::string merge_unknown_set_variable(std::string_view name) {
  return "unknown variable '" + ql::visible_text(name) + "' in ON CREATE / ON MATCH";
}
inline std::string merge_set_outside_pattern(std::string_view name) {
  return "ON CREATE / ON MATCH SET on '" + ql::visible_text(name) + "' outside the MERGE pattern is not supported";
}
// An unnamed end, named by the engine ("__merge_..."), shows as "()".
inline std::string merge_endpoint_unbound(std::string_view name) {
  // Tested on the raw name, before visible_text could change its prefix.
  const std::string endpoint = name.starts_with("__merge_") ? "()" : "'" + ql::visible_text(name) + "'";
  return "MERGE relationship endpoint " + endpoint + " must be bound before the MERGE or carry labels or properties";
}
inline std::string merge_node_holds_value(std::string_view name) {
  return "MERGE node '" + ql::visible_text(name) + "' is a variable that holds a value; bind its node with MATCH first";
}
// `owner` is inserted as given, without quotes or visible_text, so the caller passes it ready for
// display; only the key is converted.
inline std::string merge_duplicate_key(std::string_view owner, std::string_view key) {
  return "not supported in a write clause: MERGE " + std::string(owner) + " has duplicate match key '" +
         ql::visible_text(key) + "'";
}

// `entity` is "node" or "relationship".
inline std::string merge_null_key(std::string_view entity, std::string_view key) {
  return "Cannot merge " + std::string(entity) + " using null property value for '" + ql::visible_text(key) + "'";
}

}  // namespace nuxo::core::msg
