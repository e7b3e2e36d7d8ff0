/*
 * Implements the temporal SQL functions by reading and checking the arguments, calling the
 * matching construction service of the types library and encoding its result for storage. Nulls
 * mostly short-circuit to SQL NULL, and the order of the reads decides whether a null or a bad
 * argument wins, so reordering them changes visible behaviour. Errors take two routes: argument
 * errors are returned as they are, while failures of most construction services pass through
 * service_error. The constructor of current values does not read the clock here but takes epoch
 * milliseconds as an argument, so one reading can serve several calls.
 */
#include "core/backends/default/value/temporal_functions.h"

#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/value/temporal_arguments.h"
#include "core/errors.h"
#include "ql/diagnostics/report_renderer.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/temporal/duration_between.h"
#include "types/temporal/temporal_arithmetic.h"
#include "types/temporal/temporal_conversion.h"
#include "types/temporal/temporal_fields.h"
#include "types/temporal/temporal_from_fields.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_truncate.h"
#include "types/temporal/zones.h"

namespace nuxo::core {

namespace {

using types::PropertyKind;
using types::PropertyValue;
using types::SqlValue;
using types::SqlValueRef;
using types::TemporalKind;

// Failures of the construction services reach users as invalid queries.
SqlFunctionError service_error(std::string message) {
  return function_error(query_error_to_text(QueryError::invalid_query(std::move(message))));
}

FunctionResult temporal_encoded(const PropertyValue& value) {
  auto sql = types::encode_property_value(value);
  if (!sql) return Err(function_error(sql.error()));
  return std::move(sql).value();
}

// Moves whichever alternative the variant holds into a PropertyValue; the argument is consumed.
PropertyValue property_of(types::TemporalValue&& value) {
  return std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(value));
}

// Values without temporal components view as Null, which has none.
types::TemporalRef temporal_ref(const PropertyValue& value) {
  return std::visit(
      [](const auto& v) -> types::TemporalRef {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, types::DateValue> || std::is_same_v<T, types::LocalTimeValue> ||
                      std::is_same_v<T, types::ZonedTimeValue> || std::is_same_v<T, types::LocalDateTimeValue> ||
                      std::is_same_v<T, types::ZonedDateTimeValue> || std::is_same_v<T, types::DurationValue>) {
          // The reference borrows from `value`, which has to outlive its use.
          return &v;
        } else {
          return std::monostate{};
        }
      },
      static_cast<const types::PropertyVariant&>(value));
}

// The Cypher type of a temporal value, as messages name it.
std::string_view temporal_type_name(const PropertyValue& value) {
  switch (value.kind()) {
    case PropertyKind::Date: return "Date";
    case PropertyKind::LocalTime: return "LocalTime";
    case PropertyKind::ZonedTime: return "Time";
    case PropertyKind::LocalDateTime: return "LocalDateTime";
    case PropertyKind::ZonedDateTime: return "DateTime";
    case PropertyKind::Duration: return "Duration";
    // Nulls, numbers, strings and other kinds share the neutral word "value" in messages.
    default: break;
  }
  return "value";
}

}  // namespace

FunctionResult cypher_temporal_component(SqlArgs args, int) {
  auto name = read_temporal_string(args[1], "temporal component name");
  if (!name) return Err(std::move(name).error());
  // A null name gives NULL before the value is read, so a malformed value goes unreported in that
  // case.
  if (!*name) return SqlValue();
  auto value = read_temporal_value(args[0]);
  if (!value) return Err(std::move(value).error());
  auto component = types::temporal_field(temporal_ref(*value), **name);
  if (!component) return Err(function_error(component.error()));
  // An empty optional means that the value has no component of that name, which is an error. A
  // component that exists but holds nothing arrives as monostate and becomes NULL below.
  if (!*component) {
    return Err(function_error(fmt::format("TypeError: InvalidArgumentValue: a {} has no component '{}'",
                                          temporal_type_name(*value), **name)));
  }
  return std::visit(
      [](auto&& c) -> FunctionResult {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return SqlValue();
        } else {
          return SqlValue(std::move(c));
        }
      },
      std::move(**component));
}

Result<std::int64_t, std::string> realtime_epoch_millis() {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Refusing times before 1970 keeps the count non-negative, so the truncating divisions below
  // round down.
  if (since_epoch < std::chrono::system_clock::duration::zero())
    return Err(std::string("second time provided was later than self"));
  // Seconds and the remaining nanoseconds are taken apart first: 1,700,000,000 s and 123,456,789
  // ns give 1,700,000,000,000 + 123 = 1,700,000,000,123 ms.
  const std::int64_t whole_seconds = duration_cast<seconds>(since_epoch).count();
  const std::int64_t sub_nanos = duration_cast<nanoseconds>(since_epoch - seconds(whole_seconds)).count();
  std::int64_t millis = 0;
  // The builtins return true on overflow, and the || chain stops there, so a wrapped `millis` is
  // never returned.
  if (__builtin_mul_overflow(whole_seconds, std::int64_t{1000}, &millis) ||
      __builtin_add_overflow(millis, sub_nanos / 1'000'000, &millis) || millis < 0)
    return Err(std::string("current time is outside supported epoch millisecond range"));
  return millis;
}

FunctionResult cypher_realtime_millis(SqlArgs, int) {
  auto millis = realtime_epoch_millis();
  if (!millis) return Err(function_error(std::move(millis).error()));
  return SqlValue(*millis);
}

FunctionResult cypher_temporal_current(SqlArgs args, int) {
  // The count is checked before any indexing; args[2] is read only when three arguments came in.
  if (args.size() != 2 && args.size() != 3)
    return Err(function_error("current temporal constructor expects kind, epoch milliseconds, and optional timezone"));
  auto kind = read_temporal_kind(args[0]);
  if (!kind) return Err(std::move(kind).error());
  // Refuses kinds ordered after DateTime, which also keeps the cast to CurrentKind further down
  // within the codes 0 to 4.
  if (static_cast<int>(*kind) > static_cast<int>(TemporalKind::DateTime))
    return Err(function_error("TypeError: current temporal constructor kind must be an instant type"));
  auto millis = read_temporal_integer(args[1], "current temporal epochMillis");
  if (!millis) return Err(std::move(millis).error());
  // Null milliseconds give NULL before the timezone is read, so a bad timezone is not reported
  // then.
  if (!*millis) return SqlValue();
  std::optional<std::string> zone;
  if (args.size() == 3) {
    auto read = read_temporal_string(args[2], "current temporal timezone");
    if (!read) return Err(std::move(read).error());
    // A null timezone leaves `zone` empty, which makes the call equal to the one with two
    // arguments.
    zone = std::move(*read);
  }
  // The kind codes 0 to 4 are the current kinds' codes.
  auto value = types::current_temporal(static_cast<types::CurrentKind>(*kind), **millis,
                                       zone ? std::optional<std::string_view>(*zone) : std::nullopt);
  if (!value) return Err(function_error(value.error()));
  return temporal_encoded(property_of(std::move(value).value()));
}

// Despite the name, the second argument may be any property value; convert_to_temporal_kind
// decides what the kind can be built from.
FunctionResult cypher_temporal_from_string(SqlArgs args, int) {
  auto kind = read_temporal_kind(args[0]);
  if (!kind) return Err(std::move(kind).error());
  auto value = read_temporal_value(args[1]);
  if (!value) return Err(std::move(value).error());
  // The kind has been validated by now, so an unknown kind fails even for a null value.
  if (value->kind() == PropertyKind::Null) return SqlValue();
  auto built = types::convert_to_temporal_kind(*kind, *value);
  if (!built) return Err(service_error(std::move(built).error()));
  return temporal_encoded(*built);
}

FunctionResult cypher_temporal_from_map(SqlArgs args, int) {
  // One kind plus pairs is an odd count. Zero arguments are even and refused as well, so args[0]
  // exists below; a kind alone passes with an empty field list.
  if (args.size() % 2 == 0)
    return Err(function_error("temporal map constructor expects a kind followed by key/value pairs"));
  auto kind = read_temporal_kind(args[0]);
  if (!kind) return Err(std::move(kind).error());
  auto fields = read_temporal_fields(args.subspan(1), "temporal constructor field name",
                                     "temporal constructor field name cannot be null");
  if (!fields) return Err(std::move(fields).error());
  auto built = types::temporal_from_fields(*kind, *fields);
  if (!built) return Err(service_error(std::move(built).error()));
  return temporal_encoded(*built);
}

FunctionResult cypher_temporal_truncate(SqlArgs args, int) {
  // Kind, unit and input plus pairs make 3, 5, 7 and so on; 4 would leave a field name without its
  // value.
  if (args.size() < 3 || args.size() % 2 == 0)
    return Err(function_error("temporal truncate expects kind, unit, input, and key/value pairs"));
  auto kind = read_temporal_kind(args[0]);
  if (!kind) return Err(std::move(kind).error());
  auto unit_name = read_temporal_string(args[1], "temporal truncate unit");
  if (!unit_name) return Err(std::move(unit_name).error());
  // A null unit ends the call before the input and the fields are read.
  if (!*unit_name) return SqlValue();
  auto input = read_temporal_value(args[2]);
  if (!input) return Err(std::move(input).error());
  if (input->kind() == PropertyKind::Null) return SqlValue();
  auto fields = read_temporal_fields(args.subspan(3), "temporal truncate field name",
                                     "temporal truncate field name cannot be null");
  if (!fields) return Err(std::move(fields).error());
  // The unit name is resolved only after the null checks and the field reads, so an unknown unit
  // with a null input gives NULL rather than an error.
  const auto unit = types::truncate_unit_from_name(**unit_name);
  if (!unit) return Err(function_error(fmt::format("unsupported temporal truncate unit '{}'", ql::visible_text(**unit_name))));
  auto truncated = types::truncate_temporal(*kind, *unit, *input, *fields);
  if (!truncated) {
    types::TruncateFailure failure = std::move(truncated).error();
    // The service tells two failures apart: a refused call keeps its plain message, and the others
    // are worded as invalid queries.
    if (failure.call_refused) return Err(function_error(std::move(failure.message)));
    return Err(service_error(std::move(failure.message)));
  }
  return temporal_encoded(*truncated);
}

FunctionResult cypher_duration_between(SqlArgs args, int) {
  auto unit_name = read_temporal_string(args[0], "duration between unit");
  if (!unit_name) return Err(std::move(unit_name).error());
  if (!*unit_name) return Err(function_error("TypeError: duration between unit cannot be null"));
  // The lookup expects the qualified name, so the argument "between" is looked up as
  // "duration.between".
  const auto unit = types::duration_between_unit_from_name("duration." + **unit_name);
  // Unlike in truncation, the unit is resolved before the operands are read, so an unknown unit
  // fails even when an operand is null.
  if (!unit) return Err(function_error(fmt::format("unknown duration between unit '{}'", ql::visible_text(**unit_name))));
  auto a = read_temporal_value(args[1]);
  if (!a) return Err(std::move(a).error());
  auto b = read_temporal_value(args[2]);
  if (!b) return Err(std::move(b).error());
  // Tested after both reads: an operand that cannot be read fails the call even when the other one
  // is null.
  if (a->kind() == PropertyKind::Null || b->kind() == PropertyKind::Null) return SqlValue();
  // Conversion to a duration operand can refuse a value that was read without error, for instance
  // one of an unsuitable kind.
  auto lhs = types::duration_operand_from_value(*a);
  if (!lhs) return Err(service_error(std::move(lhs).error()));
  auto rhs = types::duration_operand_from_value(*b);
  if (!rhs) return Err(service_error(std::move(rhs).error()));
  auto duration = types::duration_between_values(*unit, *lhs, *rhs);
  if (!duration) return Err(service_error(std::move(duration).error()));
  return temporal_encoded(PropertyValue(std::move(duration).value()));
}

FunctionResult cypher_datetime_fromepoch(SqlArgs args, int) {
  auto seconds = read_temporal_integer(args[0], "datetime.fromepoch() seconds");
  if (!seconds) return Err(std::move(seconds).error());
  // Null seconds give NULL at once; a nanoseconds argument of the wrong type is then not reported.
  if (!*seconds) return SqlValue();
  auto nanos = read_temporal_integer(args[1], "datetime.fromepoch() nanoseconds");
  if (!nanos) return Err(std::move(nanos).error());
  if (!*nanos) return SqlValue();
  auto value = types::datetime_from_epoch_value(**seconds, **nanos);
  if (!value) return Err(service_error(std::move(value).error()));
  return temporal_encoded(PropertyValue(std::move(value).value()));
}

FunctionResult cypher_datetime_fromepochmillis(SqlArgs args, int) {
  auto millis = read_temporal_integer(args[0], "datetime.fromepochmillis() milliseconds");
  if (!millis) return Err(std::move(millis).error());
  if (!*millis) return SqlValue();
  // Only the service knows the supported range, so an integer that is out of it fails here and not
  // in the argument reader.
  auto value = types::datetime_from_epoch_millis_value(**millis);
  if (!value) return Err(service_error(std::move(value).error()));
  return temporal_encoded(PropertyValue(std::move(value).value()));
}

}  // namespace nuxo::core
