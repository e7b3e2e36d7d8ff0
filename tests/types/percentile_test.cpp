/*
 * Checks the percentile aggregate: percentile_step feeds rows into a PercentileState, and
 * percentile_final turns the state into a discrete or continuous result. run drives both modes
 * over the same rows and stops at the first refused row, so a table can list either results or an
 * error. The last test compares kth_smallest with a full sort.
 */
#include "types/percentile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

using std::nullopt;

constexpr const char* kOutOfRange = "ArgumentError: NumberOutOfRange: percentile must be between 0.0 and 1.0";
constexpr const char* kNotConstant = "ArgumentError: percentile argument must be constant within an aggregation group";
constexpr const char* kNotNumeric = "ArgumentError: TypeError: percentile value must be numeric";
constexpr const char* kNotFinite = "ArgumentError: TypeError: percentile value must be a finite number";

struct Row {
  SqlValueRef value;
  SqlValueRef percentile;
};

// Steps every row; the first failure's message, or the final results.
struct Outcome {
  std::string error;
  std::optional<double> disc;
  std::optional<double> cont;
};

Outcome run(const std::vector<Row>& rows) {
  // The mode plays no part in stepping, so both states must accept or refuse the same rows. Each
  // final call has a state of its own, so one result cannot depend on the other call.
  PercentileState disc_state, cont_state;
  for (const Row& r : rows) {
    auto a = percentile_step(disc_state, r.value, r.percentile);
    auto b = percentile_step(cont_state, r.value, r.percentile);
    EXPECT_EQ(a.ok(), b.ok());
    if (!a) return Outcome{a.error(), nullopt, nullopt};
  }
  return Outcome{"", percentile_final(&disc_state, PercentileMode::Discrete),
                 percentile_final(&cont_state, PercentileMode::Continuous)};
}

std::vector<Row> over(std::vector<SqlValueRef> values, SqlValueRef p) {
  std::vector<Row> rows;
  for (const auto& v : values) rows.push_back(Row{v, p});
  return rows;
}

TEST(Percentile, DiscreteSelectsAndContinuousInterpolates) {
  const std::vector<SqlValueRef> v1234 = {std::int64_t{3}, std::int64_t{1}, std::int64_t{4}, std::int64_t{2}};
  const std::vector<SqlValueRef> tens = {std::int64_t{40}, 10.0, std::int64_t{30}, 20.0};
  struct Case {
    std::vector<Row> rows;
    std::optional<double> disc, cont;
  };
  // Discrete returns a value from the group; the continuous results lie at position p x (n - 1)
  // between sorted neighbours. For 10, 20, 30, 40 and 0.9 that is 2.7, so 30 + 0.7 x 10 = 37,
  // while discrete gives 40. For 1, 2, 3, 4 and 0.5 it is 1.5, giving 2.5 against 2.
  const Case cases[] = {
      {over(v1234, 0.5), 2.0, 2.5},
      {over(v1234, 0.0), 1.0, 1.0},
      {over(v1234, 1.0), 4.0, 4.0},
      {over(v1234, std::int64_t{1}), 4.0, 4.0},
      {over(tens, 0.5), 20.0, 25.0},
      {over(tens, 0.9), 40.0, 37.0},
      {over({7.5}, 0.3), 7.5, 7.5},
      {over({std::int64_t{5}, std::int64_t{5}, std::int64_t{1}}, 0.75), 5.0, 5.0},
      // NULL values add nothing; NULL percentiles skip the row whole.
      {over({std::int64_t{1}, SqlValueRef{}, std::int64_t{3}}, 0.5), 1.0, 2.0},
      {{Row{std::int64_t{100}, SqlValueRef{}}, Row{std::int64_t{1}, 0.5}, Row{std::int64_t{3}, 0.5}}, 1.0, 2.0},
      {over({SqlValueRef{}, SqlValueRef{}}, 0.5), nullopt, nullopt},
      {over({std::int64_t{1}, std::int64_t{2}}, SqlValueRef{}), nullopt, nullopt},
      {{}, nullopt, nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Outcome out = run(cases[i].rows);
    EXPECT_EQ(out.error, "") << "case " << i;
    EXPECT_EQ(out.disc, cases[i].disc) << "case " << i;
    EXPECT_EQ(out.cont, cases[i].cont) << "case " << i;
  }
  // A null state is accepted and gives no value, as does a state that never saw a row.
  EXPECT_EQ(percentile_final(nullptr, PercentileMode::Continuous), nullopt);
}

TEST(Percentile, StepRefusals) {
  const std::string_view text = "x";
  const std::uint8_t byte = 1;
  const std::span<const std::uint8_t> blob(&byte, 1);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Row> rows;
    const char* error;
  };
  // The percentile must stay the same from row to row, and 0.0 followed by -0.0 counts as a change
  // although the two compare equal. A NaN percentile is refused as not finite, not as out of
  // range.
  const Case cases[] = {
      {over({std::int64_t{1}}, 1.5), kOutOfRange},
      {over({std::int64_t{1}}, -0.01), kOutOfRange},
      {over({std::int64_t{1}}, std::int64_t{2}), kOutOfRange},
      {{Row{std::int64_t{1}, 0.5}, Row{std::int64_t{2}, 0.25}}, kNotConstant},
      {{Row{std::int64_t{1}, 0.0}, Row{std::int64_t{2}, -0.0}}, kNotConstant},
      {over({text}, 0.5), kNotNumeric},
      {over({blob}, 0.5), kNotNumeric},
      {over({std::int64_t{1}}, text), kNotNumeric},
      {over({inf}, 0.5), kNotFinite},
      {over({std::int64_t{1}}, std::nan("")), kNotFinite},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run(cases[i].rows).error, cases[i].error) << i;

  // A NULL percentile skips the row before its value is read.
  PercentileState state;
  // The same text is refused as not numeric when the percentile is 0.5, so success here shows
  // which argument is checked first.
  EXPECT_TRUE(percentile_step(state, text, SqlValueRef{}).ok());
  EXPECT_TRUE(state.values.empty());
}

TEST(Percentile, KthSmallestMatchesSortedOrder) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-50, 50);
  for (int size : {1, 2, 3, 17, 200}) {
    std::vector<double> values(static_cast<std::size_t>(size));
    // Quarters are exact in binary, and with 101 possible values the 200-entry run must contain
    // duplicates.
    for (double& v : values) v = dist(rng) / 4.0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 0; k < values.size(); ++k) {
      // A fresh copy for each k keeps one call from affecting the next. k counts from 0, so k = 0
      // asks for the minimum.
      std::vector<double> work = values;
      EXPECT_EQ(kth_smallest(work, k), sorted[k]) << "size " << size << " k " << k;
    }
  }
}

}  // namespace
}  // namespace nuxo::types
