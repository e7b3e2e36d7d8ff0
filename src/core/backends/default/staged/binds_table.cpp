/*
 * Builds the SQL text that declares and lists a binds table, and works out the numbers in such
 * tables' names. The declaration and the column list both put the row number first and then the
 * columns in the order given, so one span of columns serves both. Naming has two parts: a start
 * value taken from the table names already present, and a step from one table's name to the next,
 * both resting on the same overflow-checked decimal parser.
 */
#include "core/backends/default/staged/binds_table.h"

#include <limits>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::string_view bind_column_type_word(BindColumnKind kind) {
  switch (kind) {
    case BindColumnKind::Id: return "INTEGER";
    // No affinity: REAL affinity stores an integral float as an integer,
    // which turns -0.0 into 0.
    case BindColumnKind::Score: return "BLOB";
    case BindColumnKind::EdgePath: return "TEXT";
    case BindColumnKind::Value: return "BLOB";
    case BindColumnKind::Numeric: return "NUMERIC";
  }
  return "BLOB";
}

std::string row_key_column(std::size_t i) { return "__row_key_" + std::to_string(i); }

std::string seed_key_column(std::size_t i) { return "__seed_key_" + std::to_string(i); }

std::string create_binds_table_sql(std::string_view table, std::span<const BindColumn> columns) {
  std::vector<std::string> defs;
  defs.reserve(columns.size() + 1);
  // In a WITHOUT ROWID table an INTEGER PRIMARY KEY is an ordinary key: SQLite assigns no number
  // by itself and refuses NULL, so each insert has to supply "__rn".
  defs.push_back(sql_quote_ident(kRowNumberColumn) + " INTEGER PRIMARY KEY");
  for (const BindColumn& column : columns) {
    defs.push_back(sql_quote_ident(column.name) + " " + std::string(bind_column_type_word(column.kind)));
  }
  const std::string quoted = sql_quote_ident(table);
  return "DROP TABLE IF EXISTS " + quoted + ";\nCREATE TEMP TABLE " + quoted + "(\n  " + join_sql(defs, ",\n  ") +
         "\n) WITHOUT ROWID;\n";
}

std::string binds_column_list_sql(std::span<const BindColumn> columns) {
  std::vector<std::string> names;
  names.reserve(columns.size() + 1);
  names.push_back(sql_quote_ident(kRowNumberColumn));
  for (const BindColumn& column : columns) names.push_back(sql_quote_ident(column.name));
  return join_sql(names, ", ");
}

std::string typed_null_sql(BindColumnKind kind) {
  return "CAST(NULL AS " + std::string(bind_column_type_word(kind)) + ")";
}

std::string sql_in_list(std::span<const std::string> items) {
  // A comparison with IN (NULL) yields NULL, which a WHERE treats as no match.
  if (items.empty()) return "(NULL)";
  return parenthesized(join_sql(std::vector<std::string>(items.begin(), items.end()), ", "));
}

std::string varlen_epath_column(std::uint64_t segment) { return "__vl_" + std::to_string(segment) + "__epath"; }

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // One sign is dropped at most, and a lone "+" leaves nothing to read and gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap: 18446744073709551615 is accepted, while
    // 18446744073709551616 is refused at its last digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t binds_counter_start(std::span<const std::string> table_names) {
  constexpr std::string_view kPrefix = "__binds_";
  std::optional<std::uint64_t> largest;
  for (const std::string& name : table_names) {
    if (!std::string_view(name).starts_with(kPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kPrefix.size());
    // The table names carry no sign: "+7" is not a counter value.
    if (rest.empty() || rest.front() == '+') continue;
    // A name with more than digits after the prefix does not count: "__binds_3", "__binds_12" and
    // "__binds_40_with" give 13.
    if (auto n = parse_unsigned_decimal(rest); n && (!largest || *n > *largest)) largest = n;
  }
  if (!largest) return 1;
  // A counter at its largest value has no successor; start over at 1 (every
  // table of the statement is dropped and re-created before it is filled).
  return *largest == std::numeric_limits<std::uint64_t>::max() ? 1 : *largest + 1;
}

std::string next_binds_table_name(std::string_view current) {
  std::string text(current);
  if (current.size() > 1 && current.front() == '"' && current.back() == '"') {
    text.clear();
    const std::string_view inner = current.substr(1, current.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      text += inner[i];
      // Inside the outer quotes a doubled quote stands for one, so the second of the pair is
      // skipped.
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
  }
  constexpr std::string_view kPrefix = "__binds_";
  if (std::string_view(text).starts_with(kPrefix)) {
    auto n = parse_unsigned_decimal(std::string_view(text).substr(kPrefix.size()));
    // "__binds_7" leads to "__binds_8"; at the largest number the name takes the suffix below
    // instead of wrapping to 0.
    if (n && *n != std::numeric_limits<std::uint64_t>::max()) return "__binds_" + std::to_string(*n + 1);
  }
  return text + "_with";
}

}  // namespace nuxo::core
