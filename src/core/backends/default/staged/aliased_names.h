#pragma once
// A projection scope in which some names stand for SQL already written: an
// aggregate alias for its aggregate call, a grouped or projected alias for
// its column. Names outside the map read the binds row as the scope does,
// or, over rows that no longer are binds rows (the grouped rows of an
// aggregation), are refused.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/staged/projection_scope.h"

namespace nuxo::core {

// Output alias -> the SQL that stands for it.
using ExprAliasMap = std::map<std::string, std::string, std::less<>>;

class AliasedNames final : public StagedNames {
 public:
  // Binds: unmapped names read the binds row `b`. MappedOnly: every name
  // must be in the map.
  enum class Rest : std::uint8_t { Binds, MappedOnly };

  // REQUIRES: `scope` and `aliases` outlive this object.
  AliasedNames(const BindsProjection& scope, const ExprAliasMap& aliases, Rest rest)
      : scope_(scope), aliases_(aliases), rest_(rest) {}

  [[nodiscard]] Result<std::string, QueryError> expr_sql(const IRExprT& expr) const;
  const BindsProjection& scope() const { return scope_; }

  Result<std::string, QueryError> var(std::string_view name) const override;
  Result<std::string, QueryError> scalar_slot(VarSlot slot) const override;
  Result<std::string, QueryError> row_field(std::string_view alias,
                                            std::optional<std::string_view> field) const override;
  Result<std::string, QueryError> graph(const GraphRefT& access) const override;
  Result<std::string, QueryError> entity(StagedEntity kind, std::string_view var) const override;
  std::optional<Result<std::string, QueryError>> entity_element(const IRExprT& expr) const override;
  std::string comparison_operand(const IRExprT& expr, std::string sql, bool always) const override;
  Result<std::string, QueryError> correlated_id(VarKind kind, std::string_view alias) const override;

 private:
  std::optional<std::string> mapped(std::string_view name) const;
  QueryError outside(std::string_view what) const;

  const BindsProjection& scope_;
  const ExprAliasMap& aliases_;
  Rest rest_;
};

}  // namespace nuxo::core
