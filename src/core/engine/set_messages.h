#pragma once
// Run-time refusals of SET, in Cypher terms.

#include <string>
#include <string_view>

#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

// SET v = <value> or SET v += <value> where the value is no map.
inline std::string set_properties_from_non_map(std::string_view type, std::string_view var) {
  return "TypeError: Type mismatch: expected Map but was " + std::string(type) + " when setting the properties of " +
         ql::visible_text(var);
}

}  // namespace nuxo::core::msg
