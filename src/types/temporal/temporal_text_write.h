#pragma once
// The one ISO 8601 text form of each temporal kind. The same text is the
// stored payload after the tag byte, the display text and the JSON string of
// a value, so these writers must not change output for existing values.
// Writers never fail. The append_* forms add to `out` without clearing it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/temporal/temporal_values.h"

namespace nuxo::types {

void append_date(std::string& out, const DateValue& v);
void append_local_time(std::string& out, const LocalTimeValue& v);
void append_utc_offset(std::string& out, const UtcOffsetValue& v);
void append_zoned_time(std::string& out, const ZonedTimeValue& v);
void append_local_datetime(std::string& out, const LocalDateTimeValue& v);
void append_zoned_datetime(std::string& out, const ZonedDateTimeValue& v);
void append_duration(std::string& out, const DurationValue& v);
void append_temporal(std::string& out, const TemporalValue& v);

std::string format_date(const DateValue& v);
std::string format_local_time(const LocalTimeValue& v);
std::string format_utc_offset(const UtcOffsetValue& v);
std::string format_zoned_time(const ZonedTimeValue& v);
std::string format_local_datetime(const LocalDateTimeValue& v);
std::string format_zoned_datetime(const ZonedDateTimeValue& v);
std::string format_duration(const DurationValue& v);
std::string format_temporal(const TemporalValue& v);

// The tag byte followed by the UTF-8 bytes of the text; no terminator, no
// length.
std::vector<std::uint8_t> make_tagged_blob(std::uint8_t tag, std::string_view text);

}  // namespace nuxo::types
