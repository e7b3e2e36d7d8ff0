#pragma once
// Renders construction results as "<kind> <text>" or "error: <message>" so
// that tables of cases can state both the kind and the value in one string.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_map_fields.h"
#include "types/temporal/temporal_text_read.h"
#include "types/temporal/temporal_text_write.h"

namespace nuxo::types::testing {

inline std::string show(const PropertyValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "null";
        else if constexpr (std::is_same_v<T, DateValue>) return "date " + format_date(x);
        else if constexpr (std::is_same_v<T, LocalTimeValue>) return "localtime " + format_local_time(x);
        else if constexpr (std::is_same_v<T, ZonedTimeValue>) return "time " + format_zoned_time(x);
        else if constexpr (std::is_same_v<T, LocalDateTimeValue>) return "localdatetime " + format_local_datetime(x);
        else if constexpr (std::is_same_v<T, ZonedDateTimeValue>) return "datetime " + format_zoned_datetime(x);
        else if constexpr (std::is_same_v<T, DurationValue>) return "duration " + format_duration(x);
        else return "other kind";
      },
      static_cast<const PropertyVariant&>(v));
}

template <class T>
std::string show(const Result<T, std::string>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<T, PropertyValue>) return show(*r);
  else return show(PropertyValue(*r));
}

// A value read from its text form; fails the test when the text is refused.
template <class T>
T must(Result<T, ValueError> r, std::string_view text) {
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : T{};
}

inline PropertyValue date_v(std::string_view t) { return PropertyValue(must(parse_date(t), t)); }
inline PropertyValue localtime_v(std::string_view t) { return PropertyValue(must(parse_local_time(t), t)); }
inline PropertyValue time_v(std::string_view t) { return PropertyValue(must(parse_zoned_time(t), t)); }
inline PropertyValue localdatetime_v(std::string_view t) { return PropertyValue(must(parse_local_datetime(t), t)); }
inline PropertyValue datetime_v(std::string_view t) { return PropertyValue(must(parse_zoned_datetime(t), t)); }
inline PropertyValue duration_v(std::string_view t) { return PropertyValue(must(parse_duration(t), t)); }

// Map entries in the order given, values converted as the SQL layer does.
inline std::vector<TemporalField> fields_of(std::vector<std::pair<std::string, PropertyValue>> entries) {
  std::vector<TemporalField> out;
  for (auto& [key, value] : entries) out.push_back(TemporalField{key, field_value_from_property(value)});
  return out;
}

inline PropertyValue int_v(std::int64_t v) { return PropertyValue(v); }

}  // namespace nuxo::types::testing
