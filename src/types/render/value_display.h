#pragma once
// Display text of values: the Cypher string form. As the JSON text, except
// that a top-level float is written without an added fraction ("3"), a
// string, temporal text or byte-string text stands unquoted, and null is
// "null". Lists and vectors show their JSON text, so their elements follow
// the JSON rules.

#include <string>

#include "types/property_value.h"
#include "types/render/render_error.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::types {

// Fails as render_property_value_json does.
[[nodiscard]] Result<std::string, RenderError> render_property_value_display(const PropertyValue& value);
[[nodiscard]] Result<std::string, RenderError> render_property_ref_display(const PropertyValueRef& value);

// TEXT is its own display text and is not checked; run-time JSON BLOBs give
// their text as it is.
[[nodiscard]] Result<std::string, RenderError> render_stored_value_display(const SqlValueRef& value);

}  // namespace nuxo::types
