#pragma once
// The names of a staged block's binds row as its expressions read them: a
// map from column-like names ("x", "x__value", "row__field") to the SQL that
// yields them where the expression is evaluated. A variable reads its own
// name, else its carried value "<name>__value"; a row field reads its column
// "<alias>__<field>", else a member of the alias's value.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/backends/default/sql/name_tables.h"
#include "core/backends/default/sql/staged_names.h"

namespace nuxo::core {

using BindsValueMap = std::map<std::string, std::string, std::less<>>;

// Which stage reads, which decides the refusal texts.
enum class BindsRowReader : std::uint8_t { BindingStage, ProjectionStage };

class BindsRowNames final : public StagedNames {
 public:
  // REQUIRES: `values` and `scalar_vars` outlive the object.
  BindsRowNames(const BindsValueMap& values, std::span<const std::string> scalar_vars, BindsRowReader reader)
      : values_(values), scalar_vars_(scalar_vars), reader_(reader) {}

  Result<std::string, QueryError> var(std::string_view name) const override;
  Result<std::string, QueryError> scalar_slot(VarSlot slot) const override;
  Result<std::string, QueryError> row_field(std::string_view alias,
                                            std::optional<std::string_view> field) const override;

  // The scalar variable in `slot`; none outside the list.
  const std::string* scalar_name(VarSlot slot) const;
  // Whether the row holds `name` as a value.
  bool holds(std::string_view name) const;
  // Where the reading stage's SQL reads key names: the binding stage reads
  // the statement's copies.
  NameTables name_tables() const;

 private:
  const std::string* find(std::string_view name) const;
  // The whole value of `alias`: its carried value column, else its own.
  const std::string* whole_value(std::string_view alias) const;

  const BindsValueMap& values_;
  std::span<const std::string> scalar_vars_;
  BindsRowReader reader_;
};

// A map of every name to its quoted column on `row_alias` ("b"."x" reads
// b."x").
BindsValueMap binds_columns_on(std::string_view row_alias, std::span<const std::string> columns);

}  // namespace nuxo::core
