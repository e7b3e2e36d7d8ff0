/*
 * Turns quarter, ISO week and ordinal forms into dates by finding the first day of the period,
 * adding a day offset in epoch days and converting back. Positions past the end of the period are
 * refused, not carried into the next one.
 */
#include "types/temporal/date_construction.h"

#include "types/temporal/calendar.h"
#include "types/temporal/temporal_failure.h"
#include "types/temporal/temporal_messages.h"

namespace nuxo::types {
namespace msg = temporal_msg;

Result<DateValue, ValueError> date_from_parts(std::int32_t year, std::optional<std::uint8_t> month,
                                              std::optional<std::uint8_t> day) {
  return date_from_ymd(year, month.value_or(1), day.value_or(1));
}

Result<DateValue, ValueError> date_from_quarter(std::int32_t year, std::uint8_t quarter,
                                                std::optional<std::uint16_t> day_of_quarter) {
  if (quarter < 1 || quarter > 4) return temporal_failure(msg::kQuarterRange);
  const std::uint16_t d = day_of_quarter.value_or(1);
  if (d == 0) return temporal_failure(msg::kDayOfQuarterPositive);
  const auto first_month = static_cast<std::uint8_t>(3 * quarter - 2);
  auto first = date_from_ymd(year, first_month, 1);
  if (!first) return first;
  // The addition may run past the quarter, so the result is checked afterwards. In 2023, day 91 of
  // quarter 1 lands on 1 April and fails the quarter test; day 366 lands on 2024-01-01, again
  // quarter 1, and only the year test catches it.
  auto date = date_from_epoch_days(date_to_epoch_days(*first) + d - 1);
  if (!date) return date;
  if (date->inner.year != first->inner.year || (date->inner.month - 1) / 3 + 1 != quarter)
    return temporal_failure(msg::kDayOfQuarterValid);
  return date;
}

Result<DateValue, ValueError> date_from_iso_week(std::int32_t week_year, std::uint8_t week,
                                                 std::optional<std::uint8_t> day_of_week) {
  if (week < 1 || week > 53) return temporal_failure(msg::kWeekRange);
  const std::uint8_t day = day_of_week.value_or(1);
  if (day < 1 || day > 7) return temporal_failure(msg::kDayOfWeekRange);
  auto start = iso_week_year_start(week_year);
  if (!start) return Err(std::move(start).error());
  // This is (week - 1) * 7 + (day - 1) added to the starting Monday, so week 1 day 1 adds 0.
  auto date = date_from_epoch_days(*start + 7 * static_cast<std::int64_t>(week) + day - 8);
  if (!date) return date;
  // Week 53 passes the range test for any year; in a year of 52 weeks it lands in the next
  // week-year and is refused here.
  auto check = iso_week_year(*date);
  if (!check) return Err(std::move(check).error());
  if (*check != week_year) return temporal_failure(msg::kInvalidIsoWeekDate);
  return date;
}

Result<DateValue, ValueError> date_from_ordinal(std::int32_t year, std::uint16_t day_of_year) {
  auto jan1 = date_from_ymd(year, 1, 1);
  if (!jan1) return jan1;
  // Unsigned wrap makes day 0 as out of range as day 367.
  const auto index = static_cast<std::uint16_t>(day_of_year - 1);
  if (index >= (is_leap_year(year) ? 366 : 365)) return temporal_failure(msg::kOrdinalDayValid);
  return date_from_epoch_days(date_to_epoch_days(*jan1) + index);
}

}  // namespace nuxo::types
