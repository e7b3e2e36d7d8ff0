/*
 * Turns text into dates, times, offsets, zoned values and durations by cutting it into parts and
 * giving each part to a smaller reader. Zoned forms are cut where find_offset_start points, and a
 * datetime is cut at its T into a date and a time. Dates and local datetimes go to the iso_*
 * readers first, and the wider forms are tried only when those refuse. Durations starting with P
 * go the other way round and reach iso_read_duration last. In a form that is cut up here, the
 * first part that fails ends the read with an error.
 */
#include "types/temporal/temporal_text_read.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "types/temporal/calendar.h"
#include "types/temporal/date_construction.h"
#include "types/temporal/duration.h"
#include "types/temporal/iso_readers.h"
#include "types/temporal/temporal_arithmetic.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/zones.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

// A construction failure inside a reader carries the construction error's
// display text as its message.
Err<ValueError> nested(const ValueError& e) { return Err(invalid_temporal(e.display())); }

// Limits the value, not the length: "007" reads as 7. `max` must be small enough that max * 10 + 9
// fits in 64 bits, because the range check comes after the multiplication.
template <class T>
Result<T, ValueError> digits_in_range(std::string_view text, std::string_view message, std::int64_t max) {
  if (!all_ascii_digits(text)) return temporal_failure(message);
  std::int64_t v = 0;
  for (char c : text) {
    v = v * 10 + (c - '0');
    // Checking after every digit stops a long run before v can overflow: with max 255, "25600"
    // fails at 256 and the zeros are not read.
    if (v > max) return temporal_failure(message);
  }
  return static_cast<T>(v);
}

// Checks the length itself, so callers may pass a position near or past the end. The result is 0
// to 99; tighter limits are the caller's job.
std::optional<int> two_digits(std::string_view text, std::size_t pos) {
  if (pos + 2 > text.size()) return std::nullopt;
  const char a = text[pos];
  const char b = text[pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

// `w` is the index of the W. "2024-W05-3" gives year text "2024" once the dash before the W is
// dropped, and "05-3" after it. The year must be plain digits, so an empty or signed one fails.
Result<DateValue, ValueError> parse_week_date(std::string_view text, std::size_t w) {
  std::string_view year_text = text.substr(0, w);
  if (!year_text.empty() && year_text.back() == '-') year_text.remove_suffix(1);
  auto year = parse_i32_digits(year_text, msg::kInvalidIsoWeekYear);
  if (!year) return Err(std::move(year).error());

  const std::string_view rest = text.substr(w + 1);
  std::string_view week_text = rest;
  std::optional<std::string_view> day_text;
  // A dash marks where the week ends, so the field widths are free here: "5-3" is week 5, day 3.
  // Without a dash only the length can tell: "053" is week 05, day 3, and "05" is a week alone.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    week_text = rest.substr(0, dash);
    day_text = rest.substr(dash + 1);
  } else if (rest.size() == 3) {
    week_text = rest.substr(0, 2);
    day_text = rest.substr(2);
  } else if (rest.size() != 2) {
    return temporal_failure(msg::kInvalidIsoWeekDate);
  }
  auto week = parse_u8_digits(week_text, msg::kInvalidIsoWeek);
  if (!week) return Err(std::move(week).error());
  // Stays empty when the text names no day, and date_from_iso_week is told so instead of being
  // given a made-up day.
  std::optional<std::uint8_t> day;
  if (day_text) {
    auto d = parse_u8_digits(*day_text, msg::kInvalidIsoDay);
    if (!d) return Err(std::move(d).error());
    day = *d;
  }
  auto date = date_from_iso_week(*year, *week, day);
  if (!date) return nested(date.error());
  return *date;
}

// The field reader refuses only values above 65535, so a day such as 400 still reaches
// date_from_ordinal, and its failure is reported through nested.
Result<DateValue, ValueError> ordinal_date(std::int32_t year, std::string_view day_text) {
  auto day = parse_u16_digits(day_text, msg::kInvalidOrdinalDay);
  if (!day) return Err(std::move(day).error());
  auto date = date_from_ordinal(year, *day);
  if (!date) return nested(date.error());
  return *date;
}

// A month without a day stands for its first day: 2024 and "05" give 2024-05-01.
Result<DateValue, ValueError> month_date(std::int32_t year, std::string_view month_text) {
  auto month = parse_u8_digits(month_text, msg::kInvalidMonth);
  if (!month) return Err(std::move(month).error());
  auto date = date_from_ymd(year, *month, 1);
  if (!date) return nested(date.error());
  return *date;
}

// Duration grammar of the engine: designators in any order (a repeated one
// replaces the earlier value), signed numbers per component, fractions on
// any component. nullopt means "not this grammar". Components written
// with or without a fraction are taken exactly (a fraction to 19 digits), so
// every text the writer produces reads back to the same value at any
// magnitude.
std::optional<DurationValue> read_designator_duration(std::string_view rest) {
  // Slots: years, months, weeks, days, hours, minutes, seconds.
  DurationAmounts parts{};  // integer zeros
  // Set by the first T and never cleared, so date designators are not accepted after it.
  bool in_time = false;
  // npos means that no number is open. The next character must then start a number or be T.
  std::size_t number_start = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool digit = c >= '0' && c <= '9';
    if (number_start == std::string_view::npos) {
      if (digit || c == '.' || c == '+' || c == '-') {
        number_start = i;
      } else if (c == 'T') {
        in_time = true;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (digit || c == '.') continue;
    int slot = -1;
    if (!in_time) {
      // M depends on the side of the T: "1M" fills slot 1 (months), while "T1M" fills slot 5
      // (minutes).
      slot = c == 'Y' ? 0 : c == 'M' ? 1 : c == 'W' ? 2 : c == 'D' ? 3 : -1;
    } else {
      slot = c == 'H' ? 4 : c == 'M' ? 5 : c == 'S' ? 6 : -1;
    }
    if (slot < 0) return std::nullopt;  // a sign or other character inside a number, or a misplaced designator
    const std::string_view number = rest.substr(number_start, i - number_start);
    number_start = std::string_view::npos;
    if (number.find('.') != std::string_view::npos) {
      auto decimal = parse_decimal_amount(number);
      if (!decimal) return std::nullopt;
      parts[slot] = *decimal;
    } else {
      // Whole numbers skip the decimal path and stay 64-bit integers, so large counts lose no
      // digits. `number` holds at least its first character, which makes digits[0] valid.
      std::string_view digits = number;
      bool negative = false;
      if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
      }
      // Refuses a lone sign, which leaves no digits. It also means from_chars will consume the
      // whole text, so only its error code matters afterwards.
      if (!all_ascii_digits(digits)) return std::nullopt;
      std::uint64_t magnitude = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      (void)ptr;
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // The negative side reaches one further than the positive: 9223372036854775808 is accepted
      // only with a minus sign. The subtraction below is done unsigned because negating that
      // magnitude as a signed value would overflow.
      if (ec != std::errc{} || magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
      parts[slot] = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
  }
  // A number still open at the end has no designator, as in "1Y2", so the text is not of this
  // grammar.
  if (number_start != std::string_view::npos) return std::nullopt;
  auto built = duration_from_amounts(parts);
  if (!built) return std::nullopt;
  return *built;
}

// P<y>-<m>-<d>T<h>:<m>:<s>, each field a decimal number.
std::optional<DurationValue> read_alternative_duration(std::string_view rest) {
  // A cheap first test that designator texts can also pass. "-1DT2H" has both characters, but its
  // date part has a single dash, so split3 fails and parse_duration goes on to the designator
  // grammar.
  const std::size_t t = rest.find('T');
  if (t == std::string_view::npos || rest.find('-') == std::string_view::npos) return std::nullopt;
  DurationAmounts fields{};  // integer zeros
  // Years, months, days; hours, minutes, seconds.
  constexpr std::size_t kSlots[] = {0, 1, 3, 4, 5, 6};
  // Reads three fields into the slots from `first` on. "1-2-3T4:5:6" fills years 1, months 2, days
  // 3, hours 4, minutes 5 and seconds 6; kSlots steps over slot 2, the weeks, which this form
  // cannot express.
  const auto split3 = [&](std::string_view part, char sep, std::size_t first) {
    for (std::size_t k = 0; k < 3; ++k) {
      // The first two fields must end at a separator; the third takes everything left, so a
      // surplus separator lands inside it.
      const std::size_t end = k < 2 ? part.find(sep) : part.size();
      if (end == std::string_view::npos) return false;
      const std::string_view number = part.substr(0, end);
      if (auto decimal = parse_decimal_amount(number)) {
        fields[kSlots[first + k]] = *decimal;
      } else {
        // Fallback for numbers that parse_decimal_amount does not take; these are stored as
        // floating point.
        auto v = parse_f64_field(number, msg::kIsoDurationForm);
        if (!v) return false;
        fields[kSlots[first + k]] = *v;
      }
      part = k < 2 ? part.substr(end + 1) : std::string_view{};
    }
    return true;
  };
  const std::string_view date_part = rest.substr(0, t);
  const std::string_view time_part = rest.substr(t + 1);
  // Exactly three fields each: a fourth separator would end inside a field.
  if (!split3(date_part, '-', 0) || !split3(time_part, ':', 3)) return std::nullopt;
  auto built = duration_from_amounts(fields);
  if (!built) return std::nullopt;
  return *built;
}

}  // namespace

// Empty text is false, so an absent field fails in the readers built on this instead of reading as
// 0.
bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<std::uint8_t, ValueError> parse_u8_digits(std::string_view text, std::string_view message) {
  return digits_in_range<std::uint8_t>(text, message, 255);
}

Result<std::uint16_t, ValueError> parse_u16_digits(std::string_view text, std::string_view message) {
  return digits_in_range<std::uint16_t>(text, message, 65535);
}

Result<std::int32_t, ValueError> parse_i32_digits(std::string_view text, std::string_view message) {
  return digits_in_range<std::int32_t>(text, message, std::numeric_limits<std::int32_t>::max());
}

Result<double, ValueError> parse_f64_field(std::string_view text, std::string_view message) {
  // from_chars does not accept a leading plus, so it is dropped here. It stays when another sign
  // follows, otherwise "+-1" would read as -1.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return temporal_failure(message);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The pointer test refuses trailing characters, as in "1x". The finite test is needed because
  // from_chars also accepts "inf" and "nan".
  if (ec != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(v)) return temporal_failure(message);
  return v;
}

// After the ISO reader and the week form, the length and a dash at index 4 choose the form: 2024,
// 202405, 2024060, 2024-05 or 2024-060. The last is day 60 of a leap year, 29 February.
Result<DateValue, ValueError> parse_date(std::string_view text) {
  if (auto iso = iso_read_date(text)) return *iso;
  if (const std::size_t w = text.find('W'); w != std::string_view::npos) return parse_week_date(text, w);

  const bool dash_at_4 = text.size() > 4 && text[4] == '-';
  const bool digits = all_ascii_digits(text);
  if (!(digits && (text.size() == 4 || text.size() == 6 || text.size() == 7)) &&
      !(dash_at_4 && (text.size() == 7 || text.size() == 8)))
    return temporal_failure(msg::kInvalidDate);

  auto year = parse_i32_digits(text.substr(0, 4), msg::kInvalidYear);
  if (!year) return Err(std::move(year).error());
  // Only the all-digit form can have length 4, since the dash test needs more than four
  // characters. A bare year becomes 1 January.
  if (text.size() == 4) return month_date(*year, "01");
  if (digits && text.size() == 6) return month_date(*year, text.substr(4));
  if (digits) return ordinal_date(*year, text.substr(4));
  if (text.size() == 7) return month_date(*year, text.substr(5));
  return ordinal_date(*year, text.substr(5));
}

Result<LocalTimeValue, ValueError> parse_local_time(std::string_view text) { return iso_read_time(text); }

Result<UtcOffsetValue, ValueError> parse_utc_offset(std::string_view text) {
  if (text == "Z") return UtcOffsetValue{0};
  const std::size_t n = text.size();
  // These lengths identify the form by themselves, and later index accesses rely on them: text[3]
  // is read only for 6 or 9 characters, text[6] only for 9.
  if (n != 3 && n != 5 && n != 6 && n != 7 && n != 9) return temporal_failure(msg::kOffsetForm);
  if (text[0] != '+' && text[0] != '-') return temporal_failure(msg::kOffsetSign);
  const auto hours = two_digits(text, 1);
  if (!hours) return temporal_failure(msg::kOffsetHour);
  int minutes = 0;
  int seconds = 0;
  if (n == 5 || n == 7) {
    const auto m = two_digits(text, 3);
    if (!m) return temporal_failure(msg::kOffsetMinute);
    minutes = *m;
    if (n == 7) {
      const auto s = two_digits(text, 5);
      if (!s) return temporal_failure(msg::kOffsetSecond);
      seconds = *s;
    }
  } else if (n == 6 || n == 9) {
    if (text[3] != ':') return temporal_failure(msg::kOffsetSeparator);
    const auto m = two_digits(text, 4);
    if (!m) return temporal_failure(msg::kOffsetMinute);
    minutes = *m;
    if (n == 9) {
      if (text[6] != ':') return temporal_failure(msg::kOffsetSeparator);
      const auto s = two_digits(text, 7);
      if (!s) return temporal_failure(msg::kOffsetSecond);
      seconds = *s;
    }
  }
  if (minutes > 59 || seconds > 59) return temporal_failure(msg::kOffsetMinuteSecondRange);
  // The sign covers the whole sum, not just the hours: "-03:30" is -(10800 + 1800) = -12600. Hours
  // have no limit of their own here, so the total goes to utc_offset_new, which can refuse it.
  const int sign = text[0] == '-' ? -1 : 1;
  auto offset = utc_offset_new(sign * (*hours * 3600 + minutes * 60 + seconds));
  if (!offset) return nested(offset.error());
  return *offset;
}

// For a datetime the search starts after the T, so the dashes of the date are not taken for a
// sign: in "2024-05-01T10:00-03:00" the result is 16. For a time it starts at index 1, so a
// leading sign is not an offset.
std::size_t find_offset_start(std::string_view text, bool is_datetime) {
  if (!text.empty() && text.back() == 'Z') return text.size() - 1;
  std::size_t from = 1;
  if (is_datetime) {
    const std::size_t t = text.find('T');
    if (t == std::string_view::npos) return std::string_view::npos;
    from = t + 1;
  }
  if (from >= text.size()) return std::string_view::npos;
  return text.find_first_of("+-", from);
}

Result<ZonedTimeValue, ValueError> parse_zoned_time(std::string_view text) {
  const std::size_t at = find_offset_start(text, false);
  if (at == std::string_view::npos) return temporal_failure(msg::kMissingZoneOffset);
  auto time = parse_local_time(text.substr(0, at));
  if (!time) return Err(std::move(time).error());
  auto offset = parse_utc_offset(text.substr(at));
  if (!offset) return Err(std::move(offset).error());
  return ZonedTimeValue{*time, *offset};
}

Result<LocalDateTimeValue, ValueError> parse_local_datetime(std::string_view text) {
  auto iso = iso_read_datetime(text);
  if (iso) return *iso;
  // With a T present the halves are read again through the wider date forms, and their own errors
  // replace the ISO reader's. Without one there is nothing to cut, so the ISO message is kept
  // behind a prefix.
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) {
    std::string message(msg::kInvalidLocalDatetimePrefix);
    message += iso.error().message;
    return Err(invalid_temporal(std::move(message)));
  }
  auto date = parse_date(text.substr(0, t));
  if (!date) return Err(std::move(date).error());
  auto time = parse_local_time(text.substr(t + 1));
  if (!time) return Err(std::move(time).error());
  auto combined = datetime_from_date_time(*date, *time);
  if (!combined) return nested(combined.error());
  return *combined;
}

Result<ZonedDateTimeValue, ValueError> parse_zoned_datetime(std::string_view text) {
  std::string_view datetime_part = text;
  std::string_view zone_name;
  bool has_zone = false;
  if (const std::size_t open = text.find('['); open != std::string_view::npos) {
    const std::string_view suffix = text.substr(open + 1);
    if (suffix.empty() || suffix.back() != ']') return temporal_failure(msg::kZoneSuffix);
    zone_name = suffix.substr(0, suffix.size() - 1);
    datetime_part = text.substr(0, open);
    has_zone = true;
  }
  const std::size_t at = find_offset_start(datetime_part, true);
  const bool has_offset = at != std::string_view::npos;

  // Offset and zone together go to the ISO reader as the full text, brackets included. The two
  // cases below build the value here instead: an offset alone leaves the zone id empty, and a zone
  // alone gets its result from resolve_named_zone.
  if (has_offset && has_zone) return iso_read_zoned_datetime(text);
  if (has_offset) {
    auto local = parse_local_datetime(datetime_part.substr(0, at));
    if (!local) return Err(std::move(local).error());
    auto offset = parse_utc_offset(datetime_part.substr(at));
    if (!offset) return Err(std::move(offset).error());
    return ZonedDateTimeValue{std::nullopt, *local, *offset};
  }
  if (has_zone) {
    auto local = parse_local_datetime(datetime_part);
    if (!local) return Err(std::move(local).error());
    auto resolved = resolve_named_zone(*local, zone_name);
    // Whatever the cause, a failed lookup is reported with this one message.
    if (!resolved) return nested(invalid_temporal(std::string(msg::kInvalidZoneOrLocal)));
    return *std::move(resolved);
  }
  return temporal_failure(msg::kMissingDatetimeOffset);
}

Result<DurationValue, ValueError> parse_duration(std::string_view text) {
  // The two grammars here answer only yes or no, so a refusal moves on to the next one. Text
  // without a leading P skips both, and error messages come from the ISO reader or from
  // duration_from_span.
  if (!text.empty() && text[0] == 'P') {
    const std::string_view rest = text.substr(1);
    if (auto alt = read_alternative_duration(rest)) return *alt;
    if (auto own = read_designator_duration(rest)) return *own;
  }
  auto span = iso_read_duration(text);
  if (!span) return Err(std::move(span).error());
  return duration_from_span(*span);
}

}  // namespace nuxo::types
