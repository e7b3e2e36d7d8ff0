/*
 * Reads strict ISO 8601 text for dates, times, date-times and durations. The readers check lengths
 * and separators by position, turn digit runs into numbers with fixed_digits, and leave the
 * calendar and clock ranges to the value constructors. The date-time reader splits at the "T" and
 * hands the halves to the other two. The duration reader is a single left-to-right scan that fills
 * a CalendarSpan.
 */
#include "types/temporal/iso_readers.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "types/temporal/calendar.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `text.size()` ASCII digits, at most 18 of them.
std::optional<std::int64_t> fixed_digits(std::string_view text) {
  // Eighteen digits stay below 10^18, so the loop cannot overflow 64 bits. Refusing empty text is
  // also what makes a missing number fail in the callers.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Result<DateValue, ValueError> iso_read_date(std::string_view text) {
  std::int64_t sign = 1;
  std::size_t year_len = 4;
  // A sign changes the expected year width as well as the value: a signed year must have six
  // digits and an unsigned one four.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
    year_len = 6;
  }
  // The length is tested first so that the separator positions exist. After the sign is removed,
  // the text must be 10 characters long for a four-digit year and 12 for a six-digit one.
  if (text.size() != year_len + 6 || text[year_len] != '-' || text[year_len + 3] != '-')
    return temporal_failure(msg::kIsoDateForm);
  const auto year = fixed_digits(text.substr(0, year_len));
  const auto month = fixed_digits(text.substr(year_len + 1, 2));
  const auto day = fixed_digits(text.substr(year_len + 4, 2));
  if (!year || !month || !day) return temporal_failure(msg::kIsoDateForm);
  // The digit counts make these casts lossless: six digits fit 32 bits and two digits fit 8. A
  // month 13 or a day 31 in April gets this far and is left to date_from_ymd.
  return date_from_ymd(static_cast<std::int32_t>(sign * *year), static_cast<std::uint8_t>(*month),
                       static_cast<std::uint8_t>(*day));
}

Result<LocalTimeValue, ValueError> iso_read_time(std::string_view text) {
  if (text.size() < 5 || text[2] != ':') return temporal_failure(msg::kIsoTimeForm);
  const auto hour = fixed_digits(text.substr(0, 2));
  const auto minute = fixed_digits(text.substr(3, 2));
  if (!hour || !minute) return temporal_failure(msg::kIsoTimeForm);
  std::int64_t second = 0;
  std::int64_t nanos = 0;
  if (text.size() > 5) {
    if (text.size() < 8 || text[5] != ':') return temporal_failure(msg::kIsoTimeForm);
    const auto s = fixed_digits(text.substr(6, 2));
    if (!s) return temporal_failure(msg::kIsoTimeForm);
    second = *s;
    if (text.size() > 8) {
      const std::string_view frac = text.substr(9);
      if ((text[8] != '.' && text[8] != ',') || frac.empty() || frac.size() > 9) return temporal_failure(msg::kIsoTimeForm);
      const auto f = fixed_digits(frac);
      if (!f) return temporal_failure(msg::kIsoTimeForm);
      nanos = *f;
      // Pads the fraction to nanoseconds by its written length, so leading zeros count: ".5"
      // becomes 500'000'000 and ".05" becomes 50'000'000.
      for (std::size_t i = frac.size(); i < 9; ++i) nanos *= 10;
    }
  }
  return time_from_hms_nanos(static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
                             static_cast<std::uint8_t>(second), static_cast<std::uint32_t>(nanos));
}

Result<LocalDateTimeValue, ValueError> iso_read_datetime(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return temporal_failure(msg::kIsoDatetimeForm);
  auto date = iso_read_date(text.substr(0, t));
  // A bad date is reported with the message for the whole date-time form, whereas a bad time keeps
  // its own error.
  if (!date) return temporal_failure(msg::kIsoDatetimeForm);
  auto time = iso_read_time(text.substr(t + 1));
  if (!time) return Err(std::move(time).error());
  return datetime_from_date_time(*date, *time);
}

Result<CalendarSpan, ValueError> iso_read_duration(std::string_view text) {
  CalendarSpan span;
  span.empty = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) span.negative = text[i++] == '-';
  if (i >= text.size() || (text[i] != 'P' && text[i] != 'p')) return temporal_failure(msg::kIsoDurationForm);
  ++i;
  // Designators in the order they may appear; `next` is the first still allowed.
  constexpr std::string_view kDateOrder = "YMWD";
  constexpr std::string_view kTimeOrder = "HMS";
  bool in_time = false;
  bool time_has_component = false;
  bool any_component = false;
  std::size_t next = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == 'T' || c == 't') {
      if (in_time) return temporal_failure(msg::kIsoDurationForm);
      in_time = true;
      // The time part has its own designator order, so the search starts over. This is also what
      // lets "M" mean months before the "T" and minutes after it.
      next = 0;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // A designator with no number before it leaves an empty run here, which fixed_digits refuses.
    const auto whole = fixed_digits(text.substr(start, i - start));
    if (!whole) return temporal_failure(msg::kIsoDurationForm);
    std::int64_t nanos = 0;
    bool has_fraction = false;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      const std::size_t fstart = ++i;
      while (i < text.size() && is_digit(text[i])) ++i;
      const std::string_view frac = text.substr(fstart, i - fstart);
      const auto f = frac.size() <= 9 ? fixed_digits(frac) : std::nullopt;
      if (!f) return temporal_failure(msg::kIsoDurationForm);
      nanos = *f;
      for (std::size_t k = frac.size(); k < 9; ++k) nanos *= 10;
      has_fraction = true;
    }
    if (i >= text.size()) return temporal_failure(msg::kIsoDurationForm);
    const char designator = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    const std::string_view order = in_time ? kTimeOrder : kDateOrder;
    // Searching from `next` rejects both repeats and wrong order. In "P1D2M" the "D" moves `next`
    // to 4, the end of the date order, so the "M" is no longer found.
    const std::size_t pos = order.find(designator, next);
    if (pos == std::string_view::npos) return temporal_failure(msg::kIsoDurationForm);
    if (has_fraction && !(in_time && designator == 'S')) return temporal_failure(msg::kIsoDurationForm);
    next = pos + 1;
    any_component = true;
    if (in_time) time_has_component = true;
    // These arrays must list the fields in the same sequence as the order strings, because `pos`
    // indexes both.
    std::int64_t* const date_fields[] = {&span.years, &span.months, &span.weeks, &span.days};
    std::int64_t* const time_fields[] = {&span.hours, &span.minutes, &span.seconds};
    *(in_time ? time_fields[pos] : date_fields[pos]) = *whole;
    if (has_fraction) span.nanoseconds = nanos;
  }
  // Refuses "P" and "PT", and also "P1DT", where the "T" is followed by nothing.
  if (!any_component || (in_time && !time_has_component)) return temporal_failure(msg::kIsoDurationForm);
  return span;
}

}  // namespace nuxo::types
