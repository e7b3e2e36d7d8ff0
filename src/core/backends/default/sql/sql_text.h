#pragma once
// SQL text of names and constants. Every identifier that generated SQL builds
// from user text or generated names goes through sql_quote_ident, and every
// text constant through sql_string_literal; nothing else splices text into SQL.

#include <cstdint>
#include <string>
#include <string_view>

namespace nuxo::core {

// "name" with every embedded double quote doubled; no other character changes.
std::string sql_quote_ident(std::string_view name);
// Same text as sql_quote_ident for every input.
std::string quote_sql_ident(std::string_view name);

// 'text' with every embedded single quote doubled. Newlines and backslashes
// pass unchanged. A text holding a NUL byte, at which SQLite would end the
// statement, is written CAST(X'..' AS TEXT) over its bytes instead.
std::string sql_string_literal(std::string_view text);
// Same text as sql_string_literal, for callers that own their text.
std::string sql_string_literal_of(std::string text);

// True for a non-empty name of ASCII letters, digits and underscores that does
// not begin with a digit: a name that can stand in SQL unquoted.
bool is_plain_identifier(std::string_view name);

// Decimal digits with a leading minus sign for negative values.
std::string int_sql_literal(std::int64_t value);

// A REAL literal in fixed notation without exponent: an integral value gets
// exactly one decimal ("1.0", "-0.0", "100000000000000000000.0"); any other
// finite value the shortest decimal that reads back as the same double.
// Infinities become 9e999 and -9e999, which SQLite reads as infinite REALs;
// NaN, which SQLite cannot hold as a REAL, becomes the engine's run-time NaN
// marker X'83'.
// SQLite does not read every decimal text as its nearest double (1e-300
// comes back a unit off): a value it would misread is written as an exact
// product or quotient of its binary significand by powers of two instead.
std::string float_sql_literal(double value);

// `text`, the decimal form of the finite `value`, when SQLite reads it back
// as exactly `value`; the exact form above otherwise.
std::string float_sql_text_or_exact(std::string text, double value);

}  // namespace nuxo::core
