/*
 * Writes temporal values as text by appending to a caller's string, with the compound forms built
 * from the simpler ones: a zoned datetime is a local datetime, an offset and an optional bracketed
 * zone. Parts that are zero are often left out, so each value has one short spelling. The format_*
 * functions run the matching append_* on a new string, and append_temporal picks the writer from
 * the kind held in the variant.
 */
#include "types/temporal/temporal_text_write.h"

#include <cstdint>
#include <variant>

#include "types/temporal/int_math.h"

namespace nuxo::types {

namespace {

// Fills from the right and keeps just the low `width` digits, so the value must fit. The width may
// be at most 10, the size of the buffer and the digit count of the largest 32-bit value.
void append_padded(std::string& out, std::uint32_t value, int width) {
  char buf[10];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

void append_two(std::string& out, int value) { append_padded(out, static_cast<std::uint32_t>(value), 2); }

// Decimal with a leading "-" when negative; 128 bits so that no counter, not
// even of a hand-built value, can overflow the writer.
void append_int(std::string& out, Int128 value) {
  // Room for the 39 digits of the largest 128-bit magnitude and a sign. Digits are produced last
  // to first, so the text grows down from `end`.
  char buf[41];
  char* end = buf + sizeof buf;
  char* p = end;
  const bool negative = value < 0;
  // Negating after the cast to unsigned keeps the most negative value well defined.
  unsigned __int128 mag = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  // 128-bit division is a library call; use it only for the digits above 64 bits.
  while (mag > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  }
  auto small = static_cast<std::uint64_t>(mag);
  // Runs at least once, so zero is written as "0".
  do {
    *--p = static_cast<char>('0' + static_cast<int>(small % 10));
    small /= 10;
  } while (small != 0);
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

// Nine digits with trailing zeros removed. REQUIRES: 0 < nanos < 1e9.
void append_fraction(std::string& out, std::uint32_t nanos) {
  // The width shrinks with each zero removed, which keeps the leading zeros: 1000000 becomes 1
  // with width 3, written "001". A zero argument would never leave this loop, hence the
  // precondition.
  int width = 9;
  while (nanos % 10 == 0) {
    nanos /= 10;
    --width;
  }
  append_padded(out, nanos, width);
}

template <class T>
std::string written(const T& v, void (*append)(std::string&, const T&)) {
  std::string out;
  append(out, v);
  return out;
}

}  // namespace

void append_date(std::string& out, const DateValue& v) {
  const int year = v.inner.year;
  // Negative years take a sign and six digits, so year -44 starts "-000044-". parse_date can get
  // such text only through iso_read_date, as its other forms need an unsigned year.
  if (year >= 0) {
    append_padded(out, static_cast<std::uint32_t>(year), 4);
  } else {
    out.push_back('-');
    append_padded(out, static_cast<std::uint32_t>(-year), 6);
  }
  out.push_back('-');
  append_two(out, v.inner.month);
  out.push_back('-');
  append_two(out, v.inner.day);
}

void append_local_time(std::string& out, const LocalTimeValue& v) {
  append_two(out, v.inner.hour);
  out.push_back(':');
  append_two(out, v.inner.minute);
  // Seconds are left out only when the nanoseconds are zero too. Half a second past ten needs them
  // as a base for the fraction: "10:00:00.5".
  if (v.inner.second == 0 && v.inner.nanosecond == 0) return;
  out.push_back(':');
  append_two(out, v.inner.second);
  if (v.inner.nanosecond == 0) return;
  out.push_back('.');
  append_fraction(out, static_cast<std::uint32_t>(v.inner.nanosecond));
}

void append_utc_offset(std::string& out, const UtcOffsetValue& v) {
  if (v.seconds_east == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(v.seconds_east < 0 ? '-' : '+');
  // The parts are taken from the magnitude because append_two needs non-negative values. For
  // -12600 that gives 3 and 30, written "-03:30".
  const std::int32_t mag = v.seconds_east < 0 ? -v.seconds_east : v.seconds_east;
  append_two(out, mag / 3600);
  out.push_back(':');
  append_two(out, mag / 60 % 60);
  if (mag % 60 != 0) {
    out.push_back(':');
    append_two(out, mag % 60);
  }
}

void append_zoned_time(std::string& out, const ZonedTimeValue& v) {
  append_local_time(out, v.time);
  append_utc_offset(out, v.offset);
}

void append_local_datetime(std::string& out, const LocalDateTimeValue& v) {
  append_date(out, v.inner.date);
  out.push_back('T');
  append_local_time(out, v.inner.time);
}

void append_zoned_datetime(std::string& out, const ZonedDateTimeValue& v) {
  append_local_datetime(out, v.datetime);
  append_utc_offset(out, v.offset);
  if (v.zone_id) {
    out.push_back('[');
    out += *v.zone_id;
    out.push_back(']');
  }
}

void append_duration(std::string& out, const DurationValue& v) {
  const Int128 t = v.time_nanos;
  // Without this case a zero duration would come out as a bare "P".
  if (v.months == 0 && v.days == 0 && t == 0) {
    out += "PT0S";
    return;
  }
  out.push_back('P');
  // Division and remainder both keep the sign of the months, so -14 becomes "-1Y-2M" and the parts
  // add up to the original count.
  if (v.months > 11 || v.months < -11) {
    append_int(out, v.months / 12);
    out.push_back('Y');
  }
  if (v.months % 12 != 0) {
    append_int(out, v.months % 12);
    out.push_back('M');
  }
  if (v.days != 0) {
    append_int(out, v.days);
    out.push_back('D');
  }
  // Hours take all the whole hours and are not carried into days: 36 hours is "PT36H", which keeps
  // the stored days and time apart when read back.
  Int128 hours;
  std::int64_t minutes;
  std::int64_t in_minute;  // seconds and nanoseconds, sign of t
  if (fits_i64(t)) {  // the common case, without 128-bit division
    const auto t64 = static_cast<std::int64_t>(t);
    hours = t64 / kNanosPerHour;
    minutes = t64 % kNanosPerHour / kNanosPerMinute;
    in_minute = t64 % kNanosPerMinute;
  } else {
    hours = t / kNanosPerHour;
    // The remainder is under one hour in size, so it fits in 64 bits even when t does not.
    const auto rest = static_cast<std::int64_t>(t % kNanosPerHour);
    minutes = rest / kNanosPerMinute;
    in_minute = rest % kNanosPerMinute;
  }
  if (hours != 0) {
    out.push_back('T');
    append_int(out, hours);
    // With no hours, the T is written only if something follows it: five days alone is "P5D".
    out.push_back('H');
  } else if (minutes == 0 && in_minute == 0) {
    return;
  } else {
    out.push_back('T');
  }
  if (minutes != 0) {
    append_int(out, minutes);
    out.push_back('M');
  }
  if (in_minute != 0) {
    // The sign is written by hand because the whole seconds may be zero and would lose it: minus
    // half a second is "-0.5S".
    if (in_minute < 0) out.push_back('-');
    const std::int64_t mag = in_minute < 0 ? -in_minute : in_minute;
    append_int(out, mag / kNanosPerSecond);
    if (mag % kNanosPerSecond != 0) {
      out.push_back('.');
      append_fraction(out, static_cast<std::uint32_t>(mag % kNanosPerSecond));
    }
    out.push_back('S');
  }
}

void append_temporal(std::string& out, const TemporalValue& v) {
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // The last branch takes every kind not named above, so a kind added to the variant needs
        // its own branch here unless append_duration accepts it.
        if constexpr (std::is_same_v<T, DateValue>) append_date(out, value);
        else if constexpr (std::is_same_v<T, LocalTimeValue>) append_local_time(out, value);
        else if constexpr (std::is_same_v<T, ZonedTimeValue>) append_zoned_time(out, value);
        else if constexpr (std::is_same_v<T, LocalDateTimeValue>) append_local_datetime(out, value);
        else if constexpr (std::is_same_v<T, ZonedDateTimeValue>) append_zoned_datetime(out, value);
        else append_duration(out, value);
      },
      v);
}

std::string format_date(const DateValue& v) { return written(v, append_date); }
std::string format_local_time(const LocalTimeValue& v) { return written(v, append_local_time); }
std::string format_utc_offset(const UtcOffsetValue& v) { return written(v, append_utc_offset); }
std::string format_zoned_time(const ZonedTimeValue& v) { return written(v, append_zoned_time); }
std::string format_local_datetime(const LocalDateTimeValue& v) { return written(v, append_local_datetime); }
std::string format_zoned_datetime(const ZonedDateTimeValue& v) { return written(v, append_zoned_datetime); }
std::string format_duration(const DurationValue& v) { return written(v, append_duration); }
std::string format_temporal(const TemporalValue& v) { return written(v, append_temporal); }

// The text is copied as it is; a reader finds its length from the blob's size minus one.
std::vector<std::uint8_t> make_tagged_blob(std::uint8_t tag, std::string_view text) {
  std::vector<std::uint8_t> blob;
  blob.reserve(text.size() + 1);
  blob.push_back(tag);
  blob.insert(blob.end(), text.begin(), text.end());
  return blob;
}

}  // namespace nuxo::types
