#pragma once
// Inserting the dictionary names that a write will store, and handing back
// their ids. Reads never insert: they look names up through the Catalog, and
// a name without a row is unknown (-1).
//
// The ensure steps run inside the caller's transaction, each batch of inserts
// in a savepoint of its own, and leave the Catalog caches current.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;
struct HybridSegment;

// An SQL failure as SQLite reported it, or an inconsistency the step found.
using DictEnsureError = std::variant<StorageError, QueryError>;

// Most names bound in one INSERT.
inline constexpr std::size_t kDictInsertChunk = 500;

// Inserts the names of `names` that have no row (in first-seen order, so new
// names get ascending ids in that order) and returns the id of every given
// name that has a row afterwards. Runs no SAVEPOINT when nothing is missing.
Result<NameIdMap, StorageError> dictcache_ensure(const Connection& conn, Catalog& catalog, Dict dict,
                                                 std::span<const std::string_view> names);

Result<NameIdMap, StorageError> ensure_key_ids(const Connection& conn, Catalog& catalog,
                                               std::span<const std::string_view> names);
Result<NameIdMap, StorageError> ensure_edge_type_ids(const Connection& conn, Catalog& catalog,
                                                     std::span<const std::string_view> names);

// The keys of (key, value) assignments, in order; views into `assignments`.
template <class Assignments>
std::vector<std::string_view> assignment_keys(const Assignments& assignments) {
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : assignments) keys.emplace_back(key);
  return keys;
}

template <class Assignments>
Result<NameIdMap, StorageError> ensure_property_key_ids(const Connection& conn, Catalog& catalog,
                                                        const Assignments& assignments) {
  return ensure_key_ids(conn, catalog, assignment_keys(assignments));
}

struct PlanDictionaryIds {
  OrderedNameIdMap property_keys;
  OrderedNameIdMap labels;
  // Label id (> 0) -> ascending ids of the groups containing it.
  std::map<std::int64_t, std::vector<std::int64_t>> label_groups;
  OrderedNameIdMap relationship_types;
  // Property-key id -> name of its text-equality node property index.
  std::map<std::int64_t, std::string> text_equality_indexes;
};

// Once per staged segment of a statement with writes, before it binds. Keys
// are inserted for the segment's required key lists and, when it has write
// items, for every key it mentions; labels and types only where a write
// creates them.
Result<PlanDictionaryIds, DictEnsureError> ensure_plan_dictionary_ids(const Connection& conn, Catalog& catalog,
                                                                       const HybridSegment& segment);

struct BulkWriteIds {
  std::vector<std::int64_t> label_ids;  // in the order of the given names
  NameIdMap first_keys;
  NameIdMap second_keys;
};

// Pass the keys of the two assignment lists (see assignment_keys).
Result<BulkWriteIds, DictEnsureError> ensure_bulk_write_ids(const Connection& conn, Catalog& catalog,
                                                            std::span<const std::string_view> labels,
                                                            std::span<const std::string_view> first_keys,
                                                            std::span<const std::string_view> second_keys);

enum class WriteRequestKind : std::uint8_t { Plain, TextEquality };

struct WriteDictionaryRequest {
  std::string label;
  std::string key;
  WriteRequestKind kind = WriteRequestKind::Plain;
};

struct WriteDictionaryIds {
  std::int64_t label_id = 0;
  std::vector<std::int64_t> label_groups;  // ascending; empty while the label is in no group
  std::int64_t key_id = 0;
  WriteDictionaryRequest request;
  std::optional<std::string> text_eq_index;  // only for TextEquality requests
};

Result<WriteDictionaryIds, DictEnsureError> ensure_write_dictionary_ids(const Connection& conn, Catalog& catalog,
                                                                        const WriteDictionaryRequest& request);

// One node endpoint of a native path: optional label, the key it is matched
// on (none: the path does not apply) and filter properties (key, value).
template <class Value>
struct EndpointSpec {
  std::string name;
  std::optional<std::string> label;
  std::optional<std::string> match_key;
  std::vector<std::pair<std::string, Value>> filters;
};

struct EndpointNotApplicable {
  std::string name;
};
struct EndpointNoMatch {};
template <class Value>
struct EndpointResolved {
  std::vector<std::int64_t> label_groups;  // empty when no label was given
  bool any_label = false;
  std::int64_t match_key_id = 0;
  std::vector<std::pair<std::int64_t, Value>> filters;  // (key id, value) in the order given
  std::string name;
  std::optional<std::string> text_eq_index;
};
template <class Value>
using EndpointIds = std::variant<EndpointNotApplicable, EndpointNoMatch, EndpointResolved<Value>>;

// The id part of endpoint resolution, without the filter values.
struct EndpointKeyIds {
  std::vector<std::int64_t> label_groups;
  bool any_label = false;
  std::int64_t match_key_id = 0;
  std::vector<std::int64_t> filter_key_ids;  // in the order of the given keys
  std::optional<std::string> text_eq_index;
};
// nullopt: no match is possible (unknown label or match key, or a label in no
// group); nothing is inserted then. Otherwise the filter keys are ensured.
Result<std::optional<EndpointKeyIds>, DictEnsureError> resolve_endpoint_key_ids(
    const Connection& conn, Catalog& catalog, const std::optional<std::string>& label, std::string_view match_key,
    std::span<const std::string_view> filter_keys);

template <class Value>
Result<EndpointIds<Value>, DictEnsureError> resolve_endpoint_filter_ids(const Connection& conn, Catalog& catalog,
                                                                        const EndpointSpec<Value>& endpoint) {
  if (!endpoint.match_key) return EndpointIds<Value>(EndpointNotApplicable{endpoint.name});
  auto ids = resolve_endpoint_key_ids(conn, catalog, endpoint.label, *endpoint.match_key, assignment_keys(endpoint.filters));
  if (!ids) return Err(std::move(ids).error());
  if (!*ids) return EndpointIds<Value>(EndpointNoMatch{});
  EndpointKeyIds& k = **ids;
  EndpointResolved<Value> out{std::move(k.label_groups), k.any_label, k.match_key_id, {}, endpoint.name,
                              std::move(k.text_eq_index)};
  out.filters.reserve(endpoint.filters.size());
  for (std::size_t i = 0; i < endpoint.filters.size(); ++i) out.filters.emplace_back(k.filter_key_ids[i], endpoint.filters[i].second);
  return EndpointIds<Value>(std::move(out));
}

}  // namespace nuxo::core
