/*
 * Supplies the texts temporal code reports on failure: fixed ones as constants, and ones that name
 * a function, component or input as small formatting functions. The constants are views of string
 * literals, so they stay valid for the whole run, and code that returns an owned message copies
 * them. The functions add quotes and parentheses themselves and expect bare names.
 */
#pragma once
// Messages of temporal construction, arithmetic and text reading. They are
// part of the engine's contract: callers and tests compare them verbatim.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace nuxo::types::temporal_msg {

// Field constructors.
inline constexpr std::string_view kYearRange = "year must be in -9999..=9999";
// `..=` includes both ends, so 12 is a valid month.
inline constexpr std::string_view kMonthRange = "month must be in 1..=12";
inline constexpr std::string_view kDayRange = "day must be in 1..=31";
// Parts can each be in range and still make no date: 30 February passes both 1..=12 and 1..=31.
inline constexpr std::string_view kInvalidCalendarDate = "invalid calendar date";
inline constexpr std::string_view kHourRange = "hour must be in 0..=23";
inline constexpr std::string_view kMinuteRange = "minute must be in 0..=59";
inline constexpr std::string_view kSecondRange = "second must be in 0..=59";
inline constexpr std::string_view kNanosRange = "nanos must be < 1_000_000_000";
inline constexpr std::string_view kInvalidWallClock = "invalid wall clock time";
inline constexpr std::string_view kInvalidLocalDatetime = "invalid local datetime";
// `..<` leaves the upper end out: the last nanosecond of a day is 86399999999999.
inline constexpr std::string_view kNanosOfDayRange = "nanos since midnight must be in 0..<24h";
inline constexpr std::string_view kOffsetRange = "offset out of range";
inline constexpr std::string_view kDurationFieldRange = "duration field outside supported range";

// Construction from other forms.
inline constexpr std::string_view kQuarterRange = "quarter must be in 1..=4";
inline constexpr std::string_view kDayOfQuarterPositive = "dayOfQuarter must be positive";
// A quarter has 90 to 92 days, so the upper bound depends on the quarter and the year, and the
// text gives no number.
inline constexpr std::string_view kDayOfQuarterValid = "dayOfQuarter must be valid for quarter";
// Many ISO years have only 52 weeks, so week 53 can pass this range and still not exist in its
// year.
inline constexpr std::string_view kWeekRange = "week must be in 1..=53";
inline constexpr std::string_view kDayOfWeekRange = "dayOfWeek must be in 1..=7";
inline constexpr std::string_view kInvalidIsoWeekDate = "invalid ISO week date";
inline constexpr std::string_view kOrdinalDayValid = "ordinalDay must be valid for year";
// Concerns floats: an integer amount cannot be NaN or infinite.
inline constexpr std::string_view kDurationFieldFinite = "duration field must be finite";
inline constexpr std::string_view kNanosecondsRange = "nanoseconds out of range";
inline constexpr std::string_view kEpochDatetimeRange = "epoch datetime out of range";
inline constexpr std::string_view kInvalidZoneId = "invalid zone id";
inline constexpr std::string_view kInvalidZoneOrLocal = "invalid zone id or local datetime";

// Arithmetic.
inline constexpr std::string_view kDurationArithOverflow = "duration arithmetic overflow";
inline constexpr std::string_view kDateArithOverflow = "date duration arithmetic overflow";
inline constexpr std::string_view kTimeArithOverflow = "time duration arithmetic overflow";
inline constexpr std::string_view kDatetimeArithOverflow = "datetime duration arithmetic overflow";
inline constexpr std::string_view kNamedZoneArith =
    "named-zone datetime duration arithmetic is not implemented";
inline constexpr std::string_view kFactorFinite = "duration arithmetic factor must be finite";
inline constexpr std::string_view kDivisionByZero = "duration division by zero";

// Text readers.
inline constexpr std::string_view kInvalidDate = "invalid date";
inline constexpr std::string_view kInvalidYear = "invalid year";
inline constexpr std::string_view kInvalidMonth = "invalid month";
inline constexpr std::string_view kInvalidOrdinalDay = "invalid ordinal day";
inline constexpr std::string_view kInvalidIsoWeekYear = "invalid ISO week year";
inline constexpr std::string_view kInvalidIsoWeek = "invalid ISO week";
inline constexpr std::string_view kInvalidIsoDay = "invalid ISO day";
// Seconds appear only after minutes, and a form uses colons throughout or not at all. The ± sign
// is not ASCII, so in UTF-8 the text has more bytes than characters.
inline constexpr std::string_view kOffsetForm =
    "offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS";
inline constexpr std::string_view kOffsetSign = "offset must start with '+' or '-'";
inline constexpr std::string_view kOffsetHour = "invalid offset hour";
inline constexpr std::string_view kOffsetMinute = "invalid offset minute";
inline constexpr std::string_view kOffsetSecond = "invalid offset second";
inline constexpr std::string_view kOffsetSeparator = "offset separator must be ':'";
inline constexpr std::string_view kOffsetMinuteSecondRange = "offset minute and second must be in 0..=59";
inline constexpr std::string_view kMissingZoneOffset = "missing zone offset";
inline constexpr std::string_view kMissingDatetimeOffset = "missing datetime offset";
inline constexpr std::string_view kZoneSuffix = "zone id suffix must end with ']'";
// Ends in a colon and a space so that a detail can follow directly; kInvalidLocalDatetime has the
// same words and stands alone.
inline constexpr std::string_view kInvalidLocalDatetimePrefix = "invalid local datetime: ";

}  // namespace nuxo::types::temporal_msg

namespace nuxo::types::temporal_msg {

// Base ISO 8601 readers.
inline constexpr std::string_view kIsoDateForm = "expected an ISO 8601 date YYYY-MM-DD or ±YYYYYY-MM-DD";
inline constexpr std::string_view kIsoTimeForm = "expected an ISO 8601 time HH:MM, HH:MM:SS or HH:MM:SS.fffffffff";
inline constexpr std::string_view kIsoDatetimeForm = "expected an ISO 8601 date and time such as 2024-01-31T12:00";
inline constexpr std::string_view kIsoZonedForm =
    "expected an ISO 8601 date and time with an offset and a bracketed zone";
inline constexpr std::string_view kIsoUnknownZone = "unknown time zone";
inline constexpr std::string_view kIsoInstantRange = "instant outside the supported range";
inline constexpr std::string_view kIsoDurationForm = "expected an ISO 8601 duration such as P1Y2M3DT4H5M6S";

}  // namespace nuxo::types::temporal_msg

namespace nuxo::types::temporal_msg {

// Constructors from text, values and epoch numbers. `kind` is the Cypher
// name of the constructor.
inline std::string invalid_literal(std::string_view kind, std::string_view text, std::string_view reason) {
  // For "date", "2024-13-01" and "month must be in 1..=12" the result is: invalid date() temporal
  // literal '2024-13-01': month must be in 1..=12. `text` goes in unchanged.
  return fmt::format("invalid {}() temporal literal '{}': {}", kind, text, reason);
}
inline std::string no_string_argument(std::string_view kind) {
  return fmt::format("{}() does not accept a string argument", kind);
}
inline std::string no_single_argument(std::string_view kind) {
  return fmt::format("{}() does not accept a single property argument", kind);
}
// temporal_from_fields gives this for the epoch constructors, for example "datetime.fromepoch()
// does not accept a map argument".
inline std::string no_map_argument(std::string_view kind) {
  return fmt::format("{}() does not accept a map argument", kind);
}
inline constexpr std::string_view kDateArgument = "date() argument must be a string, date, localdatetime, or datetime";
inline constexpr std::string_view kLocalTimeArgument =
    "localtime() argument must be a string, time, localtime, localdatetime, or datetime";
inline constexpr std::string_view kTimeArgument =
    "time() argument must be a string, time, localtime, localdatetime, or datetime";
inline constexpr std::string_view kLocalDateTimeArgument =
    "localdatetime() argument must be a string, localdatetime, or datetime";
// A plain date is not in this list, although kDatetimeTruncateInput does name it for truncation.
inline constexpr std::string_view kDateTimeArgument = "datetime() argument must be a string, localdatetime, or datetime";
inline constexpr std::string_view kDurationArgument = "duration() argument must be a string or duration";
// The function name is written out here and spelled separately in kKindNames, so a change to one
// must be made in both.
inline constexpr std::string_view kFromEpochNanosRange = "datetime.fromepoch() nanoseconds out of range";

// Component maps. `field` is the component's canonical spelling.
inline std::string field_not_integer(std::string_view field) {
  // The integer test comes before the range test, so year '2020' gives this text and year
  // 3000000000 the range text.
  return fmt::format("temporal constructor field '{}' must be an integer", field);
}
// `range` is a type name such as u8, not the component's own limits: month 300 gives "temporal
// constructor field 'month' is outside u8 range", while month 13 passes the getter and is left to
// the date construction.
inline std::string field_outside(std::string_view field, std::string_view range) {
  return fmt::format("temporal constructor field '{}' is outside {} range", field, range);
}
// Duration amounts use this, since they may be floats; the other numeric components must be
// integers.
inline std::string field_not_numeric(std::string_view field) {
  return fmt::format("temporal constructor field '{}' must be numeric", field);
}
// Given for a timezone that is not text, null included: an explicit null counts as a given
// component.
inline std::string field_not_string(std::string_view field) {
  return fmt::format("temporal constructor field '{}' must be a string", field);
}
inline std::string field_not_time(std::string_view field) {
  return fmt::format("temporal constructor field '{}' must be a time or datetime", field);
}
// A plain date fails with this as well, since it has no time of day.
inline std::string field_not_datetime(std::string_view field) {
  return fmt::format("temporal constructor field '{}' must be a localdatetime or datetime", field);
}
// get_date_field also takes a localdatetime, which the text counts as a datetime.
inline std::string field_not_date(std::string_view field) {
  return fmt::format("temporal constructor field '{}' must be a date or datetime", field);
}
// Used for "year" when neither map nor base gives one, and for "hour" in time and localtime maps
// without a base.
inline std::string field_missing(std::string_view field) {
  return fmt::format("temporal constructor missing required field '{}'", field);
}
inline constexpr std::string_view kDayOfQuarterOutOfRange = "temporal constructor dayOfQuarter out of range";
// Concerns the sum of the millisecond, microsecond and nanosecond parts in nanoseconds, whose
// limit here is 4294967295 and not one second.
inline constexpr std::string_view kFractionalSecondRange =
    "temporal constructor fractional second is outside u32 range";

// Truncation.
inline constexpr std::string_view kDateTruncateUnit = "date.truncate() unit must be a date unit";
inline constexpr std::string_view kTimeTruncateUnit = "time truncate unit must be day or a time unit";
inline constexpr std::string_view kTimeTruncateInput =
    "time truncate input must be a time, localtime, localdatetime, or datetime";
inline constexpr std::string_view kDatetimeTruncateInput =
    "datetime truncate input must be a date, localdatetime, or datetime";
inline constexpr std::string_view kDateTruncateInput =
    "date.truncate() input must be a date, localdatetime, or datetime";
// `kind` is the bare constructor name: "duration" gives "duration.truncate() is not a temporal
// truncate function".
inline std::string not_truncate_function(std::string_view kind) {
  return fmt::format("{}.truncate() is not a temporal truncate function", kind);
}

// Durations between values.
inline constexpr std::string_view kBetweenOperands = "duration between arguments must be temporal values";
inline constexpr std::string_view kInMonthsDates = "duration.inMonths() requires date values";

}  // namespace nuxo::types::temporal_msg
