/*
 * Maps a NameTables choice to the table that generated SQL reads and, for relationship types and
 * labels, to its name column as well.
 */
#include "core/backends/default/sql/name_tables.h"

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string key_names_table_sql(NameTables tables) {
  switch (tables) {
    case NameTables::Dictionaries: return "key_dict";
    case NameTables::StatementCopies: return sql_quote_ident(kStage3KeyNames);
  }
  // Both enumerators return above, so only a value outside them gets here; it falls back to the
  // dictionary, as in the two functions below.
  return "key_dict";
}

RelTypeNames rel_type_names_sql(NameTables tables) {
  switch (tables) {
    case NameTables::Dictionaries: return RelTypeNames{"edge_type", "type"};
    case NameTables::StatementCopies: return RelTypeNames{sql_quote_ident(kStage3RelTypeNames), "name"};
  }
  return RelTypeNames{"edge_type", "type"};
}

LabelNames label_names_sql(NameTables tables) {
  switch (tables) {
    case NameTables::Dictionaries: return LabelNames{"label_type", "type"};
    case NameTables::StatementCopies: return LabelNames{sql_quote_ident(kStage3LabelNames), "name"};
  }
  return LabelNames{"label_type", "type"};
}

}  // namespace nuxo::core
