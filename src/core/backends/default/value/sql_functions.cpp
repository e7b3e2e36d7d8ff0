/*
 * Holds the table of SQL functions and installs it on a SQLite connection. Each row ties an SQL
 * name and argument count to a C++ body or an aggregate descriptor, with an optional integer that
 * the body receives as its parameter, so one body can serve several SQL names. Registration walks
 * the rows in order, then adds two table registrations, and stops at the first failure. SQLite
 * keeps functions per connection, so every connection whose SQL uses these names needs its own
 * call.
 */
#include "core/backends/default/value/sql_functions.h"

#include <array>

#include "core/backends/default/value/aggregate_functions.h"
#include "core/backends/default/value/arithmetic_functions.h"
#include "core/backends/default/value/comparison_functions.h"
#include "core/backends/default/value/conversion_functions.h"
#include "core/backends/default/value/group_counts.h"
#include "core/backends/default/value/json_concat.h"
#include "core/backends/default/value/list_each_table.h"
#include "core/backends/default/value/list_functions.h"
#include "core/backends/default/value/merge_list_key.h"
#include "core/backends/default/value/node_value_blob.h"
#include "core/backends/default/value/path_functions.h"
#include "core/backends/default/value/pattern_entity_id.h"
#include "core/backends/default/value/range_function.h"
#include "core/backends/default/value/temporal_arithmetic_functions.h"
#include "core/backends/default/value/temporal_functions.h"
#include "core/backends/default/value/vector_similarity.h"
#include "core/backends/default/value/walk_hop_limit.h"
#include "core/backends/default/value/write_refusals.h"

namespace nuxo::core {

namespace {

// Table rows carry a plain int, hence the casts. The four comparison names share cypher_compare
// and differ only in this value: nuxo_cypher_lte(2, 3) runs it with kLte. Equality has bodies of
// its own and takes no operator here.
constexpr int kLt = static_cast<int>(CompareOp::Lt);
constexpr int kLte = static_cast<int>(CompareOp::Lte);
constexpr int kGt = static_cast<int>(CompareOp::Gt);
constexpr int kGte = static_cast<int>(CompareOp::Gte);
// For cypher_bool_logic only. Once cast, the compiler can no longer tell these from the comparison
// constants, so kAnd in a cypher_compare row would build and select whatever operator has the same
// number.
constexpr int kAnd = static_cast<int>(LogicOp::And);
constexpr int kOr = static_cast<int>(LogicOp::Or);
constexpr int kXor = static_cast<int>(LogicOp::Xor);
// Selects the rule within cypher_quantifier. The SQL functions take a single argument, so the
// choice of quantifier can reach the body only through this parameter.
constexpr int kAll = static_cast<int>(Quantifier::All);
constexpr int kAny = static_cast<int>(Quantifier::Any);
constexpr int kSingle = static_cast<int>(Quantifier::Single);
// The minimum and maximum aggregates share one descriptor, kExtremeAggregate. A row that left the
// constant out would fall back to the default parameter and could silently compute the other
// extreme.
constexpr int kMinimum = static_cast<int>(Extreme::Minimum);
constexpr int kMaximum = static_cast<int>(Extreme::Maximum);
// Both percentile aggregates use kPercentileAggregate with two SQL arguments; the discrete or
// continuous choice is fixed by the row and is not an argument of the query.
constexpr int kDiscrete = static_cast<int>(PercentileKind::Discrete);
constexpr int kContinuous = static_cast<int>(PercentileKind::Continuous);
// These two and kAnyEntity go to cypher_pattern_entity_id. Which kind of entity is asked for is
// therefore settled by the SQL name that the query calls.
constexpr int kPatternNode = static_cast<int>(PatternEntity::Node);
constexpr int kPatternRelationship = static_cast<int>(PatternEntity::Relationship);
// Used by nuxo_cypher_entity_id, the row that does not fix the entity to a node or a relationship.
constexpr int kAnyEntity = static_cast<int>(PatternEntity::Any);

// One row per registration, in the order SQLite receives them. A commented
// row is a function whose body does not exist yet: it is registered once its
// row is enabled, never as a stand-in.
constexpr std::array kTable = {
    scalar_function("nuxo_value_to_json_text", 1, value_to_json_text),
    scalar_function("nuxo_stored_element_json_text", 1, stored_element_json_text),
    scalar_function("nuxo_element_json_text", 1, element_json_text),
    scalar_function("nuxo_value_to_display_text", 1, value_to_display_text),
    scalar_function("nuxo_cypher_sort_key", 1, cypher_sort_key),
    scalar_function_with_shortcut("nuxo_cypher_group_key", 1, cypher_group_key, cypher_group_key_as_is),
    scalar_function("nuxo_cypher_to_boolean", 1, cypher_to_boolean),
    scalar_function("nuxo_cypher_to_integer", 1, cypher_to_integer),
    scalar_function("nuxo_cypher_to_float", 1, cypher_to_float),
    scalar_function("nuxo_cypher_to_string", 1, cypher_to_string),
    scalar_function("nuxo_cypher_labels_node_id", 1, cypher_labels_node_id),
    scalar_function("nuxo_cypher_type_edge_id", 1, cypher_type_edge_id),
    scalar_function("nuxo_cypher_start_node_edge_id", 1, cypher_endpoint_edge_id, 0),
    scalar_function("nuxo_cypher_end_node_edge_id", 1, cypher_endpoint_edge_id, 1),
    scalar_function("nuxo_cypher_graph_entity_kind", 1, cypher_graph_entity_kind),
    scalar_function("nuxo_cypher_graph_entity_id", 1, cypher_graph_entity_id),
    scalar_function("nuxo_cypher_pattern_node_id", 2, cypher_pattern_entity_id, kPatternNode),
    scalar_function("nuxo_cypher_pattern_relationship_id", 2, cypher_pattern_entity_id, kPatternRelationship),
    scalar_function("nuxo_cypher_entity_id", 2, cypher_pattern_entity_id, kAnyEntity),
    scalar_function("nuxo_cypher_delete_targets", 2, cypher_delete_targets),
    scalar_function("nuxo_cypher_delete_blocked", 1, cypher_delete_blocked),
    scalar_function("nuxo_cypher_deleted_entity_access", 2, cypher_deleted_entity_access),
    scalar_function("nuxo_cypher_create_missing_endpoint", 1, cypher_create_missing_endpoint),
    scalar_function("nuxo_cypher_merge_null_key", 2, cypher_merge_null_key),
    scalar_function("nuxo_cypher_set_map_refused", 2, cypher_set_map_refused),
    scalar_function("nuxo_cypher_eq", 2, cypher_eq),
    scalar_function("nuxo_cypher_ne", 2, cypher_ne),
    scalar_function("nuxo_cypher_lt", 2, cypher_compare, kLt),
    scalar_function("nuxo_cypher_lte", 2, cypher_compare, kLte),
    scalar_function("nuxo_cypher_gt", 2, cypher_compare, kGt),
    scalar_function("nuxo_cypher_gte", 2, cypher_compare, kGte),
    scalar_function("nuxo_cypher_plus", 2, cypher_plus),
    scalar_function("nuxo_cypher_plus_chain", -1, cypher_plus_chain),
    scalar_function("nuxo_cypher_div", 2, cypher_div),
    scalar_function("nuxo_cypher_sub", 2, cypher_sub_mul, kTemporalSub),
    scalar_function("nuxo_cypher_mul", 2, cypher_sub_mul, kTemporalMul),
    scalar_function("nuxo_cypher_mod", 2, cypher_mod),
    scalar_function("nuxo_cypher_neg", 1, cypher_neg),
    scalar_function("nuxo_cypher_ceil", 1, cypher_ceil),
    scalar_function("nuxo_cypher_pow", 2, cypher_pow),
    scalar_function("nuxo_cypher_sqrt", 1, cypher_sqrt),
    scalar_function("nuxo_cypher_round", 1, cypher_round),
    scalar_function("nuxo_cypher_round", 2, cypher_round),
    scalar_function("nuxo_cypher_vector_similarity_cosine", 2, cypher_vector_similarity_cosine),
    scalar_function("nuxo_cypher_canonical_property_value", 1, cypher_canonical_property_value),
    scalar_function("nuxo_bound_property_value", 2, bound_property_value),
    scalar_function("nuxo_merge_key_digest", 1, merge_key_digest),
    scalar_function("nuxo_merge_list_key", 1, merge_list_key_function),
    scalar_function("nuxo_bound_cell_value", 2, bound_cell_value),
    scalar_function("nuxo_node_value_blob", 3, node_value_blob),
    scalar_function("nuxo_keyed_node_value_blob", -1, keyed_node_value_blob),
    scalar_function("nuxo_cypher_substring", 2, cypher_substring),
    scalar_function("nuxo_cypher_substring", 3, cypher_substring),
    scalar_function("nuxo_cypher_list_slice", 5, cypher_list_slice),
    scalar_function("nuxo_cypher_size", 1, cypher_size),
    scalar_function("nuxo_json_concat", -1, json_concat),
    scalar_function("nuxo_cypher_range", 3, cypher_range),
    scalar_function("nuxo_walk_past_hop_limit", 1, walk_past_hop_limit),
    scalar_function("nuxo_cypher_list_element", 2, cypher_list_element),
    scalar_function("nuxo_cypher_map_member", 2, cypher_map_member),
    scalar_function("nuxo_cypher_property_road", 1, cypher_property_road),
    scalar_function("nuxo_cypher_subscript_refused", 2, cypher_subscript_refused),
    scalar_function("nuxo_cypher_list_argument", 2, cypher_list_argument),
    scalar_function("nuxo_cypher_in_list_check", 1, cypher_in_list_check),
    scalar_function("nuxo_cypher_path_argument", 2, cypher_path_argument),
    scalar_function("nuxo_cypher_path_length", 1, cypher_path_length),
    scalar_function("nuxo_json_element_value", 1, json_element_value),
    scalar_function("nuxo_cypher_all", 1, cypher_quantifier, kAll),
    scalar_function("nuxo_cypher_any", 1, cypher_quantifier, kAny),
    scalar_function("nuxo_cypher_single", 1, cypher_quantifier, kSingle),
    scalar_function("nuxo_cypher_reverse", 1, cypher_reverse),
    scalar_function("nuxo_cypher_lower", 1, cypher_lower),
    scalar_function("nuxo_cypher_temporal_add", 2, cypher_temporal_arithmetic, kTemporalAdd),
    scalar_function("nuxo_cypher_temporal_sub", 2, cypher_temporal_arithmetic, kTemporalSub),
    scalar_function("nuxo_cypher_temporal_mul", 2, cypher_temporal_arithmetic, kTemporalMul),
    scalar_function("nuxo_cypher_temporal_div", 2, cypher_temporal_arithmetic, kTemporalDiv),
    scalar_function("nuxo_cypher_temporal_component", 2, cypher_temporal_component),
    scalar_function("nuxo_cypher_realtime_millis", 0, cypher_realtime_millis, 0, kInnocuousOnly),
    scalar_function("nuxo_cypher_temporal_current", -1, cypher_temporal_current, 0, kInnocuousOnly),
    scalar_function("nuxo_cypher_temporal_from_string", 2, cypher_temporal_from_string),
    scalar_function("nuxo_cypher_temporal_from_map", -1, cypher_temporal_from_map),
    scalar_function("nuxo_cypher_temporal_truncate", -1, cypher_temporal_truncate),
    scalar_function("nuxo_cypher_duration_between", 3, cypher_duration_between),
    scalar_function("nuxo_cypher_datetime_fromepoch", 2, cypher_datetime_fromepoch),
    scalar_function("nuxo_cypher_datetime_fromepochmillis", 1, cypher_datetime_fromepochmillis),
    scalar_function("nuxo_cypher_bool_and", 2, cypher_bool_logic, kAnd),
    scalar_function("nuxo_cypher_bool_or", 2, cypher_bool_logic, kOr),
    scalar_function("nuxo_cypher_bool_xor", 2, cypher_bool_logic, kXor),
    scalar_function("nuxo_cypher_bool_not", 1, cypher_bool_not),
    aggregate_function("nuxo_cypher_sum", 1, &kSumAggregate),
    aggregate_function("nuxo_cypher_avg", 1, &kAvgAggregate),
    aggregate_function("nuxo_cypher_min", 1, &kExtremeAggregate, kMinimum),
    aggregate_function("nuxo_cypher_max", 1, &kExtremeAggregate, kMaximum),
    aggregate_function("nuxo_cypher_collect", 1, &kCollectAggregate),
    aggregate_function("nuxo_cypher_collect_distinct", 1, &kCollectDistinctAggregate),
    aggregate_function("nuxo_cypher_percentile_disc", 2, &kPercentileAggregate, kDiscrete),
    aggregate_function("nuxo_cypher_percentile_cont", 2, &kPercentileAggregate, kContinuous),
    aggregate_function("nuxo_cypher_group_counts", 2, &kGroupCountsAggregate),
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the life of the program and
// callers need not copy the rows. It covers the functions only; the two tables added during
// registration are not in it.
std::span<const FunctionSpec> sql_function_table() { return kTable; }

// Needs an open connection, and must run before SQL that names these functions is prepared on it,
// since SQLite resolves function names while preparing a statement.
Status<std::string> register_sql_functions(sqlite3* db) {
  // SQLite tells functions apart by name and argument count, so the one- and two-argument rows of
  // nuxo_cypher_round live side by side. Two rows with the same name and count would not: the
  // later one would replace the earlier. A count of -1 accepts any number of arguments, leaving
  // the body to check how many it got.
  for (const FunctionSpec& entry : kTable) {
    // Returns the first failure unchanged. Rows already registered are not taken back here, so
    // after an error the connection may hold part of the table and should not be used as if it
    // were complete.
    if (auto status = register_function(db, entry); !status) return status;
  }
  // Tables that SQL reads rows from are not scalar or aggregate functions and have no
  // FunctionSpec, so each is registered by a call of its own after the loop.
  if (auto status = register_list_each_table(db); !status) return status;
  // Its status is the result of the whole registration: success here means that every step before
  // it succeeded too. A further step has to go above this line or take over the return.
  return register_group_rows_table(db);
}

}  // namespace nuxo::core
