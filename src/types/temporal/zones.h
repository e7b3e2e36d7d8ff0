#pragma once
// Named IANA zones and the current instant. Zones come from the system's
// tzdata through the date library's process-wide database; a zone name is
// only ever looked up in that database, never used as a path.
//
// Thread safety: the database is loaded once, lazily, by the date library;
// lookups may run on any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/result.h"
#include "types/temporal/temporal_values.h"
#include "types/value_error.h"

namespace nuxo::types {

enum class CurrentKind : std::uint8_t {
  Date = 0,
  LocalTime = 1,
  ZonedTime = 2,
  LocalDateTime = 3,
  ZonedDateTime = 4,
};

// The value of `kind` for the instant `epoch_millis` in a zone: a UTC offset
// text ("+02:00", "Z"), an IANA zone name, or, when absent, the operating
// system's zone (UTC when it cannot be determined).
Result<TemporalValue, ValueError> current_temporal(CurrentKind kind, std::int64_t epoch_millis,
                                                   std::optional<std::string_view> zone);

// Resolves the offset of a local datetime in a named zone. In a fold the
// earlier offset wins; in a gap the offset after the transition is used and
// the local time is kept as given, even though the zone never shows it.
// The stored zone name is `name` as given.
Result<ZonedDateTimeValue, ValueError> resolve_named_zone(const LocalDateTimeValue& local, std::string_view name);

// Offset of a local datetime in a named zone. `preferred` is kept when the
// zone shows the local time at it (an unambiguous match, or either offset
// of a fold or gap), so a value read back in its own zone keeps its
// instant; otherwise the offset resolve_named_zone chooses.
Result<std::int32_t, ValueError> named_zone_offset(const LocalDateTimeValue& local, std::string_view name,
                                                   std::optional<std::int32_t> preferred);

// The instant of `value` as seen in the named zone; the stored zone name is
// `name` as given. Fails with "invalid zone id" for an unknown name.
Result<ZonedDateTimeValue, ValueError> zoned_datetime_in_zone(const ZonedDateTimeValue& value, std::string_view name);

// ISO datetime, offset and bracketed zone: 2024-03-10T02:30-05:00[America/New_York].
// When the zone can show the local time at the text's offset (including
// either offset of a fold or a gap) the value is taken as written, so every
// written value reads back unchanged. Otherwise the datetime and offset fix
// the instant and the result is that instant as seen in the zone. A
// bracketed offset ("[+01:00]") is a fixed zone without a name.
Result<ZonedDateTimeValue, ValueError> iso_read_zoned_datetime(std::string_view text);

}  // namespace nuxo::types
