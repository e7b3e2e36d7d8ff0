#pragma once
// The plan of a variable-length read: which paths to walk (VarlenTraversal)
// and what the walk writes into its temporary table (VarlenOutput). The
// planner builds it; the runtime callback only reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ql/analyzer/clause.h"
#include "types/sql_value.h"

namespace nuxo::core {

// Property equalities with the values in their stored form.
using StoredEqualities = std::vector<std::pair<std::string, types::SqlValue>>;

// Direction of the relationship scan, relative to the walk.
enum class WalkDirection : std::uint8_t { Left = 0, Right = 1, Any = 2 };

struct StartSource {
  struct AllMatching {
    friend bool operator==(const AllMatching&, const AllMatching&) = default;
  };
  struct Ids {
    std::vector<std::int64_t> ids;
    friend bool operator==(const Ids&, const Ids&) = default;
  };
  struct PropertyIn {
    std::string key;
    std::vector<types::SqlValue> values;
    friend bool operator==(const PropertyIn&, const PropertyIn&) = default;
  };
  std::variant<AllMatching, Ids, PropertyIn> source;
  friend bool operator==(const StartSource&, const StartSource&) = default;
};

struct VarlenTraversal {
  std::vector<std::string> start_labels;
  std::vector<std::string> end_labels;
  StoredEqualities end_properties;  // tested on the node that ends a path only
  StoredEqualities rel_properties;
  std::vector<std::string> rel_types;  // empty: every type
  StartSource start_source;
  std::uint64_t min_hops = 1;
  std::uint64_t max_hops = 1;
  // Path-shaped columns list the walk backwards (the walk starts at the
  // pattern's right-hand node).
  bool reverse_path = false;
  WalkDirection direction = WalkDirection::Any;
  friend bool operator==(const VarlenTraversal&, const VarlenTraversal&) = default;
};

// A value of one node of a path: its id or the stored value of a property.
// `var` and `alias` are the planner's; the walk reads the kind and key.
struct EndpointValue {
  struct Id {
    std::string var;
    std::string alias;
    friend bool operator==(const Id&, const Id&) = default;
  };
  struct Property {
    std::string var;
    std::string key;
    std::string alias;
    friend bool operator==(const Property&, const Property&) = default;
  };
  std::variant<Id, Property> value;

  const std::string& var() const {
    return std::visit([](const auto& v) -> const std::string& { return v.var; }, value);
  }
  const std::string& alias() const {
    return std::visit([](const auto& v) -> const std::string& { return v.alias; }, value);
  }
  // The property key; none for the id.
  const std::string* key() const {
    const auto* p = std::get_if<Property>(&value);
    return p != nullptr ? &p->key : nullptr;
  }
  friend bool operator==(const EndpointValue&, const EndpointValue&) = default;
};

// Order items of projected rows: a visible column by index, or a hidden
// value written into h{slot}.
struct ProjectedOrderItem {
  struct Column {
    std::size_t index;
    friend bool operator==(const Column&, const Column&) = default;
  };
  struct Hidden {
    EndpointValue value;
    std::size_t slot;
    friend bool operator==(const Hidden&, const Hidden&) = default;
  };
  std::variant<Column, Hidden> item;
  bool descending = false;
  friend bool operator==(const ProjectedOrderItem&, const ProjectedOrderItem&) = default;
};

struct PathColumn {
  enum class Shape : std::uint8_t {
    WholePath,
    HopCount,
    NodeList,
    RelationshipList,
    RelationshipVariable,
    RelationshipVariableSize,
    Endpoint,
  };
  Shape shape = Shape::WholePath;
  std::string name;  // output name
  // Shape::Endpoint only: the value, of the last node of the walk when
  // `use_end`, else of its first.
  std::optional<EndpointValue> endpoint;
  bool use_end = false;
  friend bool operator==(const PathColumn&, const PathColumn&) = default;
};

struct PathOrderItem {
  enum class Kind : std::uint8_t { ColumnRef, HopCount, RelationshipVariableSize, Endpoint };
  Kind kind = Kind::ColumnRef;
  std::size_t index = 0;  // ColumnRef: the visible column; otherwise the slot
  std::optional<EndpointValue> endpoint;  // Kind::Endpoint
  bool use_end = false;
  bool descending = false;
  friend bool operator==(const PathOrderItem&, const PathOrderItem&) = default;
};

struct VarlenOutput {
  struct Endpoint {
    EndpointValue item;
    bool use_end = false;
    bool copies = true;
    std::string name;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
  };
  struct ProjectedRows {
    std::vector<EndpointValue> columns;
    std::vector<ProjectedOrderItem> order;
    friend bool operator==(const ProjectedRows&, const ProjectedRows&) = default;
  };
  struct PathValues {
    std::vector<PathColumn> columns;
    std::vector<PathOrderItem> order;
    friend bool operator==(const PathValues&, const PathValues&) = default;
  };
  struct PathLengths {
    bool copies = true;
    std::string name;
    std::string path_var;
    friend bool operator==(const PathLengths&, const PathLengths&) = default;
  };
  struct PathCount {
    std::string name;
    friend bool operator==(const PathCount&, const PathCount&) = default;
  };
  std::variant<Endpoint, ProjectedRows, PathValues, PathLengths, PathCount> kind;
  friend bool operator==(const VarlenOutput&, const VarlenOutput&) = default;
};

struct VarlenPathPlan {
  VarlenTraversal traversal;
  std::vector<ql::analyzer::OrderBy> order_by;  // read by the final SELECT only
  std::optional<ql::analyzer::Skip> skip;       // read by PathValues only
  std::optional<ql::analyzer::Limit> limit;     // read by PathValues only
  VarlenOutput output;
};

// Result tables of the walk.
inline constexpr std::string_view kVarlenEndpointTable = "__nuxo_native_varlen_endpoint";
inline constexpr std::string_view kVarlenPathEndpointTable = "__nuxo_native_varlen_path_endpoint";
inline constexpr std::string_view kVarlenPathCountTable = "__nuxo_native_varlen_path_count";
inline constexpr std::string_view kVarlenProjectedRowsTable = "__nuxo_native_varlen_projected_rows";
inline constexpr std::string_view kVarlenPathValuesTable = "__nuxo_native_varlen_path_values";

}  // namespace nuxo::core
