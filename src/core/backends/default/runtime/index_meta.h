#pragma once
// The index-metadata registry: per kind of property index and per key id, the
// name of the SQLite index created for that key (table nuxo_index_meta).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/native/native_endpoint.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;

// Full-text-value equality on node_property for one key.
inline constexpr std::string_view INDEX_KIND_NP_TXT_FULL_EQ = "np_txt_full_eq";
// The same on edge_property.
inline constexpr std::string_view INDEX_KIND_EP_TXT_FULL_EQ = "ep_txt_full_eq";
// Numeric index on edge_property for one key.
inline constexpr std::string_view INDEX_KIND_EP_NUM = "ep_num";

// INSERT OR REPLACE of one registry row; registering (kind, key) again
// replaces the index name.
std::string register_index_meta_sql(std::string_view kind, std::int64_t key_id, std::string_view index_name);

// The index registered under `kind` for `key_id`, if any.
Result<std::optional<std::string>, StorageError> registered_index_name(const Connection& conn, std::string_view kind,
                                                                       std::int64_t key_id);
// The 'np_txt_full_eq' index registered for `key_id`, if any.
Result<std::optional<std::string>, StorageError> text_eq_index_name(const Connection& conn, std::int64_t key_id);

// SQL that creates the temporary table `temp_table` (node_id, label_group_id,
// value) and fills it with the nodes of `endpoint` whose text value of the key
// equals a value of `values_table` (a table with a `value` column holding each
// value once). `temp_table` is an engine-generated name written unquoted, so it
// must be a plain identifier (is_plain_identifier); anything else is refused.
Result<std::string, QueryError> text_equality_candidates_sql(std::string_view temp_table,
                                                             std::string_view values_table,
                                                             const NativeEndpointSpec& endpoint);

}  // namespace nuxo::core
