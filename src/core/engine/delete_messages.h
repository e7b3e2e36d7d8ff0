#pragma once
// Fixed message texts of DELETE and DETACH DELETE.

#include <string>
#include <string_view>

#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

inline constexpr std::string_view kDeleteExpectsEntity =
    "DELETE/DETACH DELETE expects a node, relationship, or path-valued expression";

inline std::string delete_ambiguous_node_edge(std::string_view name) {
  return "DELETE variable '" + ql::visible_text(name) + "' is ambiguous (node vs edge)";
}
inline std::string delete_ambiguous_path(std::string_view name) {
  return "DELETE variable '" + ql::visible_text(name) + "' is ambiguous (node/edge vs path)";
}
inline std::string delete_unknown_variable(std::string_view name) {
  return "DELETE unknown variable '" + ql::visible_text(name) +
         "' (not a node, edge, path, or carried value alias in scope)";
}

// A relationship list is never deleted as one entity nor dropped silently.
inline std::string delete_varlen_unsupported(std::string_view name) {
  return "not supported in a write clause: DELETE of variable-length relationship variable '" + ql::visible_text(name) +
         "'";
}

// A DELETE target whose value is none of a node, relationship, path or list
// of them; `place` is the clause as written ("DELETE s").
inline std::string delete_type_mismatch(std::string_view type, bool in_list, std::string_view place) {
  return "TypeError: Type mismatch: expected Node, Relationship, Path or a List of them but was " + std::string(type) +
         (in_list ? " in a List" : "") + " for " + std::string(place);
}
inline std::string delete_connected_node(std::string_view id) {
  return "Cannot delete node " + std::string(id) + ", because it still has relationships; use DETACH DELETE";
}
// A read of the properties or labels of an entity deleted before in the
// statement; `kind` is "node" or "relationship".
inline std::string deleted_entity_access(std::string_view kind, std::string_view name) {
  return "EntityNotFound: DeletedEntityAccess: the " + std::string(kind) + " " + ql::visible_text(name) +
         " was deleted earlier in the statement; its properties and labels cannot be read";
}

}  // namespace nuxo::core::msg
