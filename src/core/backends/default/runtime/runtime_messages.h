#pragma once
// Fixed message texts of the statement runtime: the op executor, statement
// streams, result tables, row cursors and JSON rows. Texts are shown to the
// host as they stand.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuxo::core::msg {

inline constexpr std::string_view kMigrateNeedsContext =
    "apply_op_nonyield: MigrateDatabase requires Nuxo migration context";
inline constexpr std::string_view kYieldNotHere = "apply_op_nonyield: YieldSelect not supported here";
inline constexpr std::string_view kBindRowsNeedsStream = "BindRowsSource requires the streaming executor";

inline constexpr std::string_view kNoResultTables = "query produced no result tables";
inline constexpr std::string_view kMultipleResultTables =
    "query produced multiple tables; use nuxo_exec_start and nuxo_stream_next_table to stream them";
inline constexpr std::string_view kStaleResultTable =
    "result table is stale: a later statement has run on this database";
inline constexpr std::string_view kSupersededCursor =
    "row cursor is no longer valid: another reader has restarted its result table";
inline constexpr std::string_view kStreamTransactionEnded = "the stream's transaction has already ended";
inline constexpr std::string_view kStreamTableOpen =
    "a statement cannot start while a stream's result table holds its statement open: take the stream's next "
    "table or close the stream first";
inline constexpr std::string_view kCursorMidTable =
    "a statement cannot start while a row cursor is mid-table: read it to its end or close it first";

inline constexpr std::string_view kEmptyJsonTextColumn = "JSON text column cannot be embedded from an empty string";
// "{what} is not valid UTF-8: {fault}"
std::string result_text_not_utf8(std::string_view what, std::string_view fault);
std::string invalid_json_cell(std::string_view parser_message);
std::string invalid_json_text_column(std::string_view parser_message);

// "native varlen JSON encoding failed: {}"
std::string varlen_json_encoding_failed(std::string_view reader_message);
// "native varlen path has {} nodes and {} relationships"
std::string varlen_path_shape(std::size_t nodes, std::size_t rels);
// "native varlen hidden order value h{} not found"
std::string varlen_hidden_order_missing(std::size_t slot);

inline constexpr std::string_view kInvalidPragmaName =
    "PRAGMA name must be an identifier of letters, digits and underscores, optionally after a schema name and a dot";
inline constexpr std::string_view kInvalidPragmaWord =
    "PRAGMA value must be an identifier of letters, digits and underscores, an integer or a string";

// "failed to inspect {kind} catalog: {}"
std::string index_catalog_inspection_failed(std::string_view kind, std::string_view storage_text);

}  // namespace nuxo::core::msg
