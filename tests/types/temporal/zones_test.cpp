#include "types/temporal/zones.h"

#include <gtest/gtest.h>

#include "temporal_test_support.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using testing::error_of;
using testing::ldt;

std::string resolved(const LocalDateTimeValue& local, std::string_view zone) {
  auto r = resolve_named_zone(local, zone);
  return r.ok() ? format_zoned_datetime(*r) : "error: " + r.error().message;
}

std::string read_back(std::string_view text) {
  auto r = parse_zoned_datetime(text);
  return r.ok() ? format_zoned_datetime(*r) : "error: " + r.error().message;
}

TEST(Zones, ResolveInParisAcrossTransitions) {
  struct Case {
    LocalDateTimeValue local;
    const char* expected;
  };
  const Case cases[] = {
      {ldt(2024, 7, 1, 12, 0), "2024-07-01T12:00+02:00[Europe/Paris]"},
      {ldt(2024, 1, 15, 12, 0), "2024-01-15T12:00+01:00[Europe/Paris]"},
      // Fold: the first occurrence, still on summer time.
      {ldt(2024, 10, 27, 2, 30), "2024-10-27T02:30+02:00[Europe/Paris]"},
      // Gap: the offset after the transition, the local time kept as given.
      {ldt(2024, 3, 31, 2, 30), "2024-03-31T02:30+02:00[Europe/Paris]"},
      {ldt(-9999, 1, 3, 0, 0), "-009999-01-03T00:00+00:09:21[Europe/Paris]"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.local, "Europe/Paris"), c.expected);
  EXPECT_EQ(resolved(ldt(2024, 7, 1, 12, 0), "UTC"), "2024-07-01T12:00Z[UTC]");
}

TEST(Zones, UnknownOrHostileNamesAreErrorsNotCrashes) {
  for (const char* name : {"Mars/Olympus_Mons", "", "../../../etc/passwd", "/etc/localtime", "Europe/../Europe/Paris",
                           "Europe/Paris\n", "europe/paris"}) {
    EXPECT_EQ(resolved(ldt(2024, 1, 1, 0, 0), name), "error: invalid zone id or local datetime") << name;
  }
  // West of UTC the last local hour of 9999 is an instant in year 10000.
  EXPECT_EQ(resolved(ldt(9999, 12, 31, 23, 0), "America/New_York"), "error: invalid zone id or local datetime");
}

TEST(Zones, ParseZonedDatetimeWithZoneNames) {
  EXPECT_EQ(read_back("2024-01-01T00:00[Europe/Paris]"), "2024-01-01T00:00+01:00[Europe/Paris]");
  EXPECT_EQ(read_back("2024-01-01T00:00[Nowhere/Atlantis]"),
            "error: invalid temporal value: invalid zone id or local datetime");
  // Offset and zone that agree, including both sides of a gap and a fold.
  for (const char* text : {"2024-07-01T12:00+02:00[Europe/Paris]", "2024-03-31T02:30+02:00[Europe/Paris]",
                           "2024-03-31T02:30+01:00[Europe/Paris]", "2024-10-27T02:30+02:00[Europe/Paris]",
                           "2024-10-27T02:30+01:00[Europe/Paris]"}) {
    EXPECT_EQ(read_back(text), text);
  }
  // Without a "T" there is no offset; the whole text must be a datetime.
  EXPECT_EQ(read_back("2024-01-01[Europe/Paris]").rfind("error: invalid local datetime: ", 0), 0u);
  EXPECT_EQ(read_back("2024-01-01T00:00Z[Europe/Paris]"), "2024-01-01T01:00+01:00[Europe/Paris]");
  // An offset the zone never uses at that time keeps the instant.
  EXPECT_EQ(read_back("2024-07-01T12:00+05:00[Europe/Paris]"), "2024-07-01T09:00+02:00[Europe/Paris]");
  // A bracketed offset is a fixed zone without a name.
  EXPECT_EQ(read_back("2024-07-01T12:00+05:00[+01:00]"), "2024-07-01T08:00+01:00");
  EXPECT_EQ(read_back("2024-07-01T12:00+05:00[Nowhere/Atlantis]"), "error: unknown time zone");
  // Round trip of a resolved value in a gap.
  auto gap = resolve_named_zone(ldt(2024, 3, 31, 2, 30), "Europe/Paris");
  ASSERT_TRUE(gap.ok());
  EXPECT_EQ(*parse_zoned_datetime(format_zoned_datetime(*gap)), *gap);
}

TEST(Zones, CurrentTemporalInAZoneAtAnOffsetAndInTheSystemZone) {
  const std::int64_t ms = 1'719'835'200'000;  // 2024-07-01T12:00Z
  auto paris = current_temporal(CurrentKind::ZonedDateTime, ms, "Europe/Paris");
  ASSERT_TRUE(paris.ok());
  EXPECT_EQ(format_temporal(*paris), "2024-07-01T14:00+02:00[Europe/Paris]");

  auto fixed = current_temporal(CurrentKind::ZonedDateTime, ms, "+02:00");
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(format_temporal(*fixed), "2024-07-01T14:00+02:00");
  auto zoned_time = current_temporal(CurrentKind::ZonedTime, ms + 5, "-0130");
  ASSERT_TRUE(zoned_time.ok());
  EXPECT_EQ(format_temporal(*zoned_time), "10:30:00.005-01:30");
  EXPECT_EQ(format_temporal(*current_temporal(CurrentKind::Date, ms, "Pacific/Kiritimati")), "2024-07-02");
  EXPECT_EQ(format_temporal(*current_temporal(CurrentKind::LocalTime, -1, "Z")), "23:59:59.999");
  EXPECT_EQ(format_temporal(*current_temporal(CurrentKind::LocalDateTime, 0, "UTC")), "1970-01-01T00:00");

  EXPECT_EQ(error_of(current_temporal(CurrentKind::Date, ms, "Nowhere/Atlantis")), "invalid zone id");
  EXPECT_EQ(error_of(current_temporal(CurrentKind::Date, std::numeric_limits<std::int64_t>::max(), "Z")),
            "epoch datetime out of range");

  // Whatever the host's zone is, the result is a valid value at some offset.
  auto system = current_temporal(CurrentKind::ZonedDateTime, ms, std::nullopt);
  ASSERT_TRUE(system.ok()) << system.error().message;
  EXPECT_TRUE(parse_zoned_datetime(format_temporal(*system)).ok());
}

}  // namespace
}  // namespace nuxo::types
