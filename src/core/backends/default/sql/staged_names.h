#pragma once
// How the expressions of a staged block read the block's binds row: a
// scalar variable (by name, or by its slot in the block's scalar list) and a
// row field each become SQL over that row. The staged stages implement it;
// the expression writer borrows it for one emission. Graph accesses and
// whole nodes, relationships and paths are read by the stages that hold
// the graph variables' ids; a reader without them never receives such an
// expression, and the defaults report the broken invariant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

enum class StagedEntity : std::uint8_t { Node, Relationship, Path };

class StagedNames {
 public:
  virtual ~StagedNames() = default;

  [[nodiscard]] virtual Result<std::string, QueryError> var(std::string_view name) const = 0;
  [[nodiscard]] virtual Result<std::string, QueryError> scalar_slot(VarSlot slot) const = 0;
  // alias.field; without a field, the whole value of the alias.
  [[nodiscard]] virtual Result<std::string, QueryError> row_field(std::string_view alias,
                                                                 std::optional<std::string_view> field) const = 0;

  [[nodiscard]] virtual Result<std::string, QueryError> graph(const GraphRefT&) const {
    return Err(no_graph_variables());
  }
  // The whole value of a node, relationship or path variable.
  [[nodiscard]] virtual Result<std::string, QueryError> entity(StagedEntity, std::string_view) const {
    return Err(no_graph_variables());
  }
  // The same for a variable by slot, where expressions read slots.
  [[nodiscard]] virtual Result<std::string, QueryError> entity_slot(StagedEntity, VarSlot) const {
    return Err(no_graph_variables());
  }
  // An operand of an equality test as the test must read it: a run-time
  // reference the expression may yield is turned into the full value.
  // `always` asks for that whatever the expression.
  [[nodiscard]] virtual std::string comparison_operand(const IRExprT&, std::string sql, bool /*always*/) const {
    return sql;
  }
  // The json_array / json_object item of an expression that denotes a node,
  // relationship or path; none for any other expression.
  [[nodiscard]] virtual std::optional<Result<std::string, QueryError>> entity_element(const IRExprT&) const {
    return std::nullopt;
  }

  // The id of the row's node or relationship `alias` that an element of a
  // pattern count stands for.
  [[nodiscard]] virtual Result<std::string, QueryError> correlated_id(VarKind, std::string_view) const {
    return Err(no_graph_variables());
  }

  // A graph access to a variable by slot: the binding and write stages
  // read bound nodes and relationships through the row's id columns.
  [[nodiscard]] virtual Result<std::string, QueryError> graph_slot(const GraphRef<VarSlot>&) const {
    return Err(no_graph_variables());
  }

 protected:
  static QueryError no_graph_variables() {
    return internal_error("a graph variable was read where the staged row holds none");
  }
};

}  // namespace nuxo::core
