/*
 * Keeps the wording of Arrow errors in one place, as views of string literals that stay valid for
 * the whole run. Texts that end in a space are openings to which a detail is appended; the others
 * are complete. One function builds the message that names the table and column of an unreadable
 * value.
 */
#pragma once
// Fixed message texts of Arrow binding and import.

#include <string>
#include <string_view>

#include "ql/diagnostics/report_renderer.h"

namespace nuxo::core::msg {

// The trailing space is part of the text, so a type name can be appended directly.
inline constexpr std::string_view kArrowUnsupportedType = "unsupported Arrow type for Nuxo bind: ";
inline constexpr std::string_view kArrowUnsupportedListChild = "unsupported Arrow list child type for Nuxo bind: ";
inline constexpr std::string_view kArrowUnsupportedNested = "unsupported nested Arrow type for Nuxo bind: ";
inline constexpr std::string_view kArrowUInt64Range = "Arrow UInt64 value exceeds Nuxo integer range";
// Kept apart from the text above so that the message shows whether the value stood in a list.
inline constexpr std::string_view kArrowUInt64ListRange = "Arrow UInt64 list value exceeds Nuxo integer range";
inline constexpr std::string_view kArrowNonFiniteInMap = "non-finite Arrow float values cannot be bound inside a map";
inline constexpr std::string_view kArrowFloatJson = "failed to encode Arrow float as JSON number";
inline constexpr std::string_view kArrowMapEntriesNotStruct = "Arrow MapArray entries must be represented as a StructArray";
inline constexpr std::string_view kArrowMapEntriesFields = "Arrow MapArray entries must contain key and value fields";
inline constexpr std::string_view kArrowMapKeyNull = "Arrow map keys cannot be null";
// Ends in "got " and needs the type that was found after it.
inline constexpr std::string_view kArrowMapKeyNotString = "Arrow map keys for Nuxo bind must be strings, got ";
inline constexpr std::string_view kArrowMapKeyDuplicate = "duplicate Arrow map key for Nuxo bind: ";
inline constexpr std::string_view kArrowStructJson = "failed to encode Arrow struct as JSON: ";
inline constexpr std::string_view kArrowMapJson = "failed to encode Arrow map as JSON: ";
inline constexpr std::string_view kArrowSliceOutOfRange = "Arrow offsets point outside their child array";
inline constexpr std::string_view kArrowTextNotUtf8 = "Arrow Utf8 value is not valid UTF-8";

// The "<addr>" is literal text that shows the expected form; it is not a placeholder to fill in.
inline constexpr std::string_view kArrowBindMissingPtr = "missing ptr=<addr> in USING(...)";
inline constexpr std::string_view kArrowBindTooManyColumns =
    "nuxo_bind_arrow: more columns requested than backing provides";

// A value of bound Arrow data that a statement could not read: "Arrow input
// '{table}' column '{column}': {why}", the host's names shown as visible text.
inline std::string arrow_input_unreadable(std::string_view table, std::string_view column, std::string_view why) {
  // Only the two names go through visible_text; why is appended unchanged. For a table t and a
  // column c, kArrowTextNotUtf8 gives "Arrow input 't' column 'c': Arrow Utf8 value is not valid
  // UTF-8".
  return "Arrow input '" + ql::visible_text(table) + "' column '" + ql::visible_text(column) + "': " + std::string(why);
}

inline constexpr std::string_view kArrowIpcEmpty = "Arrow IPC file is empty";
// This text and the record batch one below are openings for a reason; the other two IPC texts
// stand alone.
inline constexpr std::string_view kArrowIpcMetadata = "failed to read Arrow IPC file metadata: ";
inline constexpr std::string_view kArrowIpcNoColumns = "Arrow IPC file has no columns";
inline constexpr std::string_view kArrowIpcBatch = "failed to read Arrow IPC record batch: ";

}  // namespace nuxo::core::msg
