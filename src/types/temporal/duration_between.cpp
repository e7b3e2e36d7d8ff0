/*
 * Measures the signed distance from one temporal value to another, as a single nanosecond count or
 * split into whole months, whole days and a rest. Values are first flattened into a
 * TemporalOperand, and duration_between_values then picks the split by unit. The nanosecond
 * distance is the base step: nanos_between fills in missing dates, lends a zone where one side
 * lacks it, and subtracts two epoch counts. months_between builds on it by shifting the left
 * operand by the calendar month difference and looking at the sign of what remains. No state is
 * kept between calls, and failures travel up as message strings.
 */
#include "types/temporal/duration_between.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"
#include "types/temporal/int_math.h"
#include "types/temporal/temporal_messages.h"
#include "types/temporal/zones.h"

namespace nuxo::types {
namespace msg = temporal_msg;

namespace {

OperandDate operand_date_fields(const DateValue& d) { return OperandDate{date_year(d), date_month(d), date_day(d)}; }

std::int64_t nanos_of(const LocalTimeValue& t) { return time_to_nanos_of_day(t); }

bool has_zone(const TemporalOperand& op) { return op.zone.index() != 0; }

// The operand's date and time as a stored local datetime, when its year is
// within the calendar.
std::optional<LocalDateTimeValue> local_datetime_of(const TemporalOperand& op) {
  // The year is 64-bit here, so it must be tested before the cast below; otherwise a year of 2^32
  // + 2000 would wrap and be looked up as the year 2000.
  if (op.date.year < std::numeric_limits<std::int32_t>::min() || op.date.year > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  auto date = date_from_ymd(static_cast<std::int32_t>(op.date.year), static_cast<std::uint8_t>(op.date.month),
                            static_cast<std::uint8_t>(op.date.day));
  if (!date) return std::nullopt;
  auto time = time_from_nanos_of_day(static_cast<std::uint64_t>(op.nanos_of_day));
  if (!time) return std::nullopt;
  return LocalDateTimeValue{CivilDateTime{*date, *time}};
}

// Offset in seconds of `op`'s local date-time in `zone`; `own` tells whether
// the zone is the operand's (whose stored offset is then preferred).
Result<std::int64_t, std::string> offset_in(const TemporalOperand& op, const ValueZone& zone, bool own) {
  // A fixed offset holds for every date, so the operand's date-time is not consulted. An operand
  // with no zone at all falls through to 0 and is measured as if it were UTC.
  if (const auto* fixed = std::get_if<UtcOffsetValue>(&zone)) return std::int64_t{fixed->seconds_east};
  const auto* named = std::get_if<NamedZone>(&zone);
  if (!named) return std::int64_t{0};
  const std::optional<LocalDateTimeValue> local = local_datetime_of(op);
  // Outside the calendar the zone rules cannot be asked; the stored offset
  // is the best estimate.
  if (!local) return std::int64_t{named->offset.seconds_east};
  // A borrowed zone carries the offset of the other operand's date-time, which may lie on the
  // other side of a daylight saving change. It is therefore passed as a preference only when the
  // zone is the operand's own.
  auto offset = named_zone_offset(*local, named->name,
                                  own ? std::optional<std::int32_t>(named->offset.seconds_east) : std::nullopt);
  if (!offset) return Err(std::move(offset).error().message);
  return std::int64_t{*offset};
}

TemporalOperand shifted(const TemporalOperand& op, const OperandDate& date) {
  TemporalOperand out = op;
  out.date = date;
  return out;
}

// Moves the local date and leaves time of day and zone alone. The offset of a named zone is thus
// worked out afresh for the new date when the result is next turned into epoch nanoseconds.
Result<TemporalOperand, std::string> shift_months(const TemporalOperand& op, std::int64_t months) {
  if (!op.has_date()) return op;
  auto date = add_months_to_date(op.date, months);
  if (!date) return Err(std::move(date).error());
  return shifted(op, *date);
}

Result<DurationValue, std::string> duration_of(std::int64_t months, std::int64_t days, Int128 nanos) {
  auto d = duration_from_parts(months, days, nanos);
  if (!d) return Err(std::move(d).error().message);
  return std::move(d).value();
}

}  // namespace

// Fields that a kind does not carry keep their defaults from TemporalOperand: midnight for a date,
// and no zone for the local kinds. Later steps tell the cases apart through has_date and has_zone.
Result<TemporalOperand, std::string> duration_operand_from_value(const PropertyValue& value) {
  TemporalOperand op;
  if (const auto* d = std::get_if<DateValue>(&value)) {
    op.kind = OperandKind::Date;
    op.date = operand_date_fields(*d);
  } else if (const auto* t = std::get_if<LocalTimeValue>(&value)) {
    op.kind = OperandKind::LocalTime;
    op.nanos_of_day = nanos_of(*t);
  } else if (const auto* zt = std::get_if<ZonedTimeValue>(&value)) {
    op.kind = OperandKind::Time;
    op.nanos_of_day = nanos_of(zt->time);
    op.zone = zt->offset;
  } else if (const auto* dt = std::get_if<LocalDateTimeValue>(&value)) {
    op.kind = OperandKind::LocalDateTime;
    op.date = operand_date_fields(dt->inner.date);
    op.nanos_of_day = nanos_of(dt->inner.time);
  } else if (const auto* z = std::get_if<ZonedDateTimeValue>(&value)) {
    op.kind = OperandKind::DateTime;
    op.date = operand_date_fields(z->datetime.inner.date);
    op.nanos_of_day = nanos_of(z->datetime.inner.time);
    op.zone = zone_of(*z);
  } else {
    return Err(std::string(msg::kBetweenOperands));
  }
  return op;
}

Result<std::int64_t, std::string> checked_i64(Int128 value) {
  if (!fits_i64(value)) return Err(std::string(msg::kDurationFieldRange));
  return static_cast<std::int64_t>(value);
}

Result<OperandDate, std::string> make_checked_date(std::int64_t year, int month, int day) {
  // The month has to be checked before the day, because the day's limit is looked up by month.
  if (month < 1 || month > 12) return Err(std::string(msg::kMonthRange));
  if (day < 1 || day > days_in_month(year, month)) return Err(std::string(msg::kInvalidCalendarDate));
  return OperandDate{year, month, day};
}

Result<OperandDate, std::string> add_months_to_date(const OperandDate& date, std::int64_t months) {
  // Counts months from year 0 with January as 0, in 128 bits so that a large year times 12 cannot
  // overflow. For 2024-01-31 plus 1 this is 24289, which gives year 2024, remainder 1, so
  // February, and the day becomes 29. Minus 1 gives 24287, which is year 2023, remainder 11, so
  // December.
  const Int128 total = static_cast<Int128>(date.year) * 12 + (date.month - 1) + months;
  auto year = checked_i64(floor_div<Int128>(total, 12));
  if (!year) return Err(std::move(year).error());
  const int month = static_cast<int>(floor_mod<Int128>(total, 12)) + 1;
  return make_checked_date(*year, month, std::min(date.day, days_in_month(*year, month)));
}

Result<Int128, std::string> operand_epoch_nanos(const TemporalOperand& operand, const TemporalOperand* fallback) {
  const bool own = has_zone(operand);
  const ValueZone none;
  const ValueZone& zone = own ? operand.zone : (fallback ? fallback->zone : none);
  auto offset = offset_in(operand, zone, own);
  if (!offset) return Err(std::move(offset).error());
  const Int128 days = civil_to_epoch_days(operand.date.year, operand.date.month, operand.date.day);
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at 3600 seconds east is
  // 11:00 UTC. The sum needs 128 bits, since 64 bits of nanoseconds span only about 292 years
  // either side of 1970.
  return days * kNanosPerDay + operand.nanos_of_day - static_cast<Int128>(*offset) * kNanosPerSecond;
}

Result<Int128, std::string> nanos_between(const TemporalOperand& lhs, const TemporalOperand& rhs) {
  const OperandDate epoch{};
  // Only the date is replaced and the kind stays, which is enough because operand_epoch_nanos
  // reads the date without asking has_date. If neither side has one, both get the same epoch day
  // and it cancels out in the subtraction.
  TemporalOperand left = shifted(lhs, lhs.has_date() ? lhs.date : rhs.has_date() ? rhs.date : epoch);
  TemporalOperand right = shifted(rhs, rhs.has_date() ? rhs.date : lhs.has_date() ? lhs.date : epoch);
  // Only a zoneless operand facing a zoned one borrows that zone.
  const bool one_zone = has_zone(left) != has_zone(right);
  // With no fallback, two zoneless operands both use offset 0, which cancels, and two zoned ones
  // each use their own.
  auto a = operand_epoch_nanos(left, one_zone ? &right : nullptr);
  if (!a) return Err(std::move(a).error());
  auto b = operand_epoch_nanos(right, one_zone ? &left : nullptr);
  if (!b) return Err(std::move(b).error());
  return *b - *a;
}

Result<std::int64_t, std::string> months_between(const TemporalOperand& lhs, const TemporalOperand& rhs) {
  if (!lhs.has_date() || !rhs.has_date()) return Err(std::string(msg::kInMonthsDates));
  // This difference ignores day and time of day, so it may be one too large in magnitude; the
  // signs compared below correct that. From 2023-01-31 to 2023-03-01 it is 2, but two months on is
  // March 31, past the target, so the result drops to 1.
  auto months = checked_i64((static_cast<Int128>(rhs.date.year) - lhs.date.year) * 12 + (rhs.date.month - lhs.date.month));
  if (!months) return Err(std::move(months).error());
  if (*months == 0) return std::int64_t{0};
  auto moved = shift_months(lhs, *months);
  if (!moved) return Err(std::move(moved).error());
  auto rest = nanos_between(*moved, rhs);
  if (!rest) return Err(std::move(rest).error());
  if (*months > 0 && *rest < 0) return *months - 1;
  if (*months < 0 && *rest > 0) return *months + 1;
  return *months;
}

Result<DurationValue, std::string> duration_between_values(DurationBetweenUnit unit, const TemporalOperand& lhs,
                                                           const TemporalOperand& rhs) {
  const bool dated = lhs.has_date() && rhs.has_date();
  switch (unit) {
    case DurationBetweenUnit::Between: {
      if (!dated) {
        auto n = nanos_between(lhs, rhs);
        if (!n) return Err(std::move(n).error());
        return duration_of(0, 0, *n);
      }
      auto months = months_between(lhs, rhs);
      if (!months) return Err(std::move(months).error());
      // The shift is repeated with the corrected month count, because the rest must be measured
      // from where those months really land. From 2023-01-31 to 2023-03-01, one month leads to
      // February 28 and leaves one day.
      auto moved = shift_months(lhs, *months);
      if (!moved) return Err(std::move(moved).error());
      auto rest = nanos_between(*moved, rhs);
      if (!rest) return Err(std::move(rest).error());
      // Truncating division gives the days and the remaining nanoseconds the same sign: -25 hours
      // becomes -1 day and -1 hour. A day here is 24 elapsed hours, so a change of offset in
      // between shows up in the rest.
      auto days = checked_i64(*rest / kNanosPerDay);
      if (!days) return Err(std::move(days).error());
      return duration_of(*months, *days, *rest - static_cast<Int128>(*days) * kNanosPerDay);
    }
    case DurationBetweenUnit::Months: {
      // Without two dates the answer is a zero duration, not a failure. The test must come first,
      // since months_between reports an error for such operands.
      if (!dated) return duration_of(0, 0, 0);
      auto months = months_between(lhs, rhs);
      if (!months) return Err(std::move(months).error());
      return duration_of(*months, 0, 0);
    }
    case DurationBetweenUnit::Days: {
      if (!dated) return duration_of(0, 0, 0);
      auto n = nanos_between(lhs, rhs);
      if (!n) return Err(std::move(n).error());
      // Part days are cut off toward zero, so 47 hours give 1 day and -47 hours give -1.
      auto days = checked_i64(*n / kNanosPerDay);
      if (!days) return Err(std::move(days).error());
      return duration_of(0, *days, 0);
    }
    case DurationBetweenUnit::Seconds: break;
  }
  // Seconds needs no dates and no split: the entire distance stays in the nanosecond counter.
  auto n = nanos_between(lhs, rhs);
  if (!n) return Err(std::move(n).error());
  return duration_of(0, 0, *n);
}

}  // namespace nuxo::types
