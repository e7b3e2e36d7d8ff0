#pragma once
// How the expressions of a staged block read the block's binds row: a
// scalar variable (by name, or by its slot in the block's scalar list) and a
// row field each become SQL over that row. The staged stages implement it;
// the expression writer borrows it for one emission.

#include <string>
#include <string_view>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class StagedNames {
 public:
  virtual ~StagedNames() = default;

  [[nodiscard]] virtual Result<std::string, QueryError> var(std::string_view name) const = 0;
  [[nodiscard]] virtual Result<std::string, QueryError> scalar_slot(VarSlot slot) const = 0;
  // alias.field; the fields "", "__self", "__value" and "value" mean the
  // whole value of the alias.
  [[nodiscard]] virtual Result<std::string, QueryError> row_field(std::string_view alias,
                                                                 std::string_view field) const = 0;
  // A graph access to a variable by slot: the write stage reads bound
  // nodes and relationships through the row's id columns. Others answer
  // that it is not built.
  [[nodiscard]] virtual Result<std::string, QueryError> graph_slot(const GraphRef<VarSlot>& ref) const;
};

}  // namespace nuxo::core
