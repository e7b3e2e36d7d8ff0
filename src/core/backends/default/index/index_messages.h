#pragma once
// Fixed message texts of the index commands and the secondary indexes.

#include <string>
#include <string_view>

#include "core/errors.h"

namespace nuxo::core::msg {

// "failed to resolve key_id for {property}: {error}"
std::string key_id_unresolved(std::string_view property, std::string_view error);

// "{statement} requires a file-backed database; in-memory databases cannot
// keep a {engine} sidecar"
std::string index_needs_file_database(std::string_view statement, std::string_view engine);

// A property index that exists already: "index '{name}' already exists" for
// a named index, else "an index for label '{label}' on property '{property}'
// already exists" ("relationship type" for a relationship index).
std::string property_index_exists(const std::string* name, bool relationship, std::string_view label,
                                  std::string_view property);

// DROP INDEX of a name no index has: "index '{name}' does not exist".
std::string index_not_found(std::string_view name);

// The sidecar engines as messages name them.
inline constexpr std::string_view kVectorEngine = "usearch";
inline constexpr std::string_view kFulltextEngine = "xapian";

// A runtime callback's failure whose text reaches the host as it stands.
StorageError index_failure(std::string message);

}  // namespace nuxo::core::msg
