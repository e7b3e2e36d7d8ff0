#pragma once
// Readers of the temporal text forms. Each accepts everything the matching
// writer in temporal_text_write.h produces, plus the wider forms the engine
// takes from queries (week and ordinal dates, basic offsets, bracketed zones,
// duration notations). Failures are InvalidTemporal errors whose message is
// the reader's; a construction failure inside a reader is reported with its
// own display text as the message, so it shows the prefix twice when
// displayed. Readers keep no state.

#include <cstdint>
#include <string_view>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

Result<DateValue, ValueError> parse_date(std::string_view text);
Result<LocalTimeValue, ValueError> parse_local_time(std::string_view text);
// Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS.
Result<UtcOffsetValue, ValueError> parse_utc_offset(std::string_view text);
Result<ZonedTimeValue, ValueError> parse_zoned_time(std::string_view text);
Result<LocalDateTimeValue, ValueError> parse_local_datetime(std::string_view text);
Result<ZonedDateTimeValue, ValueError> parse_zoned_datetime(std::string_view text);
Result<DurationValue, ValueError> parse_duration(std::string_view text);

// Where the offset of a time (is_datetime false) or of the part of a
// datetime before any "[" starts; npos when there is none.
std::size_t find_offset_start(std::string_view text, bool is_datetime);

// Field readers: only ASCII digits, no sign, value in the type's range;
// otherwise `message`.
bool all_ascii_digits(std::string_view text);
Result<std::uint8_t, ValueError> parse_u8_digits(std::string_view text, std::string_view message);
Result<std::uint16_t, ValueError> parse_u16_digits(std::string_view text, std::string_view message);
Result<std::int32_t, ValueError> parse_i32_digits(std::string_view text, std::string_view message);
// A finite decimal floating-point number.
Result<double, ValueError> parse_f64_field(std::string_view text, std::string_view message);

}  // namespace nuxo::types
