/*
 * Sorts storage failures into typed errors and turns both error types into the text a host reads.
 * An SQLite result enters through StorageError::sqlite; from there storage_error_to_text renders
 * it directly, or query_error_from_storage converts it into a QueryError for query_error_to_text
 * to render later. Both storage paths ask sqlite_limit_message first, so a limit refusal becomes
 * an invalid query on either one. No state is kept between calls.
 */
#include "core/errors.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "core/database/messages.h"
#include "core/engine/engine_messages.h"
#include "ql/diagnostics/report_renderer.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

// SQLite's limit refusals, by the start of their text, in Cypher terms.
std::optional<std::string> sqlite_limit_message(const StorageError& error) {
  // Other kinds return none, even an EngineMessage that happens to use the same words, and keep
  // their own text.
  const auto* e = std::get_if<StorageError::Sqlite>(&error.kind);
  if (e == nullptr) return std::nullopt;
  const std::string_view text = e->message;
  if (text.starts_with("Expression tree is too large")) return std::string(msg::kSqliteExpressionTooDeep);
  // The limit's number stands in the middle of the text, so both sides of it are matched: "at most
  // 64 tables in a join" passes, another text that starts with "at most " does not.
  if (text.starts_with("at most ") && text.find("tables in a join") != std::string_view::npos) {
    return std::string(msg::kSqliteTooManyJoins);
  }
  if (text.starts_with("too many FROM clause terms")) return std::string(msg::kSqliteTooManyFromTerms);
  if (text.starts_with("too many columns")) return std::string(msg::kSqliteTooManyColumns);
  if (text.starts_with("too many terms in compound SELECT")) return std::string(msg::kSqliteTooManyUnions);
  if (text.starts_with("too many SQL variables")) return std::string(msg::kSqliteTooManyVariables);
  if (text.starts_with("too many arguments on function")) return std::string(msg::kSqliteTooManyArguments);
  // Deep nesting can exhaust SQLite's parser stack as well as its tree depth, so both refusals
  // share one message.
  if (text.starts_with("parser stack overflow")) return std::string(msg::kSqliteExpressionTooDeep);
  if (text.starts_with("string or blob too big")) return std::string(msg::kSqliteValueTooBig);
  return std::nullopt;
}

}  // namespace

StorageError StorageError::sqlite(int code, int extended_code, std::string message) {
  // The low byte of an SQLite result is its primary code, so an extended code passed as `code` is
  // sorted correctly too: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
  switch (code & 0xff) {
    // The message is dropped for Busy and ReadOnly; their display text is fixed, and only the
    // extended code is kept.
    case SQLITE_BUSY: return {Busy{extended_code}};
    case SQLITE_READONLY: return {ReadOnly{extended_code}};
    default: return {Sqlite{code, extended_code, std::move(message)}};
  }
}

// Looks at the kind alone, so it relies on errors being built through StorageError::sqlite; a
// Sqlite kind filled in directly with a busy code does not count.
bool is_host_condition(const StorageError& error) {
  return std::holds_alternative<StorageError::Busy>(error.kind) ||
         std::holds_alternative<StorageError::ReadOnly>(error.kind);
}

QueryError internal_error(std::string message) {
  return {QueryError::Kind::Internal, std::move(message)};
}

QueryError not_built_yet(std::string_view feature) {
  return {QueryError::Kind::NotBuiltYet, fmt::format("not built yet: {}", feature)};
}

std::string query_error_to_text(const QueryError& error) {
  switch (error.kind) {
    case QueryError::Kind::InvalidQuery:
      return fmt::format("Invalid query: {}", ql::visible_text(error.message));
    case QueryError::Kind::IOError:
      return fmt::format("I/O error: {}", error.message);
    case QueryError::Kind::Internal:
      return fmt::format("Internal error: {}", error.message);
    case QueryError::Kind::ParseError:
    case QueryError::Kind::NotBuiltYet:
    case QueryError::Kind::Busy:
    case QueryError::Kind::ReadOnly:
      return error.message;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // warn about unhandled enumerators point here when a Kind is added.
  return error.message;
}

std::string query_error_detail(const QueryError& error) {
  // The message leaves without visible_text; wrapped into another invalid query, it is converted
  // once, when the outer error is rendered.
  if (error.kind == QueryError::Kind::InvalidQuery) return error.message;
  return query_error_to_text(error);
}

std::string storage_error_to_text(const StorageError& error) {
  // Must come before the visit, whose Sqlite branch would return SQLite's own text.
  if (std::optional<std::string> limit = sqlite_limit_message(error)) {
    return query_error_to_text(QueryError::invalid_query(std::move(*limit)));
  }
  using E = StorageError;
  // There is no catch-all branch, so a new alternative of StorageError::Kind does not compile
  // until it has a text here. Every branch has to return std::string, which is why the literals
  // are wrapped.
  return std::visit(
      ql::Overloaded{
          [](const E::Sqlite& e) {
            if (!e.message.empty()) return e.message;
            // With no message, the text comes from the code: extended code 2067 gives "Error code
            // 2067: constraint failed".
            return fmt::format("Error code {}: {}", e.extended_code, sqlite3_errstr(e.extended_code));
          },
          [](const E::Busy&) { return std::string(msg::kDatabaseBusy); },
          [](const E::ReadOnly&) { return std::string(msg::kDatabaseReadOnly); },
          [](const E::EngineMessage& e) { return e.message; },
          [](const E::NoRows&) { return std::string("Query returned no rows"); },
          [](const E::MoreThanOneRow&) { return std::string("Query returned more than one row"); },
          [](const E::ExecuteReturnedResults&) {
            return std::string("Execute returned results - did you mean to call query?");
          },
          [](const E::InvalidColumnIndex& e) { return fmt::format("Invalid column index: {}", e.index); },
          [](const E::InvalidColumnName& e) { return fmt::format("Invalid column name: {}", e.name); },
          [](const E::InvalidColumnType& e) {
            return fmt::format("Invalid column type {} at index: {}, name: {}", e.type, e.index, e.name);
          },
          [](const E::ConversionFailure& e) {
            return fmt::format("Conversion error from type {} at index: {}, {}", e.type, e.index, e.cause);
          },
          [](const E::IntegerOutOfRange& e) {
            return fmt::format("Integer {} out of range at index {}", e.value, e.index);
          },
          [](const E::ParameterCount& e) {
            return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", e.given,
                               e.needed);
          },
          [](const E::MultipleStatements&) { return std::string("Multiple statements provided"); },
          [](const E::InvalidPath& e) { return fmt::format("Invalid path: {}", e.path); },
          [](const E::ChangedRows& e) { return fmt::format("Query changed {} rows", e.count); },
          [](const E::SingleThreaded&) {
            return std::string("SQLite was compiled or configured for single-threaded use only");
          },
      },
      error.kind);
}

// The special cases leave first, because whatever reaches the last line becomes an Internal error
// and loses the kind a host could act on.
QueryError query_error_from_storage(const StorageError& error) {
  if (std::optional<std::string> limit = sqlite_limit_message(error)) return QueryError::invalid_query(std::move(*limit));
  if (std::holds_alternative<StorageError::Busy>(error.kind)) return {QueryError::Kind::Busy, std::string(msg::kDatabaseBusy)};
  if (std::holds_alternative<StorageError::ReadOnly>(error.kind)) {
    return {QueryError::Kind::ReadOnly, std::string(msg::kDatabaseReadOnly)};
  }
  // Limits have already returned, so no "Invalid query: " can end up inside this text. NoRows, for
  // example, is finally displayed as "Internal error: database error: Query returned no rows".
  return internal_error(fmt::format("database error: {}", storage_error_to_text(error)));
}

}  // namespace nuxo::core
