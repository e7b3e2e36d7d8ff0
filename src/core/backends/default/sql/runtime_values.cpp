/*
 * Builds the text of SQL expressions that make tagged run-time values, and of those that take such
 * values apart when their kind is known only per row. Nothing is executed here: operands come in
 * as SQL text and a larger piece of SQL text goes out. Several readers pass their operands through
 * bind_operands_once and then paste the names it gives back into a CASE template. Branch order in
 * those templates matters: NULL is tested first, a BLOB's first byte is tested before any JSON
 * text is asked for, and json_valid comes before json_type and json_extract, which raise an error
 * on malformed text.
 */
#include "core/backends/default/sql/runtime_values.h"

#include <algorithm>
#include <cstddef>
#include <variant>
#include <vector>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "types/codec/path_marker.h"

namespace nuxo::core {

namespace {

// Gives 0, not NULL, for a NULL {x}: typeof answers 'null', which makes the AND false. {x} is
// pasted twice, so the users below fill it with a bound, parenthesized operand.
constexpr std::string_view kNodeBlobTest = "(typeof({x}) = 'blob' AND substr({x}, 1, 1) IN (X'33', X'80'))";
constexpr std::string_view kRelBlobTest = "(typeof({x}) = 'blob' AND substr({x}, 1, 1) IN (X'34', X'81'))";
// The union of the two tests above; a first byte added to either of them must be added here too,
// or x[k] and the entity comparisons will miss that form.
constexpr std::string_view kEntityBlobTest =
    "(typeof({x}) = 'blob' AND substr({x}, 1, 1) IN (X'33', X'34', X'80', X'81'))";
// Lets entity_equals_sql answer 0 for a temporal BLOB before its JSON text is asked for.
constexpr std::string_view kTemporalBlobTest =
    "(typeof({x}) = 'blob' AND substr({x}, 1, 1) IN (X'10', X'11', X'12', X'13', X'14', X'15'))";

// json_extract raises an error on malformed text, hence the json_valid guard. json_valid(NULL) is
// NULL, so a value without JSON text takes the ELSE branch. The key stands in double quotes within
// the path because it holds a '$'. An array, a scalar or a map without the marker gives NULL.
std::string marker_sql(std::string_view j) {
  return fill_template("(CASE WHEN json_valid({j}) = 1 THEN json_extract({j}, '$.\"__nuxo$type\"') ELSE NULL END)",
                       {{"j", j}});
}

// Has the same guard as marker_sql: text that is not JSON, or NULL, gives NULL instead of an
// error, so comparisons with 'array' or 'object' are simply not met.
std::string json_type_sql(std::string_view j) {
  return fill_template("(CASE WHEN json_valid({j}) = 1 THEN json_type({j}) ELSE NULL END)", {{"j", j}});
}

// One member of the map value `x` by key, as an engine value; read by the
// engine, since SQLite's JSON functions misread some floats. A key that is
// no string fails there.
std::string map_member_sql(std::string_view x, std::string_view k) {
  return "nuxo_cypher_map_member(" + std::string(x) + ", " + std::string(k) + ")";
}

// The names `table`, `alias` and `id_column` are pasted as they are, so they must be fixed
// identifiers, as the two callers pass. `id` is pasted twice and should be bound beforehand.
std::string keys_list_sql(std::string_view id, std::string_view table, std::string_view alias,
                          std::string_view id_column, NameTables tables) {
  // A NULL id yields NULL, while an entity without properties yields an empty list, so the two
  // stay distinct. The inner SELECT sorts by name before json_group_array collects the rows.
  // Tagging the outcome keeps the NULL, since || with a NULL operand is NULL.
  return json_value_sql(fill_template(
      "(CASE\n"
      "  WHEN ({id}) IS NULL THEN NULL\n"
      "  ELSE (\n"
      "    SELECT COALESCE(json_group_array(k), json_array())\n"
      "    FROM (\n"
      "      SELECT kd.name AS k\n"
      "      FROM {table} {alias}\n"
      "      JOIN {keys} kd ON kd.id = {alias}.key_id\n"
      "      WHERE {alias}.{id_column} = ({id})\n"
      "      ORDER BY kd.name\n"
      "    )\n"
      "  )\n"
      "END)",
      {{"id", id}, {"table", table}, {"keys", key_names_table_sql(tables)}, {"alias", alias}, {"id_column", id_column}}));
}

// list[i] over a JSON array text; both operands are pasted several times. A
// float is read through nuxo_cypher_list_element over `list_value`, which
// reads it correctly rounded (SQLite's JSON functions do not), and so is an
// object, which may be a temporal value's marker. A value that is no list, or
// an index that is no integer, is a type error.
std::string list_element_template(std::string_view list_json, std::string_view index, std::string_view list_value) {
  // `list_json` serves the type, length and path tests, while `list_value` is what the nuxo
  // functions receive; both must describe the same list.
  const std::string L = parenthesized(list_json);
  // The cast serves only the arithmetic and the path. The typeof test in the template looks at the
  // uncast index, so 1.5 is refused there and is not silently read as element 1.
  const std::string I = "CAST((" + std::string(index) + ") AS INTEGER)";
  const std::string N = "json_array_length(" + L + ")";
  // A negative index counts from the end. With three elements, -1 becomes 3 + -1 = 2, the last
  // one; -4 becomes -1 and 3 stays 3, and both of those are answered with NULL by the range tests
  // below.
  const std::string IDX = fill_template("(CASE WHEN ({i}) < 0 THEN ({n}) + ({i}) ELSE ({i}) END)", {{"i", I}, {"n", N}});
  // Concatenated when the row is read: an adjusted index of 2 gives the path '$[2]'.
  const std::string PATH = "'$[' || (" + IDX + ") || ']'";
  // The type has to be read apart from the value, because json_extract returns true and false as 1
  // and 0, which could not be told from the integers 1 and 0.
  const std::string T = "json_type(" + L + ", " + PATH + ")";
  const std::string E = "json_extract(" + L + ", " + PATH + ")";
  // A CASE stops at the first branch that holds, and the later ones rely on that. Validity is
  // settled before json_type runs, the list and index types before any arithmetic counts, and the
  // range before {t} or {e} uses the path, since '$[-1]' is not a valid SQLite path. A nested
  // array comes out of json_extract as text and is tagged so that it is not taken for a string.
  return fill_template(
      "(CASE\n"
      "            WHEN {i} IS NULL THEN NULL\n"
      "            WHEN {l} IS NULL THEN NULL\n"
      "            WHEN json_valid({l}) = 0 THEN NULL\n"
      "            WHEN json_type({l}) = 'null' THEN NULL\n"
      "            WHEN json_type({l}) <> 'array' OR typeof({i}) <> 'integer'\n"
      "              THEN nuxo_cypher_subscript_refused({v}, {i})\n"
      "            WHEN {n} IS NULL THEN NULL\n"
      "            WHEN ({idx}) < 0 THEN NULL\n"
      "            WHEN ({idx}) >= {n} THEN NULL\n"
      "            WHEN {t} = 'null' THEN NULL\n"
      "            WHEN {t} = 'true' THEN X'01'\n"
      "            WHEN {t} = 'false' THEN X'00'\n"
      "            WHEN {t} = 'array' THEN {nested}\n"
      "            WHEN {t} IN ('real', 'object') THEN nuxo_cypher_list_element({v}, {i})\n"
      "            ELSE {e}\n"
      "           END)",
      {{"l", L},
       {"n", N},
       {"idx", IDX},
       {"t", T},
       {"nested", json_value_sql(E)},
       {"v", parenthesized(list_value)},
       {"i", parenthesized(index)},
       {"e", E}});
}

// The shared body of x[k]. With `entity_properties`, nodes and relationships are accepted and keys
// are read through dynamic_property_sql; without it, the entity branch is left out, keys are read
// with map_member_sql, and `tables` has no effect.
std::string dynamic_access_with(std::string_view x, std::string_view k, bool entity_properties, NameTables tables) {
  return bind_operands_once({std::string(x), std::string(k)}, [&](const std::vector<std::string>& v) {
    const std::string X = parenthesized(v[0]);
    const std::string K = parenthesized(v[1]);
    const std::string J = value_json_text_call_sql(X);
    // Chosen while the SQL is written, not per row: the finished expression holds only one of the
    // two ways to read a key.
    const std::string member = entity_properties ? dynamic_property_sql(v[0], v[1], tables) : map_member_sql(X, K);
    // A node or relationship reference has no JSON text: it is looked up
    // as an entity before its JSON type is asked for.
    // A member or property is named by a string; anything else, or a value
    // that is neither, is a type error.
    const std::string refused = "nuxo_cypher_subscript_refused(" + X + ", " + K + ")";
    // The {keyed} in this piece is still a placeholder; it is spliced into the template below and
    // filled together with the rest.
    const std::string entity_test =
        entity_properties ? "  WHEN " + fill_template(kEntityBlobTest, {{"x", X}}) + " THEN {keyed}\n" : "";
    // The kind of x picks the branch and the branch then checks the key. [10, 20][1] takes the
    // 'array' branch and gives 20; a map with the key 'a' takes {keyed} and reads the member; the
    // same map with the key 0 fails the typeof test in {keyed} and is refused. A NULL on either
    // side gives NULL before any of these checks.
    return fill_template(
        "(CASE\n"
        "  WHEN {x} IS NULL THEN NULL\n"
        "  WHEN {k} IS NULL THEN NULL\n" +
            entity_test +
            "  WHEN {t} = 'array' THEN {list_elem}\n"
            "  WHEN {t} = 'object' THEN {keyed}\n"
            "  ELSE {refused}\n"
            "END)",
        {{"x", X},
         {"k", K},
         {"t", json_type_sql(J)},
         {"list_elem", list_value_element_sql(v[0], v[1])},
         {"keyed", "(CASE WHEN typeof(" + K + ") = 'text' THEN " + member + " ELSE " + refused + " END)"},
         {"refused", refused}});
  });
}

}  // namespace

std::string runtime_tagged_blob_sql(std::uint8_t tag, std::string_view payload) {
  return runtime_value_blob_sql(tag, payload);
}
// A NULL text stays NULL: casting it to BLOB gives NULL, and so does joining it to the tag.
// Callers rely on this to pass a NULL list or map through without a test of their own.
std::string json_value_sql(std::string_view json_text) {
  return runtime_value_blob_sql(JSON_VALUE_BLOB_TAG, json_text);
}
std::string json_text_value_sql(std::string_view json_text) {
  return runtime_value_blob_sql(JSON_VALUE_BLOB_TAG, sql_string_literal(json_text));
}
namespace {

// Arguments per generated call, well below SQLite's limit of 1,000.
constexpr std::size_t kJsonCallArgs = 500;

// `call` over `args` when they fit one call; otherwise `call` over chunks of
// them (`unit` arguments per element), the chunks joined by nuxo_json_concat,
// itself chunked.
std::string chunked_json_call(std::string_view call, const std::vector<std::string>& args, std::size_t unit) {
  // Also covers the empty list, which becomes json_array() or json_object() and so an empty JSON
  // value.
  if (args.size() <= kJsonCallArgs) return std::string(call) + "(" + join_sql(args, ", ") + ")";
  // Rounds down to a multiple of `unit`, so that a chunk never ends between a key and its value.
  // For both units in use this gives 500: 1,200 array items become three calls with 500, 500 and
  // 200 arguments.
  const std::size_t per_chunk = kJsonCallArgs / unit * unit;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < args.size(); i += per_chunk) {
    const auto first = args.begin() + static_cast<std::ptrdiff_t>(i);
    const auto last = args.begin() + static_cast<std::ptrdiff_t>(std::min(args.size(), i + per_chunk));
    parts.push_back(std::string(call) + "(" + join_sql(std::vector<std::string>(first, last), ", ") + ")");
  }
  // The chunks may themselves be too many for one call. 250,001 items make 501 parts, which one
  // pass joins into two. Order is kept at every level, as the ranges are taken from front to back.
  while (parts.size() > kJsonCallArgs) {
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < parts.size(); i += kJsonCallArgs) {
      const auto first = parts.begin() + static_cast<std::ptrdiff_t>(i);
      const auto last = parts.begin() + static_cast<std::ptrdiff_t>(std::min(parts.size(), i + kJsonCallArgs));
      joined.push_back("nuxo_json_concat(" + join_sql(std::vector<std::string>(first, last), ", ") + ")");
    }
    parts = std::move(joined);
  }
  // The outer json() marks the text as JSON for SQLite, so an enclosing json_array or json_object
  // nests it instead of quoting it as a string.
  return "json(nuxo_json_concat(" + join_sql(parts, ", ") + "))";
}

}  // namespace

std::string json_array_sql(const std::vector<std::string>& items) { return chunked_json_call("json_array", items, 1); }
std::string json_object_sql(const std::vector<std::string>& key_values) {
  // `key_values` must have an even length, key before value; json_object raises an error on an odd
  // number of arguments.
  return chunked_json_call("json_object", key_values, 2);
}

// The payload is the id in decimal text: for id 42, the tag byte followed by the characters 4 and
// 2. A NULL id gives NULL, not a reference to nothing. The relationship and path forms below work
// the same way.
std::string runtime_node_ref_sql(std::string_view node_id) {
  return runtime_value_blob_sql(NODE_REF_BLOB_TAG, "CAST((" + std::string(node_id) + ") AS TEXT)");
}
std::string runtime_edge_ref_sql(std::string_view edge_id) {
  return runtime_value_blob_sql(RELATIONSHIP_REF_BLOB_TAG, "CAST((" + std::string(edge_id) + ") AS TEXT)");
}
std::string runtime_path_ref_sql(std::string_view path_ref) {
  return runtime_value_blob_sql(PATH_REF_BLOB_TAG, "CAST((" + std::string(path_ref) + ") AS TEXT)");
}
// The tag byte alone is the whole value; there is no payload.
std::string runtime_nan_sql() { return std::string(NAN_BLOB_SQL); }

std::string value_json_text_call_sql(std::string_view x) { return "nuxo_value_to_json_text(" + std::string(x) + ")"; }
std::string value_to_json_text_sql(std::string_view x) { return value_json_text_call_sql(parenthesized(x)); }
// Needed where the value goes into a json_array or json_object: without json(), the list [1] would
// be nested as the string "[1]".
std::string value_json_sql(std::string_view x) { return "json(" + value_json_text_call_sql(x) + ")"; }
// IS rather than = makes the answer 0 when the marker is NULL, so the test can be negated or
// combined without turning into NULL.
std::string path_json_test_sql(std::string_view j) {
  return "(" + marker_sql(j) + " IS " + sql_string_literal(types::kPathMarkerName) + ")";
}
std::string stored_element_json_text_sql(std::string_view x) {
  return "nuxo_stored_element_json_text(" + parenthesized(x) + ")";
}
std::string element_json_text_sql(std::string_view x) { return "nuxo_element_json_text(" + parenthesized(x) + ")"; }
std::string element_json_sql(std::string_view x) { return "json(" + element_json_text_sql(x) + ")"; }

namespace {

// What a function of a node, a relationship or a map gives for the value x
// (the SQL of x, once bound): `entity(id, is_node)` for a node or a
// relationship, `map(x, json)` for a map, NULL otherwise.
template <class Entity, class MapSql>
std::string entity_or_map_sql(std::string_view x, Entity entity, MapSql map) {
  // Both entity forms and the map form are written into the SQL, and the row's value picks one.
  // `entity` is therefore called for either kind each time the SQL is built, whatever x turns out
  // to be.
  return bind_operands_once({std::string(x)}, [&](const std::vector<std::string>& v) {
    const std::string X = parenthesized(v[0]);
    const std::string J = value_json_text_call_sql(X);
    // One id expression serves both kinds; only the flag tells `entity` which tables to read.
    const std::string id = "nuxo_cypher_graph_entity_id(" + X + ")";
    const std::string node = entity(id, true);
    const std::string rel = entity(id, false);
    // The path test has to precede the 'object' test, because a path's JSON text is an object too
    // and would otherwise be treated as a map.
    return fill_template(
        // References (0x80, 0x81) have no JSON text: the BLOB tests come
        // before the marker, which reads it.
        "(CASE\n"
        "  WHEN {x} IS NULL THEN NULL\n"
        "  WHEN {is_node_blob} THEN {node}\n"
        "  WHEN {is_rel_blob} THEN {rel}\n"
        "  WHEN {marker} = 'node' THEN {node}\n"
        "  WHEN {marker} = 'relationship' THEN {rel}\n"
        "  WHEN {is_path} THEN NULL\n"
        "  WHEN {j} IS NULL THEN NULL\n"
        "  WHEN json_valid({j}) = 0 THEN NULL\n"
        "  WHEN json_type({j}) = 'object' THEN {map}\n"
        "  ELSE NULL\n"
        "END)",
        {{"x", X},
         {"is_node_blob", fill_template(kNodeBlobTest, {{"x", X}})},
         {"marker", marker_sql(J)},
         {"is_path", path_json_test_sql(J)},
         {"node", node},
         {"is_rel_blob", fill_template(kRelBlobTest, {{"x", X}})},
         {"rel", rel},
         {"j", J},
         {"map", map(X, J)}});
  });
}

}  // namespace

std::string keys_value_sql(std::string_view x, NameTables tables) {
  return entity_or_map_sql(
      x,
      [tables](const std::string& id, bool node) {
        // These two return a tagged list already; wrapping them again would put a second tag
        // inside the payload.
        return node ? node_keys_json_sql(id, tables) : edge_keys_json_sql(id, tables);
      },
      [](const std::string&, const std::string& json) {
        // Reached only for a JSON object, so je.key is a member name and not an array position.
        // {"b": 1, "a": 2} gives ["a", "b"], and an empty map gives an empty list.
        return json_value_sql(fill_template(
            "(SELECT COALESCE(json_group_array(k), json_array())\n"
            "           FROM (\n"
            "             SELECT je.key AS k\n"
            "             FROM json_each({j}) AS je\n"
            "             ORDER BY je.key\n"
            "           ))",
            {{"j", json}}));
      });
}

std::string properties_value_sql(std::string_view x, NameTables tables) {
  return entity_or_map_sql(
      x,
      [tables](const std::string& id, bool node) {
        // The tag is added here, unlike in keys_value_sql, whose entity builders add it
        // themselves. A map skips this step and is returned in the form it came in.
        return json_value_sql(node ? node_props_json_sql(id, tables) : edge_props_json_sql(id, tables));
      },
      [](const std::string& value, const std::string&) { return value; });
}

std::string node_keys_json_sql(std::string_view node_id, NameTables tables) {
  // Bound because keys_list_sql pastes the id both in its NULL test and in its WHERE clause.
  return bind_operands_once({std::string(node_id)}, [tables](const std::vector<std::string>& v) {
    return keys_list_sql(v[0], "node_property", "np", "node_id", tables);
  });
}

std::string edge_keys_json_sql(std::string_view edge_id, NameTables tables) {
  return bind_operands_once({std::string(edge_id)}, [tables](const std::vector<std::string>& v) {
    return keys_list_sql(v[0], "edge_property", "ep", "edge_id", tables);
  });
}

std::string list_element_sql(std::string_view list_json, std::string_view index) {
  return bind_operands_once({std::string(list_json), std::string(index)}, [](const std::vector<std::string>& v) {
    // Only JSON text is at hand, so it is tagged to make the list value that the nuxo functions in
    // the template expect.
    return list_element_template(v[0], v[1], json_value_sql(v[0]));
  });
}

std::string list_value_element_sql(std::string_view list_value, std::string_view index) {
  // The template repeats its operands many times. Unless both are leaves, the engine function does
  // the whole job and each operand is written once.
  if (!all_leaf_sql({list_value, index})) {
    return "nuxo_cypher_list_element((" + std::string(list_value) + "), (" + std::string(index) + "))";
  }
  return list_element_template(value_json_text_call_sql(parenthesized(list_value)), index, list_value);
}

std::string dynamic_access_sql(std::string_view x, std::string_view k, NameTables tables) {
  return dynamic_access_with(x, k, true, tables);
}
std::string dynamic_member_sql(std::string_view x, std::string_view k) {
  // The table choice is only a filler: without entity properties no key name is looked up.
  return dynamic_access_with(x, k, false, NameTables::Dictionaries);
}

std::string dynamic_property_sql(std::string_view x, std::string_view key, NameTables tables) {
  // Both the road and the entity kind are decided per row. Road 1 reads a component of a temporal
  // value and road 2 a map member. Any other answer, NULL included, goes to the property tables,
  // where a NULL kind ends in NULL.
  return bind_operands_once({std::string(x), std::string(key)}, [tables](const std::vector<std::string>& v) {
    const std::string X = parenthesized(v[0]);
    const std::string K = parenthesized(v[1]);
    const std::string kind = "nuxo_cypher_graph_entity_kind(" + X + ")";
    const std::string id = "nuxo_cypher_graph_entity_id(" + X + ")";
    // A key id that comes out NULL equals no row's key_id, so the lookup finds nothing and the
    // access yields NULL, just as for an entity that lacks the property.
    const std::string key_id = parenthesized(key_id_sql(v[1], tables));
    // Kind 1 reads node_property and kind 2 edge_property. The kind must choose the table, because
    // the same number can be the id of a node and of a relationship.
    const std::string entity_prop = fill_template(
        "(CASE\n"
        "  WHEN {kind} IS NULL THEN NULL\n"
        "  WHEN {kind} = 1 THEN (\n"
        "    SELECT np.value\n"
        "    FROM node_property np\n"
        "    WHERE np.node_id = {id} AND np.key_id = {key_id}\n"
        "    LIMIT 1\n"
        "  )\n"
        "  WHEN {kind} = 2 THEN (\n"
        "    SELECT ep.value\n"
        "    FROM edge_property ep\n"
        "    WHERE ep.edge_id = {id} AND ep.key_id = {key_id}\n"
        "    LIMIT 1\n"
        "  )\n"
        "  ELSE NULL\n"
        "END)",
        {{"kind", kind}, {"id", id}, {"key_id", key_id}});
    // The road is read off the value once, a map in place (no JSON text
    // written per access).
    return fill_template(
        "(CASE nuxo_cypher_property_road({x})\n"
        "  WHEN 1 THEN {component}\n"
        "  WHEN 2 THEN {map_member}\n"
        "  ELSE {entity_prop}\n"
        "END)",
        {{"x", X},
         {"component", "nuxo_cypher_temporal_component(" + X + ", " + K + ")"},
         {"map_member", map_member_sql(X, K)},
         {"entity_prop", entity_prop}});
  });
}

std::string property_access_sql(const IRExprT& target, std::string_view target_sql, std::string_view key) {
  // When the IR already says which kind the variable is, the per-row tests are skipped. Other
  // graph references and all other expressions fall through to the dynamic form, which is correct
  // for any kind but does more work per row.
  if (const auto* graph = std::get_if<IRExprT::Graph>(&target.node)) {
    const std::string key_id = key_id_sql(key);
    if (std::holds_alternative<GraphRefT::NodeId>(graph->ref.node)) return node_prop_value_sql(target_sql, key_id);
    if (std::holds_alternative<GraphRefT::EdgeId>(graph->ref.node)) return edge_prop_value_sql(target_sql, key_id);
  }
  return dynamic_property_sql(target_sql, key);
}

std::string entity_id_from_value_sql(std::string_view x) {
  return bind_operands_once({std::string(x)}, [](const std::vector<std::string>& v) {
    const std::string X = parenthesized(v[0]);
    const std::string J = value_json_text_call_sql(X);
    // Unwraps a JSON string once, so that JSON held inside a string can be examined: from the JSON
    // text "7" in quotes this gives 7, which the last two numeric tests accept as the id 7.
    const std::string V = "json_extract(" + J + ", '$')";
    // Tries the forms from the most direct to the most wrapped: a number (7.0 gives 7), an entity
    // BLOB, an object with `identity`, a JSON number, and then the last two again inside a JSON
    // string. {"identity": 7} gives 7. An `identity` of JSON null has the type 'null', which is
    // not SQL NULL, so that branch is taken and yields NULL. Anything else ends in NULL.
    return fill_template(
        "(CASE\n"
        "            WHEN {x} IS NULL THEN NULL\n"
        "            WHEN typeof({x}) IN ('integer','real')\n"
        "                THEN CAST({x} AS INTEGER)\n"
        "            WHEN {is_entity_blob}\n"
        "                THEN nuxo_cypher_graph_entity_id({x})\n"
        "            WHEN json_valid({j}) = 1 AND {t_id} IS NOT NULL\n"
        "                THEN CAST({e_id} AS INTEGER)\n"
        "            WHEN json_valid({j}) = 1 AND {t_j} IN ('integer','real')\n"
        "                THEN CAST({e_j} AS INTEGER)\n"
        "            WHEN json_valid({j}) = 1\n"
        "                 AND {t_j} = 'text'\n"
        "                 AND json_valid({e_j}) = 1\n"
        "                 AND {t_id2} IS NOT NULL\n"
        "                THEN CAST({e_id2} AS INTEGER)\n"
        "            WHEN json_valid({j}) = 1\n"
        "                 AND {t_j} = 'text'\n"
        "                 AND json_valid({e_j}) = 1\n"
        "                 AND {t_j2} IN ('integer','real')\n"
        "                THEN CAST({e_j2} AS INTEGER)\n"
        "            ELSE NULL\n"
        "           END)",
        {{"x", X},
         {"is_entity_blob", fill_template(kEntityBlobTest, {{"x", X}})},
         {"j", J},
         {"t_id", "json_type(" + J + ", '$.identity')"},
         {"e_id", "json_extract(" + J + ", '$.identity')"},
         {"t_j", "json_type(" + J + ")"},
         {"e_j", V},
         {"t_id2", "json_type(" + V + ", '$.identity')"},
         {"e_id2", "json_extract(" + V + ", '$.identity')"},
         {"t_j2", "json_type(" + V + ")"},
         {"e_j2", "json_extract(" + V + ", '$')"}});
  });
}

std::string entity_equals_sql(std::string_view x, int kind, std::string_view id) {
  return bind_operands_once({std::string(x), std::string(id)}, [kind](const std::vector<std::string>& v) {
    const std::string X = parenthesized(v[0]);
    // The kind is compared along with the id, so relationship 5 does not equal node 5.
    const std::string same = fill_template(
        "(nuxo_cypher_graph_entity_kind({x}) = {kind} AND nuxo_cypher_graph_entity_id({x}) = {id})",
        {{"x", X}, {"kind", std::to_string(kind)}, {"id", parenthesized(v[1])}});
    // References have no JSON text: the BLOB test comes first.
    return fill_template(
        "(CASE\n"
        "  WHEN {x} IS NULL OR {id} IS NULL THEN NULL\n"
        "  WHEN {is_entity_blob} THEN {same}\n"
        "  WHEN {is_temporal} THEN 0\n"
        "  WHEN COALESCE({marker} IN ('node', 'relationship'), 0) THEN {same}\n"
        "  ELSE 0\n"
        "END)",
        {{"x", X},
         {"id", parenthesized(v[1])},
         {"is_entity_blob", fill_template(kEntityBlobTest, {{"x", X}})},
         {"is_temporal", fill_template(kTemporalBlobTest, {{"x", X}})},
         {"marker", marker_sql(value_json_text_call_sql(X))},
         {"same", same}});
  });
}

std::string entity_id_for_sql(VarKind kind, std::string_view x, std::string_view place) {
  // Every kind other than Node is treated as a relationship, so callers must not pass a third
  // kind.
  const std::string_view function =
      kind == VarKind::Node ? "nuxo_cypher_pattern_node_id" : "nuxo_cypher_pattern_relationship_id";
  // `place` becomes a quoted SQL literal, so quotes in a variable name cannot end the string
  // early.
  return std::string(function) + "(" + parenthesized(x) + ", " + sql_string_literal(place) + ")";
}

std::string any_entity_id_sql(std::string_view x, std::string_view place) {
  return "nuxo_cypher_entity_id(" + parenthesized(x) + ", " + sql_string_literal(place) + ")";
}

std::string pattern_entity_id_sql(VarKind kind, std::string_view x, std::string_view name) {
  // For the variable n the error text names "n in a MATCH pattern".
  return entity_id_for_sql(kind, x, std::string(name) + " in a MATCH pattern");
}

}  // namespace nuxo::core
