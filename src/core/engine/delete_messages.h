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

}  // namespace nuxo::core::msg
