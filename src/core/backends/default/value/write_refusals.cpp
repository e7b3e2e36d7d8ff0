/*
 * Turns the operand of a DELETE into the ids to remove, and builds the errors that stop other
 * writes. cypher_delete_targets decodes its operand, sorts the entities it finds into two id lists
 * and returns both as JSON text; lists go through add_json, which calls itself for nested lists.
 * The other SQL functions use their arguments, if at all, to fill in a message and then fail. An
 * argument of an unexpected type does not change that: a fallback such as "?" stands in for it.
 */
#include "core/backends/default/value/write_refusals.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backends/default/value/pattern_entity_id.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/engine/create_messages.h"
#include "core/engine/delete_messages.h"
#include "core/engine/merge_messages.h"
#include "core/engine/set_messages.h"
#include "types/cell/entity_json.h"
#include "types/codec/path_marker.h"

namespace nuxo::core {

namespace {

// Ids stay in the order met and repeats are kept: a list that holds node 1 twice gives nodes 1, 1.
struct Targets {
  std::vector<std::int64_t> nodes;
  std::vector<std::int64_t> relationships;
};

// Adds the entities of one JSON value; the type name of the first value
// that is none of them, else none. Inside a path's marker object the
// elements are node and relationship objects, with or without the engine's
// marker member.
std::optional<std::string_view> add_json(const nlohmann::json& value, Targets& out) {
  if (value.is_null()) return std::nullopt;
  if (types::is_node_entity_json(value)) {
    out.nodes.push_back(*types::entity_identity(value));
    return std::nullopt;
  }
  if (types::is_relationship_entity_json(value)) {
    out.relationships.push_back(*types::entity_identity(value));
    return std::nullopt;
  }
  // A path adds to both lists: node 1, relationship 7, node 2 gives nodes 1, 2 and relationships
  // 7.
  if (const nlohmann::json* path = types::path_marker_elements(value)) {
    for (const nlohmann::json& element : *path) {
      const PathElement e = path_element(element);
      if (e.kind == PathElement::Kind::Other) return cypher_type_name(EqJson{e.other});
      (e.kind == PathElement::Kind::Node ? out.nodes : out.relationships).push_back(e.id);
    }
    return std::nullopt;
  }
  if (!value.is_array()) return cypher_type_name(EqJson{value});
  for (const nlohmann::json& element : value) {
    // The first bad element ends the walk at any depth. Ids added before it stay in out, so a
    // caller must drop out on failure.
    if (auto bad = add_json(element, out)) return bad;
  }
  return std::nullopt;
}

SqlFunctionError mismatch(std::string_view type, bool in_list, std::string_view place) {
  return function_error(msg::delete_type_mismatch(type, in_list, place));
}

}  // namespace

FunctionResult cypher_delete_targets(SqlArgs args, int) {
  // Comes before the decoding, so that a NULL operand is an empty result and not a type mismatch.
  if (is_null_argument(args[0])) return types::SqlValue();
  std::string_view place = "DELETE";
  if (const auto* text = std::get_if<std::string_view>(&args[1])) place = *text;
  Targets targets;
  auto value = decode_equality_operand(args[0]);
  if (!value) return Err(std::move(value).error());
  if (const auto* node = std::get_if<EqNode>(&*value)) {
    targets.nodes.push_back(node->id);
  } else if (const auto* rel = std::get_if<EqRelationship>(&*value)) {
    targets.relationships.push_back(rel->id);
  } else if (const auto* path = std::get_if<EqPath>(&*value)) {
    for (const PathElement& e : path->elements) {
      if (e.kind == PathElement::Kind::Other) return Err(mismatch(cypher_type_name(EqJson{e.other}), true, place));
      (e.kind == PathElement::Kind::Node ? targets.nodes : targets.relationships).push_back(e.id);
    }
  } else if (const auto* json = std::get_if<EqJson>(&*value); json != nullptr && json->value.is_array()) {
    // Elements of nested lists are reported as in a list too, since add_json hands back the type
    // name alone.
    if (auto bad = add_json(json->value, targets)) return Err(mismatch(*bad, true, place));
  } else if (auto ref = decode_graph_entity_ref(args[0]); ref && *ref) {
    // A reference the binding stage wrote for an unwound entity.
    ((*ref)->kind == GraphEntityRef::Kind::Node ? targets.nodes : targets.relationships).push_back((*ref)->id);
  } else {
    // Also reached when args[0] cannot be decoded as a reference; the message then names the type
    // of the value decoded first.
    return Err(mismatch(cypher_type_name(*value), false, place));
  }
  // Both keys are present even when nothing was found: an empty list gives
  // {"nodes":[],"relationships":[]}.
  const nlohmann::json out = {{"nodes", targets.nodes}, {"relationships", targets.relationships}};
  return types::SqlValue(out.dump());
}

FunctionResult cypher_delete_blocked(SqlArgs args, int) {
  std::string id = "?";
  if (const auto* n = std::get_if<std::int64_t>(&args[0])) id = std::to_string(*n);
  return Err(function_error(msg::delete_connected_node(id)));
}

FunctionResult cypher_deleted_entity_access(SqlArgs args, int) {
  const auto text = [&](std::size_t i) {
    const auto* t = std::get_if<std::string_view>(&args[i]);
    return t != nullptr ? std::string(*t) : std::string("?");
  };
  return Err(function_error(msg::deleted_entity_access(text(0), text(1))));
}

FunctionResult cypher_create_missing_endpoint(SqlArgs, int) {
  return Err(function_error(std::string(msg::kCreateMissingEndpoint)));
}

FunctionResult cypher_merge_null_key(SqlArgs args, int) {
  // Returns views into the arguments, which live until the message is built.
  const auto text = [&](std::size_t i) {
    const auto* t = std::get_if<std::string_view>(&args[i]);
    return t != nullptr ? *t : std::string_view("?");
  };
  return Err(function_error(msg::merge_null_key(text(0), text(1))));
}

FunctionResult cypher_set_map_refused(SqlArgs args, int) {
  std::string_view type = "Null";
  if (const auto* text = std::get_if<std::string_view>(&args[0])) {
    // Parses without exceptions. Text that is not JSON, such as hello, is discarded and counts as
    // a String, while [1,2] is named by the type of the parsed value. An argument that is not text
    // keeps "Null".
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    type = value.is_discarded() ? std::string_view("String") : cypher_type_name(EqJson{value});
  }
  const auto* var = std::get_if<std::string_view>(&args[1]);
  return Err(function_error(msg::set_properties_from_non_map(type, var != nullptr ? *var : "?")));
}

}  // namespace nuxo::core
