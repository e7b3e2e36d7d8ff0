/*
 * Turns the names an expression uses into the SQL text a borrowed map holds for them. Lookups by
 * variable, by slot and by row field end in the same exact-match search; they differ in the
 * spelling tried first and in the error given when nothing matches. A slot is first turned into a
 * name through the scalar list and then read as a variable. The reader chosen at construction
 * picks the error and the tables key names are read from, not which columns are found.
 */
#include "core/backends/default/staged/binds_row_names.h"

#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

const std::string* BindsRowNames::find(std::string_view name) const {
  // The map compares with std::less<>, so the view is looked up as it is, without building a
  // string.
  auto it = values_.find(name);
  // The pointer leads into the borrowed map and is good only while that entry exists.
  return it == values_.end() ? nullptr : &it->second;
}

const std::string* BindsRowNames::whole_value(std::string_view alias) const {
  // With both "row__value" and "row" present the carried column wins here, while var() prefers the
  // plain name.
  if (const std::string* carried = find(std::string(alias) + "__value")) return carried;
  return find(alias);
}

NameTables BindsRowNames::name_tables() const {
  switch (reader_) {
    case BindsRowReader::BindingStage: return NameTables::StatementCopies;
    case BindsRowReader::ProjectionStage: return NameTables::Dictionaries;
  }
  return NameTables::Dictionaries;
}

Result<std::string, QueryError> BindsRowNames::var(std::string_view name) const {
  if (const std::string* own = find(name)) return *own;
  if (const std::string* carried = find(std::string(name) + "__value")) return *carried;
  switch (reader_) {
    // The same miss is the query's error in the binding stage but an internal error in the
    // projection stage.
    case BindsRowReader::BindingStage: return Err(QueryError::invalid_query(msg::unwind_unknown_scalar(name)));
    case BindsRowReader::ProjectionStage: return Err(internal_error(msg::unknown_bind_reference(name)));
  }
  return Err(internal_error(msg::unknown_bind_reference(name)));
}

const std::string* BindsRowNames::scalar_name(VarSlot slot) const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (slot < 0 || static_cast<std::size_t>(slot) >= scalar_vars_.size()) return nullptr;
  return &scalar_vars_[static_cast<std::size_t>(slot)];
}

bool BindsRowNames::holds(std::string_view name) const {
  return find(name) != nullptr || find(std::string(name) + "__value") != nullptr;
}

Result<std::string, QueryError> BindsRowNames::scalar_slot(VarSlot slot) const {
  // scalar_name() gives null for both bad cases, so the negative one is told apart first.
  if (slot < 0) return Err(msg::stage3_shape(msg::kUnwindNegativeSlot));
  const std::string* name = scalar_name(slot);
  if (name == nullptr) return Err(msg::stage3_shape(msg::kUnwindSlotOutOfBounds));
  return var(*name);
}

Result<std::string, QueryError> BindsRowNames::row_field(std::string_view alias,
                                                         std::optional<std::string_view> field) const {
  // A key of a whole value is its member, whatever column names the key
  // spells; a row without a whole value has a column per field.
  const std::string* whole = whole_value(alias);
  if (!field) {
    if (whole != nullptr) return *whole;
  } else if (whole != nullptr) {
    // Once a whole value exists a column such as "row__a" is not looked at, even if the map has
    // it.
    return dynamic_property_sql(*whole, sql_string_literal(*field), name_tables());
  } else if (const std::string* column = find(std::string(alias) + "__" + std::string(*field))) {
    return *column;
  }
  const std::string_view shown = field.value_or("");
  switch (reader_) {
    case BindsRowReader::BindingStage:
      return Err(QueryError::invalid_query(msg::unwind_unknown_row_field(alias, shown)));
    case BindsRowReader::ProjectionStage:
      return Err(QueryError::invalid_query(msg::row_field_without_source(alias, shown)));
  }
  return Err(QueryError::invalid_query(msg::row_field_without_source(alias, shown)));
}

BindsValueMap binds_columns_on(std::string_view row_alias, std::span<const std::string> columns) {
  BindsValueMap values;
  for (const std::string& column : columns) values.emplace(column, std::string(row_alias) + "." + sql_quote_ident(column));
  return values;
}

}  // namespace nuxo::core
