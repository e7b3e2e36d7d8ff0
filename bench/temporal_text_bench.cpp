// Temporal text forms, per value:
//   write_zoned_datetime     ISO text of a zoned datetime with offset and zone name
//   read_zoned_datetime      the same text read back (offset and named zone checked)
//   read_zoned_datetime_offset   a datetime with a bare offset
//   write_duration / read_duration   a duration with all three counters and a fraction
// Each workload checks its answer once before timing, so a fast wrong answer fails.

#include <benchmark/benchmark.h>

#include <string>

#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"

namespace {

using namespace nuxo::types;

constexpr const char* kZoned = "2024-07-01T12:34:56.789+02:00[Europe/Paris]";
constexpr const char* kZonedOffset = "2024-07-01T12:34:56.789+02:00";
constexpr const char* kDuration = "P1Y2M3DT4H5M6.5S";

ZonedDateTimeValue zoned_value() {
  return ZonedDateTimeValue{"Europe/Paris", *datetime_from_parts(2024, 7, 1, 12, 34, 56, 789'000'000),
                            UtcOffsetValue{7200}};
}

void write_zoned_datetime(benchmark::State& state) {
  const ZonedDateTimeValue v = zoned_value();
  std::string out;
  append_zoned_datetime(out, v);
  if (out != kZoned) state.SkipWithError("wrong text");
  for (auto _ : state) {
    out.clear();
    append_zoned_datetime(out, v);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(write_zoned_datetime);

void read_zoned_datetime(benchmark::State& state) {
  const ZonedDateTimeValue expected = zoned_value();
  if (auto r = parse_zoned_datetime(kZoned); !r || *r != expected) state.SkipWithError("wrong value");
  for (auto _ : state) {
    auto r = parse_zoned_datetime(kZoned);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(read_zoned_datetime);

void read_zoned_datetime_offset(benchmark::State& state) {
  ZonedDateTimeValue expected = zoned_value();
  expected.zone_id.reset();
  if (auto r = parse_zoned_datetime(kZonedOffset); !r || *r != expected) state.SkipWithError("wrong value");
  for (auto _ : state) {
    auto r = parse_zoned_datetime(kZonedOffset);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(read_zoned_datetime_offset);

void write_duration(benchmark::State& state) {
  const DurationValue d = *duration_from_parts(14, 3, static_cast<Int128>(14'706'500'000'000));
  std::string out;
  append_duration(out, d);
  if (out != kDuration) state.SkipWithError("wrong text");
  for (auto _ : state) {
    out.clear();
    append_duration(out, d);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(write_duration);

void read_duration(benchmark::State& state) {
  const DurationValue expected = *duration_from_parts(14, 3, static_cast<Int128>(14'706'500'000'000));
  if (auto r = parse_duration(kDuration); !r || !(*r == expected)) state.SkipWithError("wrong value");
  for (auto _ : state) {
    auto r = parse_duration(kDuration);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(read_duration);

}  // namespace
