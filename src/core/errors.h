#pragma once
// The engine's two error types. Every failure inside the core ends as the
// display text of one of them, which the C API hands to the host unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace nuxo::core {

// Failure of parsing, analysis, planning or SQL generation. Busy and ReadOnly
// carry the storage failures a host acts on (retry later, use a writable
// handle) when they happen while a statement is planned; displayed bare.
struct QueryError {
  enum class Kind : std::uint8_t { InvalidQuery, IOError, Internal, ParseError, NotBuiltYet, Busy, ReadOnly };
  Kind kind;
  std::string message;

  static QueryError invalid_query(std::string m) { return {Kind::InvalidQuery, std::move(m)}; }
  static QueryError io_error(std::string m) { return {Kind::IOError, std::move(m)}; }
  static QueryError parse_error(std::string m) { return {Kind::ParseError, std::move(m)}; }
};

// Failure of the storage layer: an SQLite failure, an engine message about the
// stored data, or one of the row and column access failures. SQLite's busy
// and read-only refusals have kinds of their own: a host can act on them.
struct StorageError {
  struct Sqlite {
    int code;           // primary result code
    int extended_code;  // extended result code
    std::string message;  // empty when SQLite gave none
  };
  // SQLITE_BUSY past the busy timeout: another connection holds the lock.
  struct Busy { int extended_code; };
  // SQLITE_READONLY: the connection may not write.
  struct ReadOnly { int extended_code; };
  struct EngineMessage { std::string message; };
  struct NoRows {};
  struct MoreThanOneRow {};
  struct ExecuteReturnedResults {};
  struct InvalidColumnIndex { int index; };
  struct InvalidColumnName { std::string name; };
  struct InvalidColumnType { int index; std::string name; std::string type; };
  struct ConversionFailure { int index; std::string type; std::string cause; };
  struct IntegerOutOfRange { int index; std::int64_t value; };
  struct ParameterCount { int given; int needed; };
  struct MultipleStatements {};
  struct InvalidPath { std::string path; };
  struct ChangedRows { std::int64_t count; };
  struct SingleThreaded {};

  using Kind = std::variant<Sqlite, Busy, ReadOnly, EngineMessage, NoRows, MoreThanOneRow, ExecuteReturnedResults,
                            InvalidColumnIndex, InvalidColumnName, InvalidColumnType,
                            ConversionFailure, IntegerOutOfRange, ParameterCount,
                            MultipleStatements, InvalidPath, ChangedRows, SingleThreaded>;
  Kind kind;

  // An SQLite failure; the busy and read-only codes become their own kinds.
  static StorageError sqlite(int code, int extended_code, std::string message);
  static StorageError engine(std::string message) { return {EngineMessage{std::move(message)}}; }
};

// A busy or read-only database: conditions of the host's setup, not faults of
// the statement, whose texts reach the host as they stand.
bool is_host_condition(const StorageError& error);

QueryError internal_error(std::string message);

// The one answer of a road that exists in the language but is not built yet:
// "not built yet: {feature}". Nothing else may stand in for such a road.
QueryError not_built_yet(std::string_view feature);

// The display form. An invalid query's message shows control characters of
// the quoted query text as visible pictures.
std::string query_error_to_text(const QueryError& error);
// The error as one part of another message: an invalid query's bare message
// (its "Invalid query: " is the outer message's), else the display form.
std::string query_error_detail(const QueryError& error);

// SQLite refusing a statement for one of its limits says which Cypher
// construct went past it: "Invalid query: ..." naming the construct and the
// limit, never SQLite's own text.
std::string storage_error_to_text(const StorageError& error);

// Internal error "database error: {}" around the storage error's text (an
// invalid query for a SQLite limit, as above); used where SQL runs while a
// statement is planned or lowered.
QueryError query_error_from_storage(const StorageError& error);

}  // namespace nuxo::core
