#pragma once
// Run-time values in SQL: lists and maps built on the fly, node,
// relationship and path references and NaN travel through one SQL column as
// BLOBs whose first byte says what follows (runtime_tags.h). These builders
// write such values and the fragments that take values apart when their kind
// is known only per row: keys(x), x[k], x.key and the id of an entity value.
// None fails; a value of an unexpected kind yields NULL in SQL.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/name_tables.h"
#include "core/engine/ir/expr.h"

namespace nuxo::core {

// CAST((X'tt' || CAST((payload) AS BLOB)) AS BLOB).
std::string runtime_tagged_blob_sql(std::uint8_t tag, std::string_view payload);
// JSON text marked as a run-time list or map (tag 0x03).
std::string json_value_sql(std::string_view json_text);
// The same for a compact JSON text known when compiling: one string literal.
std::string json_text_value_sql(std::string_view json_text);
// json_array over the JSON elements `items`; json_object over `key_values`,
// keys and values alternating. Past SQLite's 1,000 arguments per call the
// value is built in chunks joined by nuxo_json_concat.
std::string json_array_sql(const std::vector<std::string>& items);
std::string json_object_sql(const std::vector<std::string>& key_values);
std::string runtime_node_ref_sql(std::string_view node_id);
std::string runtime_edge_ref_sql(std::string_view edge_id);
std::string runtime_path_ref_sql(std::string_view path_ref);
std::string runtime_nan_sql();

// nuxo_value_to_json_text({x}): the value as JSON text, or NULL.
std::string value_json_text_call_sql(std::string_view x);
// The same over "({x})".
std::string value_to_json_text_sql(std::string_view x);
// json(...) of that: the value as SQLite JSON.
std::string value_json_sql(std::string_view x);
// Whether the JSON text `j` is a path's marker object (a path's JSON text).
std::string path_json_test_sql(std::string_view j);
// nuxo_stored_element_json_text(x): the JSON text of an element of a list
// written to a property (a temporal value is refused).
std::string stored_element_json_text_sql(std::string_view x);
// nuxo_element_json_text(x): x as an element of a list or a member of a map,
// a temporal value as its marker object.
std::string element_json_text_sql(std::string_view x);
// json(...) of that.
std::string element_json_sql(std::string_view x);

// The fragments that read property-key names read them from `tables`.
std::string keys_value_sql(std::string_view x, NameTables tables = NameTables::Dictionaries);
// properties(x) of a value: the property map of the node or relationship it
// is, the map itself, NULL for NULL and for any other value.
std::string properties_value_sql(std::string_view x, NameTables tables = NameTables::Dictionaries);
std::string node_keys_json_sql(std::string_view node_id, NameTables tables = NameTables::Dictionaries);
std::string edge_keys_json_sql(std::string_view edge_id, NameTables tables = NameTables::Dictionaries);

// list[i] of a JSON array text: NULL outside the list, booleans as X'01' and
// X'00', nested lists and maps tagged, numbers and texts as they are.
std::string list_element_sql(std::string_view list_json, std::string_view index);
// The same over any list value (stored list, run-time JSON, JSON text).
std::string list_value_element_sql(std::string_view list_value, std::string_view index);
// x[k] on lists, maps, nodes and relationships.
std::string dynamic_access_sql(std::string_view x, std::string_view k, NameTables tables = NameTables::Dictionaries);
// x[k] on lists and maps only (the binds stage's form).
std::string dynamic_member_sql(std::string_view x, std::string_view k);
// x.key when the kind of x is known only per row.
std::string dynamic_property_sql(std::string_view x, std::string_view key,
                                 NameTables tables = NameTables::Dictionaries);
// x.key where `target` is the IR of x: a node or relationship variable reads
// the property table directly.
std::string property_access_sql(const IRExprT& target, std::string_view target_sql, std::string_view key);
std::string entity_id_from_value_sql(std::string_view x);
// Whether the value `x` is the node (`kind` 1) or relationship (`kind` 2)
// of id `id`, in any form (reference, object, marked JSON): 1 or 0, NULL
// when either is NULL.
std::string entity_equals_sql(std::string_view x, int kind, std::string_view id);
// The id of the node (`kind` Node) or relationship that the value `x` is,
// where a MATCH pattern element named by the variable `name` binds it: NULL
// for NULL, a type error naming `name` for any other value.
std::string pattern_entity_id_sql(VarKind kind, std::string_view x, std::string_view name);
// The same where `place` names the use in the type error ("x in SET x:L").
std::string entity_id_for_sql(VarKind kind, std::string_view x, std::string_view place);
// The id of the node or relationship `x` holds (id() of a value): NULL for
// NULL, a type error naming `place` for any other value.
std::string any_entity_id_sql(std::string_view x, std::string_view place);

}  // namespace nuxo::core
