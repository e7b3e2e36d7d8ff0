#pragma once
// A temporal value inside a list or map that generated SQL builds as JSON:
// the object {"__nuxo$type": <kind>, "value": <ISO-8601 text>}, the kind
// being "date", "localtime", "time", "localdatetime", "datetime" or
// "duration". Read back it is the temporal value again; written out for the
// host it is its text, as a temporal value on its own is.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuxo::types {

// The kind name of a temporal storage tag (0x10 to 0x15); none for any other.
std::optional<std::string_view> temporal_marker_name(std::uint8_t tag);
// The storage tag of a kind name; none for any other text.
std::optional<std::uint8_t> temporal_marker_tag(std::string_view name);

// Appends the marker object of a temporal storage BLOB; false (and `out` as
// it was) when `blob` is no temporal value or its text is not UTF-8.
bool append_temporal_marker_json(std::string& out, std::span<const std::uint8_t> blob);

// The storage BLOB of a marker object's kind name and text; none when the
// name is no kind or the text does not read as a value of it.
std::optional<std::vector<std::uint8_t>> temporal_marker_blob(std::string_view name, std::string_view text);

}  // namespace nuxo::types
