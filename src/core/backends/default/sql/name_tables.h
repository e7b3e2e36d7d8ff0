#pragma once
// Where generated SQL reads property-key, relationship-type and label names. SQL
// reads the dictionaries themselves, except the binding stage of a staged
// block: its SQL never names a dictionary and reads the statement's copies,
// which the statement refreshes before that SQL runs.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core {

enum class NameTables : std::uint8_t { Dictionaries, StatementCopies };

// The copies, both (id INTEGER PRIMARY KEY, name TEXT NOT NULL).
inline constexpr std::string_view kStage3KeyNames = "__nuxo_stage3_key_names";
inline constexpr std::string_view kStage3RelTypeNames = "__nuxo_stage3_rel_type_names";
inline constexpr std::string_view kStage3LabelNames = "__nuxo_stage3_label_names";

// The (id, name) table of property keys, as written in SQL.
std::string key_names_table_sql(NameTables tables);

// The table of relationship types, as written in SQL, and its name column
// ("type" in the dictionary, "name" in the copy).
struct RelTypeNames {
  std::string table;
  std::string_view name_column;
};
RelTypeNames rel_type_names_sql(NameTables tables);

// The same for node labels ("type" in the dictionary, "name" in the copy).
struct LabelNames {
  std::string table;
  std::string_view name_column;
};
LabelNames label_names_sql(NameTables tables);

}  // namespace nuxo::core
