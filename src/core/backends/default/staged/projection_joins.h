#pragma once
// The graph reads of one projection-stage statement: property values and
// relationship type names reach the SELECT through LEFT JOINs on the binds
// row's id columns, which the join context hands out once per (variable,
// key) and writes right after the FROM line. Aliases run np0, np1, ... for
// node properties, ep0, ... for relationship properties and e_ty0/et_ty0
// (de_ty0 with a deleted-types table) for types, fresh in each statement.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// What the runtime hands the projection stage for one segment.
struct Stage5Context {
  // Dictionary ids by name; -1 for a name the dictionary does not hold.
  OrderedNameIdMap property_keys;
  OrderedNameIdMap labels;
  // The table in which the write stage recorded (edge_id, type_id) of every
  // relationship the statement deleted; a generated name, written unquoted.
  std::optional<std::string> deleted_types_table;
  // Whether the statement wrote before this projection: values made before
  // hold nodes and relationships as they were then.
  bool after_writes = false;
};

// The property-key id of `key`; an internal error when the statement's ids
// lack it.
[[nodiscard]] Result<std::int64_t, QueryError> key_id_for(const Stage5Context& context, std::string_view key);

// `value`, a read of the properties or labels of the node (or relationship)
// `var` whose id is `id`: where the entity was deleted earlier in the
// statement, the read fails with EntityNotFound (DeletedEntityAccess).
std::string deleted_entity_guard_sql(VarKind kind, std::string_view var, std::string_view id, std::string_view value);

inline constexpr std::size_t kMaxProjectionJoins = 32;

class ProjectionJoinContext {
 public:
  // With `after_delete`, a property read of a node or relationship that a
  // DELETE of the statement removed fails (deleted_entity_guard_sql).
  explicit ProjectionJoinContext(std::optional<std::string> deleted_types_table = std::nullopt,
                                 bool after_delete = false)
      : deleted_types_table_(std::move(deleted_types_table)), after_delete_(after_delete) {}

  // "{alias}.value": the stored value of property `key` of the node or
  // relationship whose id the binds column "<var>__id" holds; NULL when
  // absent. Past kMaxProjectionJoins joins, a sub-select of the value (SQLite
  // joins at most 64 tables). Nothing is added when the context fails.
  [[nodiscard]] Result<std::string, QueryError> property_sql(const Stage5Context& context, VarKind kind,
                                                             std::string_view var, std::string_view key);
  // "{alias}.type": the type name of relationship `var`, also of one that
  // the statement deleted before.
  std::string edge_type_sql(std::string_view var);

  // Every join in the order added, each ending in a newline.
  std::string sql() const;

 private:
  std::optional<std::string> deleted_types_table_;
  bool after_delete_ = false;
  std::vector<std::string> joins_;
  std::map<std::string, std::string, std::less<>> aliases_;  // join key -> alias (a value's SQL for a property)
  std::uint64_t node_props_ = 0;
  std::uint64_t edge_props_ = 0;
  std::uint64_t edge_types_ = 0;
};

}  // namespace nuxo::core
