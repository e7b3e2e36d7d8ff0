#pragma once
// The binds table of a staged query block: one wide temporary table
// "__binds_<n>" with one row per binding, keyed by the row number "__rn"
// (the row order), and the statement texts that create it. Tables are
// numbered per statement from one counter that starts past every binds table
// still present on the connection; a WITH names the next block's table after
// its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuxo::core {

// What a binds column holds; it also fixes the column's declared type.
enum class BindColumnKind : std::uint8_t { Id = 0, Score = 1, EdgePath = 2, Value = 3, Numeric = 4 };

struct BindColumn {
  std::string name;  // unquoted
  bool nullable = true;
  BindColumnKind kind = BindColumnKind::Value;
  // Every value is a bound constant, in its storage form already.
  bool stored = false;
};

inline constexpr std::string_view kBindsPrefix = "__binds";
inline constexpr std::string_view kRowNumberColumn = "__rn";

// The i-th column holding a value a table's rows are numbered by, and the
// column of the base rows that reads it from the seed row.
std::string row_key_column(std::size_t i);
std::string seed_key_column(std::size_t i);

// "INTEGER", "TEXT", "BLOB" or "NUMERIC".
std::string_view bind_column_type_word(BindColumnKind kind);

// Drops and re-creates the table: "__rn" INTEGER PRIMARY KEY, then the
// columns in order, WITHOUT ROWID.
std::string create_binds_table_sql(std::string_view table, std::span<const BindColumn> columns);
// "__rn" and every column, quoted, joined by ", ".
std::string binds_column_list_sql(std::span<const BindColumn> columns);
// "CAST(NULL AS <type>)".
std::string typed_null_sql(BindColumnKind kind);
// "(a, b)", or "(NULL)" for no item.
std::string sql_in_list(std::span<const std::string> items);
// "__vl_<k>__epath".
std::string varlen_epath_column(std::uint64_t segment);

// Lists the temporary tables that may be binds tables.
inline constexpr std::string_view kBindsTablesQuery =
    "SELECT name FROM sqlite_temp_master\n         WHERE type='table' AND name LIKE '__binds_%'";
// The first counter value of a statement: one past the largest n of the names
// "__binds_<n>" (n an unsigned decimal), 1 when there is none.
std::uint64_t binds_counter_start(std::span<const std::string> table_names);

// The table a WITH fills for the next block: "__binds_<n+1>" after
// "__binds_<n>", else the name followed by "_with". A name wrapped in double
// quotes is read without them.
std::string next_binds_table_name(std::string_view current);

// The unsigned decimal number `text` holds (a leading '+' allowed), or none.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace nuxo::core
