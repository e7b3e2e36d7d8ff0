#pragma once
// SQL pieces that several native read planners share: the LEFT JOINs that
// read one property per key, the result with the right column names and no
// rows, and the projection items of a single-relationship read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/errors.h"
#include "ql/analyzer/expression.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// SQLite joins at most this many tables in one SELECT; a native read that
// would join more declines, and the general road answers.
inline constexpr std::size_t kMaxJoinedTables = 64;

// One property LEFT JOIN: the key's id and the join's alias.
struct PropertyJoin {
  std::int64_t key_id = 0;
  std::string alias;
};

// Node property joins on `entity_id_sql`, concatenated.
std::string entity_property_joins_sql(std::string_view entity_id_sql, std::span<const PropertyJoin> joins);
// Relationship property joins on "matched_edge.id", concatenated.
std::string edge_property_joins_sql(std::span<const PropertyJoin> joins);

// A RETURN item's output name: its alias, else the implicit name of v.key
// or type(r); nothing for any other unaliased item.
std::optional<std::string> item_output_name(const ql::analyzer::ExprE& item);

// A result with the given column names: one row holding 0 under
// `count_name` when one is given, else no rows, one NULL column per name.
std::string empty_select_sql(const std::optional<std::string>& count_name, std::span<const std::string> names);
// The same wrapped as BeginDeferred, YieldSelect, Commit.
StatementPlan empty_select_plan(const std::optional<std::string>& count_name, std::span<const std::string> names);

// What a projection item of a single-relationship read reads.
enum class RelationshipEntity : std::uint8_t { Source = 0, Target = 1, Relationship = 2, Type = 3 };

struct RelationshipProjectionItem {
  RelationshipEntity entity = RelationshipEntity::Source;
  std::string key;  // empty for Type
  std::string name;
  std::optional<std::int64_t> key_id;  // set by resolve_projection_key when the key is known
};

// The variables of a (source)-[relationship]->(target) pattern, by stored
// direction.
struct RelationshipVariables {
  std::string source;
  std::string target;
  std::string relationship;
};

// type(r) of the relationship, or v.key of one of the three variables, under
// the item's output name; nothing for anything else.
std::optional<RelationshipProjectionItem> relationship_projection_item(const ql::analyzer::ExprE& item,
                                                                       const RelationshipVariables& vars);

// What an expression says about type(r) of the relationship among the three
// variables: the bare call (a projection), or a filter naming the types r
// may have (type(r) = 'T', 'T' = type(r), type(r) IN ['T', ...]; names
// deduplicated and sorted, none for an empty list). Nothing for anything
// else, type() of a node variable included.
struct RelationshipTypeUse {
  bool bare_call = false;
  std::vector<std::string> names;
};
std::optional<RelationshipTypeUse> relationship_type_filter_of(const ql::analyzer::ExprE& expr,
                                                               const RelationshipVariables& vars);

// The texts of a list literal of string literals (the empty list too);
// nothing for any other expression.
std::optional<std::vector<std::string>> text_literal_list(const ql::analyzer::ExprE& list);

// Looks the item's key up in the key dictionary (a Type item has none).
[[nodiscard]] Result<void, QueryError> resolve_projection_key(Database& db, RelationshipProjectionItem& item);

// One join per distinct known key of `entity`, in first-occurrence order,
// aliased "{prefix}_{k}".
std::vector<PropertyJoin> property_joins_of(std::span<const RelationshipProjectionItem> items,
                                            RelationshipEntity entity, std::string_view prefix);
// The alias of the join that reads `key_id` among `joins`.
const std::string* join_alias_of(std::span<const PropertyJoin> joins, std::int64_t key_id);

}  // namespace nuxo::core
