#pragma once
// The node or relationship a variable names where it must be one (a MATCH
// pattern element, the target of SET x:L) and the variable holds a value (an
// UNWIND element, a WITH-computed value): its id, or a type error that names
// the place and the kind of value the variable holds.

#include <string_view>

#include "core/backends/default/value/function_frame.h"
#include "core/backends/default/value/runtime_args.h"

namespace nuxo::core {

// Codes bound at registration: which entity the pattern element is; Any
// takes either (id() of a value).
enum class PatternEntity : int { Node = 1, Relationship = 2, Any = 3 };

// (value, place): the id of the entity `value` is, NULL for NULL; any other
// value, or the other kind of entity, fails with "TypeError: Type mismatch:
// expected Node but was Integer for <place>", the place being a text such as
// "x in a MATCH pattern" ("expected Node or Relationship" for Any).
FunctionResult cypher_pattern_entity_id(SqlArgs args, int entity);  // PatternEntity

// The Cypher type name of a decoded value ("Integer", "List", "Map", ...).
std::string_view cypher_type_name(const EqualityOperand& value);

}  // namespace nuxo::core
