#pragma once
// Full-text indexes in the catalog: their definitions and states, and the
// document (the indexed texts) of one node or relationship.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/index/vector_index_definition.h"

namespace nuxo::core {

struct FulltextIndexDefinition {
  std::string index_name;
  EntityKind entity_kind = EntityKind::Node;
  std::vector<std::string> labels;      // labels, or relationship types
  std::vector<std::string> properties;  // or the single name "*"
  std::string analyzer;
  std::string options_json = "{}";
};

// (property name, text) pairs in property-name order.
using FulltextDocument = std::vector<std::pair<std::string, std::string>>;

[[nodiscard]] IndexResult validate_fulltext_index_definition(const FulltextIndexDefinition& definition);
[[nodiscard]] IndexValue<std::optional<FulltextIndexDefinition>> load_fulltext_index_definition(
    const Connection& conn, std::string_view index_name);
// Index names in byte order.
[[nodiscard]] IndexValue<std::vector<std::string>> list_fulltext_index_names(const Connection& conn);
// The definitions in name order; a row gone meanwhile is skipped.
[[nodiscard]] IndexValue<std::vector<FulltextIndexDefinition>> list_fulltext_indexes(const Connection& conn);
// False as well when the catalog table does not exist.
[[nodiscard]] IndexValue<bool> any_fulltext_index_exists(const Connection& conn);

bool index_has_all_properties(const FulltextIndexDefinition& definition);

// ONLINE, generation + 1, no failure message.
[[nodiscard]] IndexResult mark_fulltext_index_online(const Connection& conn, std::string_view index_name);
[[nodiscard]] IndexResult mark_fulltext_index_failed(const Connection& conn, std::string_view index_name,
                                                     std::string_view message);

// The entity's document for the index; none when the entity is gone or not
// covered (labels or type). Only values stored as text count.
[[nodiscard]] IndexValue<std::optional<FulltextDocument>> fulltext_document(const Connection& conn,
                                                                          const FulltextIndexDefinition& definition,
                                                                          std::int64_t entity_id);

}  // namespace nuxo::core
