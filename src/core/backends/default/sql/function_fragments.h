#pragma once
// Function-call fragments: the SQL of Cypher functions that the engine's SQL
// functions or plain SQL evaluate, the subqueries that read one property of a
// node or relationship, the type name of a relationship, and the SQL that
// turns a label, relationship type or property key into its dictionary id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/sql/name_tables.h"
#include "core/engine/ir/expr.h"

namespace nuxo::core {

class Catalog;
class Connection;

// NULL when `id` is NULL, else `value`.
std::string null_unless_sql(std::string_view id, std::string_view value);
std::string size_fn_sql(std::string_view x);
std::string trim_sql(std::string_view x);
std::string lower_sql(std::string_view x);
std::string reverse_fn_sql(std::string_view x);
std::string to_float_sql(std::string_view x);
std::string to_integer_sql(std::string_view x);
std::string to_boolean_sql(std::string_view x);
std::string to_string_sql(std::string_view x);
std::string sort_key_sql(std::string_view x);
// What DISTINCT, grouping and UNION compare a value by: values equal in
// Cypher ([1] and [1.0], a node and its reference) give one key.
std::string group_key_value_sql(std::string_view x);
// The aggregate that sums `count` per group of `value` as GROUP BY of its
// group key would; nuxo_cypher_groups reads its answer back as rows.
std::string group_counts_sql(std::string_view value, std::string_view count);
std::string value_to_display_text_sql(std::string_view x);
std::string all_fn_sql(std::string_view x);
std::string any_fn_sql(std::string_view x);
std::string single_fn_sql(std::string_view x);
std::string substring_sql(std::string_view s, std::string_view start, std::optional<std::string_view> length);
// An absent bound is written NULL with its flag 0.
std::string list_slice_sql(std::string_view list, std::optional<std::string_view> from,
                           std::optional<std::string_view> to);
std::string duration_between_sql(types::DurationBetweenUnit unit, std::string_view a, std::string_view b);

// The SQL of the clock a current-instant function reads.
std::string temporal_clock_sql(TemporalClock clock);
// `kind` is the caller's text literal of the kind name.
std::string temporal_current_sql(std::string_view kind, TemporalClock clock, std::optional<std::string_view> tz);
// The builder writes `kind_name` as a text literal.
std::string temporal_from_string_sql(std::string_view kind_name, std::string_view text);
// Key texts with their value SQL, in the order given.
using SqlFields = std::vector<std::pair<std::string, std::string>>;
std::string temporal_from_map_sql(std::string_view kind_name, const SqlFields& fields);
std::string temporal_truncate_sql(std::string_view kind_name, std::string_view unit, std::string_view input,
                                  const SqlFields& fields);
std::string datetime_fromepoch_sql(std::string_view seconds, std::string_view nanoseconds);
std::string datetime_fromepochmillis_sql(std::string_view millis);

// The type name of a relationship id; NULL for NULL or a missing edge.
std::string edge_type_name_sql(std::string_view edge_id, NameTables tables = NameTables::Dictionaries);
// type(x) of a run-time value.
std::string rel_type_sql(std::string_view x, NameTables tables = NameTables::Dictionaries);

std::string value_col_sql(std::string_view alias);
std::string node_prop_value_sql(std::string_view node_id, std::string_view key_id);
std::string edge_prop_value_sql(std::string_view edge_id, std::string_view key_id);

// Dictionary ids by name, evaluated when the SQL runs.
// The name as an SQL expression.
std::string key_id_sql(std::string_view name_sql, NameTables tables = NameTables::Dictionaries);
std::string key_id_subselect_sql(std::string_view key);
std::string label_id_subselect_sql(std::string_view label);
std::string edge_type_id_subselect_sql(std::string_view type);

// What the cached dictionary lookups read: the handle's connection and
// catalog. Borrowed for one emission.
struct EmitterContext {
  const Connection* connection = nullptr;
  Catalog* catalog = nullptr;
};

// The id in decimal when the catalog knows the name, else the subselect by
// name (a failed lookup counts as unknown).
std::string key_id_const_sql(const EmitterContext& ctx, std::string_view key);
std::string label_id_const_sql(const EmitterContext& ctx, std::string_view label);
std::string edge_type_id_const_sql(const EmitterContext& ctx, std::string_view type);

}  // namespace nuxo::core
