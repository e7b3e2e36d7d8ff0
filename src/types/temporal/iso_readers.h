#pragma once
// Strict ISO 8601 readers for the base forms: calendar dates (including
// signed six-digit years), wall-clock times, civil datetimes and durations
// with optional sign and designators in either case. The text readers in
// temporal_text_read.h try these first or fall back on them and add the
// engine's wider forms. Messages describe the expected form.

#include <string_view>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

// YYYY-MM-DD, or a sign and six year digits: -000001-01-01.
Result<DateValue, ValueError> iso_read_date(std::string_view text);
// HH:MM, HH:MM:SS or HH:MM:SS with one to nine fraction digits.
Result<LocalTimeValue, ValueError> iso_read_time(std::string_view text);
// An ISO date, "T", an ISO time.
Result<LocalDateTimeValue, ValueError> iso_read_datetime(std::string_view text);
// [+-]P[nY][nM][nW][nD][T[nH][nM][n[.f]S]], designators in either case and in
// this order, at least one component; magnitudes in the span, the sign apart.
Result<CalendarSpan, ValueError> iso_read_duration(std::string_view text);

}  // namespace nuxo::types
