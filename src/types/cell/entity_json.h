#pragma once
// Node and relationship objects as JSON values, and the engine-internal
// marker member that tells them apart inside the engine.
//
// Walkers of parsed JSON recurse once per nesting level; JSON nested deeper
// than kMaxJsonDepth is refused by them, so hostile text cannot exhaust the
// stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nuxo::types {

inline constexpr std::size_t kMaxJsonDepth = 1000;

// The integer member "identity", or else the integer member "id"; none when
// `value` is not an object or has neither (an integer beyond the signed
// 64-bit range does not count).
std::optional<std::int64_t> entity_identity(const nlohmann::json& value);

// An object whose member "__nuxo$type" is the string "node" (respectively
// "relationship") and which has an identity.
bool is_node_entity_json(const nlohmann::json& value);
bool is_relationship_entity_json(const nlohmann::json& value);

// `text` without JSON white space (tab, line feed, carriage return, space)
// at either end; a view into `text`.
std::string_view trim_json_whitespace(std::string_view text);

// Compact JSON of `json_text` with every member named "__nuxo$type" removed
// from every object at any depth, members in ascending key order. None when
// the text does not parse, nests deeper than kMaxJsonDepth or holds a number
// with no JSON form (an overflowing exponent).
std::optional<std::string> strip_type_markers(std::string_view json_text);
// The same text appended to `out`, read as it is written: no tree of the
// value is built, so a long array costs no more than its output. False (and
// `out` as it was) where strip_type_markers gives none.
bool append_without_type_markers(std::string& out, std::string_view json_text);

}  // namespace nuxo::types
