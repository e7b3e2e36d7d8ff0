#pragma once
// SQL functions over lists, strings, nodes and relationships whose argument
// may be any run-time value: the entity behind labels(), type() and property
// access, map members, size(), reverse(), substring(), list slices and the list
// predicates all(), any() and single(). Lists come back as run-time JSON
// lists (tag 0x03 and compact JSON).

#include <nlohmann/json.hpp>

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// Quantifier codes bound at registration.
enum class Quantifier : int { All = 0, Any = 1, Single = 2 };

FunctionResult cypher_labels_node_id(SqlArgs args, int param);
FunctionResult cypher_type_edge_id(SqlArgs args, int param);
// The id of a relationship argument as startNode() (param 0) or endNode()
// (param 1) reads it: NULL for NULL, an error for any other value.
FunctionResult cypher_endpoint_edge_id(SqlArgs args, int end);
FunctionResult cypher_graph_entity_kind(SqlArgs args, int param);
FunctionResult cypher_graph_entity_id(SqlArgs args, int param);
// (string, start) or (string, start, length); start and length count
// characters and are read before the string.
FunctionResult cypher_substring(SqlArgs args, int param);
// (list, from, to, has_from, has_to); a value that is no list fails with a
// TypeError.
FunctionResult cypher_list_slice(SqlArgs args, int param);
// The elements of a list or vector, the characters of a string; NULL for
// NULL; any other value fails with a TypeError.
FunctionResult cypher_size(SqlArgs args, int param);
// list[index] of any list value: NULL outside the list or for a NULL list
// or index, booleans as X'01' / X'00', nested lists and maps as run-time
// JSON values, numbers and texts as SQL numbers and texts; the index an
// integer, negative from the end. A value that is no list, or an index that
// is no integer, fails as cypher_subscript_refused does.
FunctionResult cypher_list_element(SqlArgs args, int param);
// map[key] of a map value: the member as cypher_list_element gives an
// element (floats read correctly rounded); NULL for a missing key, a value
// that is no map or a NULL operand. A key that is not a string fails with a
// TypeError when the value is a map.
FunctionResult cypher_map_member(SqlArgs args, int param);
// How `x.key` reads the value x: 1 for a temporal value (a component), 2 for
// a map that is no node or relationship (a member), 0 for anything else (a
// node's or relationship's property, or the refusal); NULL for NULL. A map
// built at run time is read in place, never written out again; any other
// value fails as nuxo_value_to_json_text fails on it.
FunctionResult cypher_property_road(SqlArgs args, int param);
// (value, index): the TypeError of value[index] where value is no list, map,
// node or relationship, or the index is of the wrong kind for it: an
// integer for a list, a string for the others. Never returns a value.
FunctionResult cypher_subscript_refused(SqlArgs args, int param);
// (value, place): the value itself when it is a list or NULL; anything else
// fails with "TypeError: InvalidArgumentType: {place} expects a list or
// null, got {type}".
FunctionResult cypher_list_argument(SqlArgs args, int param);
// The right operand of IN given as its JSON text: NULL for NULL or an array;
// anything else fails with a TypeError.
FunctionResult cypher_in_list_check(SqlArgs args, int param);
// One element of a parsed run-time list as cypher_list_element gives it; a
// temporal value's marker object gives the temporal value.
FunctionResult runtime_element_value(const nlohmann::json& element);
// (json text): the element that JSON text is, as runtime_element_value gives
// it; the text of one member or element that json_each took out.
FunctionResult json_element_value(SqlArgs args, int param);
FunctionResult cypher_reverse(SqlArgs args, int param);
// (text): the text in lower case by the full Unicode mapping ('ÑOÑO' gives
// 'ñoño'); NULL for NULL.
FunctionResult cypher_lower(SqlArgs args, int param);
FunctionResult cypher_quantifier(SqlArgs args, int quantifier);  // Quantifier

}  // namespace nuxo::core
