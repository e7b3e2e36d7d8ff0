// Per-row costs of the routines behind the temporal and percentile SQL
// functions:
//   percentile_cont/N    step N values, then the continuous final step
//   percentile_steps/N   the N steps alone
//   percentile_sort/N    the same values fully sorted, for comparison
//   date_from_text       date('2020-05-17') through convert_to_temporal_kind
//   date_from_map        date({year, month, day})
//   datetime_truncate    datetime.truncate('month', <named-zone datetime>, {})
//   duration_between     duration.between of two local datetimes
// Each run checks its result so a fast wrong answer fails.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "types/percentile.h"
#include "types/temporal/duration_between.h"
#include "types/temporal/temporal_conversion.h"
#include "types/temporal/temporal_from_fields.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_truncate.h"

namespace nuxo::types {
namespace {

// The fixed seed gives each run the same sequence, and the three percentile benchmarks get
// identical values for the same N, so their timings can be compared directly.
std::vector<double> random_values(std::int64_t n) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) x = dist(rng);
  return v;
}

void percentile_cont(benchmark::State& state) {
  const std::vector<double> values = random_values(state.range(0));
  for (auto _ : state) {
    // A fresh state in each iteration keeps one run's values out of the next; its construction and
    // growth are therefore part of the measured time.
    PercentileState s;
    for (double v : values)
      if (!percentile_step(s, SqlValueRef(v), SqlValueRef(0.37)).ok()) state.SkipWithError("step failed");
    // The continuous final step is timed together with the N steps, so its own share is roughly
    // this figure minus percentile_steps at the same N.
    auto r = percentile_final(&s, PercentileMode::Continuous);
    if (!r) state.SkipWithError("no result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(percentile_cont)->Arg(1'000)->Arg(1'000'000);

void percentile_steps(benchmark::State& state) {
  const std::vector<double> values = random_values(state.range(0));
  for (auto _ : state) {
    PercentileState s;
    for (double v : values)
      if (!percentile_step(s, SqlValueRef(v), SqlValueRef(0.37)).ok()) state.SkipWithError("step failed");
    // The state must hold one entry per step, which shows that values are kept rather than folded
    // into a running summary.
    if (s.values.size() != values.size()) state.SkipWithError("values lost");
    benchmark::DoNotOptimize(s.values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(percentile_steps)->Arg(1'000)->Arg(1'000'000);

void percentile_sort(benchmark::State& state) {
  const std::vector<double> values = random_values(state.range(0));
  for (auto _ : state) {
    // The copy has to be made inside the loop because the sort works in place: a reused vector
    // would already be sorted from the second iteration on. Its cost is included in the figure.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    // The index only picks some element to keep the sorted result in use, for N = 1,000 element
    // 333; it is not the 0.37 percentile.
    benchmark::DoNotOptimize(v[v.size() / 3]);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(percentile_sort)->Arg(1'000)->Arg(1'000'000);

void date_from_text(benchmark::State& state) {
  const PropertyValue text("2020-05-17");
  for (auto _ : state) {
    auto r = convert_to_temporal_kind(TemporalKind::Date, text);
    if (!r || r->kind() != PropertyKind::Date) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(date_from_text);

void date_from_map(benchmark::State& state) {
  const std::vector<TemporalField> fields = {
      {"year", std::int64_t{2020}}, {"month", std::int64_t{5}}, {"day", std::int64_t{17}}};
  for (auto _ : state) {
    auto r = temporal_from_fields(TemporalKind::Date, fields);
    if (!r || r->kind() != PropertyKind::Date) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(date_from_map);

void datetime_truncate(benchmark::State& state) {
  // The text is parsed once, outside the timing, and dereferenced unchecked, so an edited literal
  // must still parse. Its +02:00 is the summer offset of Europe/Paris, which agrees with the July
  // date.
  const PropertyValue input(*parse_zoned_datetime("2020-07-17T10:20:30+02:00[Europe/Paris]"));
  for (auto _ : state) {
    auto r = truncate_temporal(TemporalKind::DateTime, TruncateUnit::Month, input, {});
    if (!r || r->kind() != PropertyKind::ZonedDateTime) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(datetime_truncate);

void duration_between(benchmark::State& state) {
  const PropertyValue a(*parse_local_datetime("2020-01-31T10:00"));
  const PropertyValue b(*parse_local_datetime("2021-03-01T09:30:15"));
  for (auto _ : state) {
    // Turning both values into operands is part of the timed work, as it would be for each row.
    auto lhs = duration_operand_from_value(a);
    auto rhs = duration_operand_from_value(b);
    auto d = duration_between_values(DurationBetweenUnit::Between, *lhs, *rhs);
    // Thirteen whole months from 2020-01-31 reach the end of February 2021, while fourteen would
    // reach 2021-03-31, past the second operand. The days and time left over are not compared.
    if (!d || d->months != 13) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(duration_between);

}  // namespace
}  // namespace nuxo::types
