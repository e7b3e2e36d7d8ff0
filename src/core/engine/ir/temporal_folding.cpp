/*
 * Evaluates temporal calls whose arguments are constant while the statement is compiled.
 * lower_temporal_constructor is the entry: it passes a call to fold_call, which picks the reading
 * by name and comes back to the entry for nested temporal calls. The operands of duration.between
 * take a path of their own, fold_duration_operand, which also accepts looser literals through the
 * small parsers at the end. A call that cannot be folded is reported as an empty optional, apart
 * from an error and from a folded null.
 */
#include "core/engine/ir/temporal_folding.h"

#include <charconv>
#include <utility>
#include <vector>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/temporal_call.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/ascii.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_conversion.h"
#include "types/temporal/temporal_from_fields.h"
#include "types/temporal/temporal_map_fields.h"

namespace nuxo::core {
namespace {

using ql::analyzer::ExprE;
using ql::analyzer::FunctionE;
using types::PropertyValue;
using types::TemporalKind;
using Folded = Result<std::optional<PropertyValue>, QueryError>;

// A Folded has three outcomes: an error that fails the statement, an empty optional for a call to
// be left unfolded, and a value. A null result is a value, PropertyValue(), and must not be mixed
// up with the empty optional.
Folded fold_failure(std::string message) { return Err(QueryError::invalid_query(std::move(message))); }
Folded not_foldable() { return std::optional<PropertyValue>{}; }
Folded value(PropertyValue v) { return std::optional<PropertyValue>(std::move(v)); }

bool is_null_literal(const ExprE& e) {
  const auto* literal = std::get_if<ql::analyzer::ValueE>(&e.node);
  return literal != nullptr && std::holds_alternative<NullV>(literal->value);
}

// Constant arithmetic counts too, not just a literal. A constant of another type, such as a float,
// gives nothing, so the call around it is left unfolded rather than refused.
std::optional<std::int64_t> const_int_arg(const ExprE& e) {
  std::optional<PrimV> v = fold_const_arith(e);
  if (const auto* i = v ? std::get_if<IntV>(&*v) : nullptr) return i->value;
  return std::nullopt;
}

std::optional<std::string> const_string_arg(const ExprE& e) {
  std::optional<PrimV> v = fold_const_arith(e);
  if (auto* s = v ? std::get_if<StringV>(&*v) : nullptr) return std::move(s->value);
  return std::nullopt;
}

Folded from_text(Result<PropertyValue, std::string> r) {
  if (!r) return fold_failure(std::move(r).error());
  return value(std::move(*r));
}

// A component map whose entries are all constant.
Folded fold_map(TemporalKind kind, const ql::analyzer::MapE& map) {
  std::vector<types::TemporalField> fields;
  fields.reserve(map.entries.size());
  for (const ql::analyzer::MapEntry& entry : map.entries) {
    // Temporal calls are tried first, so that {date: date('2020-01-05')} carries a temporal value
    // in its field. Only what is no constant temporal call goes on to constant arithmetic.
    Folded nested = lower_temporal_constructor(entry.value);
    if (!nested) return nested;
    if (*nested) {
      fields.push_back({entry.key, types::field_value_from_property(**nested)});
      continue;
    }
    std::optional<PrimV> constant = fold_const_arith(entry.value);
    if (!constant) return not_foldable();
    // A null entry is kept as an empty field value instead of being dropped, and constants other
    // than integers, floats and strings become OtherFieldValue. Judging them is thus left to
    // temporal_from_fields.
    types::TemporalFieldValue field = std::visit(
        ql::Overloaded{
            [](const NullV&) -> types::TemporalFieldValue { return std::monostate{}; },
            [](const IntV& x) -> types::TemporalFieldValue { return x.value; },
            [](const FloatV& x) -> types::TemporalFieldValue { return x.value; },
            [](StringV& x) -> types::TemporalFieldValue { return std::move(x.value); },
            [](const auto&) -> types::TemporalFieldValue { return types::OtherFieldValue{}; },
        },
        *constant);
    fields.push_back({entry.key, std::move(field)});
  }
  return from_text(types::temporal_from_fields(kind, fields));
}

// The argument is read as constant text, then as a nested temporal call to convert, then as a
// component map. An error in the nested call is returned as it is, without trying the map.
Folded fold_single(TemporalKind kind, const ExprE& arg) {
  if (std::optional<std::string> text = const_string_arg(arg)) {
    return from_text(types::parse_temporal_text(kind, *text));
  }
  Folded inner = lower_temporal_constructor(arg);
  if (!inner) return inner;
  if (*inner) return from_text(types::convert_to_temporal_kind(kind, **inner));
  if (const auto* map = std::get_if<ql::analyzer::MapE>(&arg.node)) return fold_map(kind, *map);
  return not_foldable();
}

// Both operands are read before either is tested for being constant, so an invalid literal on one
// side fails the statement even if the other side is a column value.
Folded fold_duration_between(types::DurationBetweenUnit unit, const std::vector<ExprE>& args) {
  if (args.size() != 2) return fold_failure(std::string(msg::kDurationBetweenArity));
  auto lhs = fold_duration_operand(args[0]);
  if (!lhs) return fold_failure(std::move(lhs).error());
  auto rhs = fold_duration_operand(args[1]);
  if (!rhs) return fold_failure(std::move(rhs).error());
  // This test comes before the null test: with one operand null and the other not constant, the
  // call stays unfolded.
  if (std::holds_alternative<NotConstant>(*lhs) || std::holds_alternative<NotConstant>(*rhs)) return not_foldable();
  if (std::holds_alternative<NullOperand>(*lhs) || std::holds_alternative<NullOperand>(*rhs)) {
    return value(PropertyValue());
  }
  auto duration = types::duration_between_values(unit, std::get<types::TemporalOperand>(*lhs),
                                                  std::get<types::TemporalOperand>(*rhs));
  if (!duration) return fold_failure(std::move(duration).error());
  return value(PropertyValue(std::move(*duration)));
}

// The order of the checks matters: a lone null literal first, then the duration.between family,
// then the clock forms, and only then the constructors by kind. Each constructor checks its own
// argument count before it indexes the arguments.
Folded fold_call(const FunctionE& call) {
  const std::string& name = call.name;
  const std::vector<ExprE>& args = call.args;
  const std::optional<TemporalKind> kind = types::temporal_kind_from_name(name);
  const bool clock = current_clock_from_name(name).has_value();

  // A single null literal makes the result null, so date(null) and date.realtime(null) fold
  // without reading a clock.
  if ((kind || clock) && args.size() == 1 && is_null_literal(args[0])) return value(PropertyValue());
  if (auto unit = types::duration_between_unit_from_name(name)) return fold_duration_between(*unit, args);
  // The clock forms depend on when the statement runs, so even with a constant zone they are not
  // folded.
  if (clock || !kind) return not_foldable();

  switch (*kind) {
    case TemporalKind::DateTimeFromEpoch: {
      if (args.size() != 2) return fold_failure(std::string(msg::kFromEpochArity));
      std::optional<std::int64_t> seconds = const_int_arg(args[0]);
      // The second argument is evaluated only if the first was a constant integer, as both are
      // needed.
      std::optional<std::int64_t> nanos = seconds ? const_int_arg(args[1]) : std::nullopt;
      if (!seconds || !nanos) return not_foldable();
      auto r = types::datetime_from_epoch_value(*seconds, *nanos);
      if (!r) return fold_failure(std::move(r).error());
      return value(PropertyValue(std::move(*r)));
    }
    case TemporalKind::DateTimeFromEpochMillis: {
      if (args.size() != 1) return fold_failure(std::string(msg::kFromEpochMillisArity));
      std::optional<std::int64_t> millis = const_int_arg(args[0]);
      if (!millis) return not_foldable();
      auto r = types::datetime_from_epoch_millis_value(*millis);
      if (!r) return fold_failure(std::move(r).error());
      return value(PropertyValue(std::move(*r)));
    }
    // A lone timezone entry asks for the current time just as an empty argument list does, so it
    // must be caught before fold_single would read it as a component map.
    case TemporalKind::Date:
    case TemporalKind::LocalTime:
    case TemporalKind::Time:
    case TemporalKind::LocalDateTime:
    case TemporalKind::DateTime:
      // The current instant is read when the statement runs.
      if (args.empty() || timezone_only_map_value(args) != nullptr) return not_foldable();
      break;
    case TemporalKind::Duration: break;
  }
  if (args.size() != 1) return fold_failure(msg::temporal_constructor_arity(name));
  return fold_single(*kind, args[0]);
}

}  // namespace

// Nested calls and map entries return to this function, so the recursion is as deep as the
// expression is written. It therefore runs under the stack guard.
Result<std::optional<PropertyValue>, QueryError> lower_temporal_constructor(const ExprE& expr) {
  const auto* call = std::get_if<FunctionE>(&expr.node);
  if (call == nullptr || call->distinct) return not_foldable();
  return ql::guarded_recursion([&] { return fold_call(*call); });
}

Result<FoldedDurationOperand, std::string> fold_duration_operand(const ExprE& arg) {
  if (is_null_literal(arg)) return FoldedDurationOperand(NullOperand{});
  Folded folded = lower_temporal_constructor(arg);
  // A literal the ordinary reading refuses gets a second chance in its loose form. If that fails
  // as well, or the argument has no such form, the message of the ordinary reading is the one
  // reported.
  if (!folded) {
    auto loose = parse_duration_operand_literal(arg);
    if (loose && *loose) return FoldedDurationOperand(std::move(**loose));
    return Err(std::move(folded).error().message);
  }
  if (*folded) {
    // A nested call may itself fold to null, as date(null) does. It then counts as a null operand,
    // the same as a bare null.
    if (std::holds_alternative<std::monostate>(**folded)) return FoldedDurationOperand(NullOperand{});
    auto operand = types::duration_operand_from_value(**folded);
    if (!operand) return Err(std::move(operand).error());
    return FoldedDurationOperand(std::move(*operand));
  }
  auto loose = parse_duration_operand_literal(arg);
  if (!loose) return FoldedDurationOperand(NotConstant{});
  if (!*loose) return Err(std::move(*loose).error());
  return FoldedDurationOperand(std::move(**loose));
}

// An empty optional means the argument is not one of these forms, while an error inside it means
// the form was recognised but its text is bad. Callers treat the two differently.
std::optional<Result<types::TemporalOperand, std::string>> parse_duration_operand_literal(const ExprE& arg) {
  using types::OperandKind;
  using types::TemporalOperand;
  using R = Result<TemporalOperand, std::string>;
  const auto* call = std::get_if<FunctionE>(&arg.node);
  if (call == nullptr || call->distinct || call->args.size() != 1) return std::nullopt;
  std::optional<std::string> text = const_string_arg(call->args[0]);
  if (!text) return std::nullopt;
  const std::string& name = call->name;

  auto time_operand = [&](OperandKind kind, std::string_view t) -> R {
    auto time = parse_simple_time(t);
    if (!time) return Err(std::move(time).error());
    TemporalOperand op;
    op.kind = kind;
    op.nanos_of_day = types::time_to_nanos_of_day(*time);
    // A time without an offset is given offset zero. A local time gets no zone.
    if (kind == OperandKind::Time) op.zone = types::UtcOffsetValue{0};
    return op;
  };

  if (types::ascii_iequals(name, "date")) {
    auto date = parse_simple_date(*text);
    if (!date) return R(Err(std::move(date).error()));
    TemporalOperand op;
    op.kind = OperandKind::Date;
    op.date = *date;
    return R(std::move(op));
  }
  if (types::ascii_iequals(name, "localtime")) return time_operand(OperandKind::LocalTime, *text);
  if (types::ascii_iequals(name, "time")) {
    // Text with an offset or a Z is not taken here, since this reader would set the offset to
    // zero. A minus sign anywhere in the text is enough to rule it out.
    if (text->find_first_of("+-Zz") != std::string::npos) return std::nullopt;
    return time_operand(OperandKind::Time, *text);
  }
  if (types::ascii_iequals(name, "localdatetime")) {
    const std::string_view whole = *text;
    const std::size_t t = whole.find('T');
    // Without a 'T' the position is npos and the substring is the whole text, so a date alone is
    // accepted and the time of day is left as initialised. Only an upper-case 'T' separates the
    // two parts.
    auto date = parse_simple_date(whole.substr(0, t));
    if (!date) return R(Err(std::move(date).error()));
    TemporalOperand op;
    op.kind = OperandKind::LocalDateTime;
    op.date = *date;
    if (t != std::string_view::npos) {
      auto time = parse_simple_time(whole.substr(t + 1));
      if (!time) return R(Err(std::move(time).error()));
      op.nanos_of_day = types::time_to_nanos_of_day(*time);
    }
    return R(std::move(op));
  }
  return std::nullopt;
}

// Reads year, month and day without fixed widths. For "2020-1-5" the digits end at index 4, the
// rest is "1-5", and its dash splits it into month 1 and day 5. Whether the date exists is left to
// make_checked_date.
Result<types::OperandDate, std::string> parse_simple_date(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && types::is_ascii_digit(text[i])) ++i;
  if (i == digits) return Err(std::string(msg::kInvalidDateYear));
  std::int64_t year = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over. Reading text[0]
  // is valid because at least one digit was found above. A year too large for 64 bits is refused
  // through the error code.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  if (auto r = std::from_chars(first, text.data() + i, year); r.ec != std::errc() || r.ptr != text.data() + i) {
    return Err(std::string(msg::kInvalidDateYear));
  }
  if (i >= text.size() || text[i] != '-') return Err(std::string(msg::kInvalidDateLiteral));
  const std::string_view rest = text.substr(i + 1);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return Err(std::string(msg::kInvalidDateLiteral));
  auto month = parse_u8_digits(rest.substr(0, dash), msg::kInvalidDateMonth);
  if (!month) return Err(std::move(month).error());
  // Everything after the second dash belongs to the day, so "2020-1-5-7" is refused for its day
  // "5-7".
  auto day = parse_u8_digits(rest.substr(dash + 1), msg::kInvalidDateDay);
  if (!day) return Err(std::move(day).error());
  return types::make_checked_date(year, *month, *day);
}

// Minutes and seconds are optional: "10" is ten o'clock and "10:5" is five past ten. A trailing
// colon leaves an empty part, which is refused.
Result<types::LocalTimeValue, std::string> parse_simple_time(std::string_view text) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    // A fourth part is refused before it is stored, which keeps the write below inside the array
    // of three.
    if (count == 3) return Err(std::string(msg::kInvalidTimeLiteral));
    parts[count++] = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  auto hour = parse_u8_digits(parts[0], msg::kInvalidTimeHour);
  if (!hour) return Err(std::move(hour).error());
  std::uint8_t minute = 0;
  if (count > 1) {
    auto m = parse_u8_digits(parts[1], msg::kInvalidTimeMinute);
    if (!m) return Err(std::move(m).error());
    minute = *m;
  }
  std::uint8_t second = 0;
  std::uint32_t nanos = 0;
  if (count > 2) {
    std::string_view s = parts[2];
    const std::size_t dot = s.find('.');
    auto whole = parse_u8_digits(s.substr(0, dot), msg::kInvalidTimeSecond);
    if (!whole) return Err(std::move(whole).error());
    second = *whole;
    if (dot != std::string_view::npos) {
      const std::string_view fraction = s.substr(dot + 1);
      if (fraction.empty() || fraction.size() > 9) return Err(std::string(msg::kInvalidFractionalSecond));
      for (char c : fraction) {
        if (!types::is_ascii_digit(c)) return Err(std::string(msg::kInvalidFractionalSecond));
      }
      // The fraction is padded on the right with zeros to nine digits: ".25" gives 250000000
      // nanoseconds. Nine digits at most keep the sum within 32 bits.
      for (std::size_t k = 0; k < 9; ++k) nanos = nanos * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
    }
  }
  auto time = types::time_from_hms_nanos(*hour, minute, second, nanos);
  if (!time) return Err(std::move(time).error().message);
  return *time;
}

Result<std::uint8_t, std::string> parse_u8_digits(std::string_view text, std::string_view message) {
  if (text.empty()) return Err(std::string(message));
  unsigned value = 0;
  for (char c : text) {
    if (!types::is_ascii_digit(c)) return Err(std::string(message));
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the sum small, so a long run of digits cannot overflow it.
    // Leading zeros are allowed: "007" gives 7, while "256" is refused at its third digit.
    if (value > 255) return Err(std::string(message));
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace nuxo::core
