#pragma once
// Small builders for temporal tests; they fail the test instead of
// returning errors.

#include <gtest/gtest.h>

#include <string>

#include "types/temporal/calendar.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::types::testing {

inline DateValue ymd(int y, int m, int d) {
  auto r = date_from_ymd(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d));
  EXPECT_TRUE(r.ok()) << y << "-" << m << "-" << d;
  return r.ok() ? *r : DateValue{};
}

inline LocalTimeValue hms(int h, int m, int s = 0, int ns = 0) {
  auto r = time_from_hms_nanos(static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m),
                               static_cast<std::uint8_t>(s), static_cast<std::uint32_t>(ns));
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : LocalTimeValue{};
}

inline LocalDateTimeValue ldt(int y, int mo, int d, int h, int mi, int s = 0, int ns = 0) {
  return LocalDateTimeValue{CivilDateTime{ymd(y, mo, d), hms(h, mi, s, ns)}};
}

inline DurationValue dur(std::string_view text) {
  auto r = parse_duration(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : DurationValue{};
}

// The message of a failed result, or a marker when it did not fail.
template <class R>
std::string error_of(const R& r) {
  return r.ok() ? std::string("<ok>") : r.error().message;
}

}  // namespace nuxo::types::testing
