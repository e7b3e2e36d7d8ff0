#pragma once
// The run-time refusals of the write clauses, in Cypher terms: what a
// DELETE of a computed value removes (the nodes and relationships of a node,
// a relationship, a path, or a list of them; any other value is a type error
// that names the deleted expression), a DELETE of a node that would keep a
// relationship, and a MERGE whose key is null.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// (value, place): NULL for NULL; else the JSON text
// {"nodes":[ids],"relationships":[ids]} of the entities the value holds
// (nulls inside a list hold none). A value that is none of these fails
// with "TypeError: Type mismatch: expected Node, Relationship, Path or a
// List of them but was String for DELETE s", the place being the text
// "DELETE s"; a list element that is none of them is named as
// "... but was Integer in a List for ...".
FunctionResult cypher_delete_targets(SqlArgs args, int);

// (node id): always fails, with "Cannot delete node <id>, because it still
// has relationships; use DETACH DELETE".
FunctionResult cypher_delete_blocked(SqlArgs args, int);

// (kind, variable): always fails: a read of the properties or labels of a
// node or relationship that the statement deleted before.
FunctionResult cypher_deleted_entity_access(SqlArgs args, int);

// (row): always fails, with "Failed to create relationship: its start or end
// node is null or does not exist".
FunctionResult cypher_create_missing_endpoint(SqlArgs args, int);

// (entity, key): always fails, with "Cannot merge <entity> using null
// property value for '<key>'"; the entity is "node" or "relationship".
FunctionResult cypher_merge_null_key(SqlArgs args, int);

// (JSON text or NULL, variable): always fails, with "TypeError: Type
// mismatch: expected Map but was List when setting the properties of n".
FunctionResult cypher_set_map_refused(SqlArgs args, int);

}  // namespace nuxo::core
