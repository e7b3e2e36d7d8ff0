#pragma once
// The node value BLOB built from its parts in one call, for answers that
// read many nodes.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// (id, labels JSON array text, properties JSON object text): the node value
// BLOB, the node tag then `{"elementId":"id","identity":id,"labels":..,
// "properties":..}`, the parts as they are. NULL when an argument is NULL or
// the id is not an integer.
FunctionResult node_value_blob(SqlArgs args, int param);

// (id, labels JSON array text, key, value, key, value, ...): the same BLOB
// with the properties object built from the pairs in their order, each key
// a JSON string text and each value a stored value; a NULL value leaves its
// key out.
FunctionResult keyed_node_value_blob(SqlArgs args, int param);

}  // namespace nuxo::core
