#pragma once
// Runtime callbacks of the staged pipeline: steps that run on the
// connection between the ops around them, inside the statement's
// transaction.

#include "core/backends/default/runtime/op.h"

namespace nuxo::core {

// Copy the property-key dictionary into "__nuxo_stage3_key_names" (id,
// name), which an Exec before the callback has created and emptied.
RuntimeCallback fill_stage3_key_names_callback();
// The same for the relationship types into "__nuxo_stage3_rel_type_names".
RuntimeCallback fill_stage3_rel_type_names_callback();
// The same for the node labels into "__nuxo_stage3_label_names".
RuntimeCallback fill_stage3_label_names_callback();

}  // namespace nuxo::core
