#pragma once
// Single-argument temporal constructors: date('2020-01-15') parses a text,
// date(aDateTime) converts another temporal value, and the epoch
// constructors build UTC datetimes. Shared by constant folding in the
// compiler and by the engine's SQL functions; failures are the texts users
// see (the caller adds its own prefix).

#include <cstdint>
#include <string>
#include <string_view>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::types {

// Strict reader of the kind; its failure reads
// "invalid {kind}() temporal literal '{text}': {reason}". The epoch kinds
// take no text.
Result<PropertyValue, std::string> parse_temporal_text(TemporalKind kind, std::string_view text);

// Null stays Null, a String is parsed, any other value is converted to the
// kind or refused with the kind's message. Local values become zoned ones
// at offset 0.
Result<PropertyValue, std::string> convert_to_temporal_kind(TemporalKind kind, const PropertyValue& value);

// UTC datetime, offset 0, no zone name. The nanoseconds are the unsigned
// 32-bit argument of datetime.fromepoch(); values from 2^31 up are refused
// by the signed epoch constructor.
Result<ZonedDateTimeValue, std::string> datetime_from_epoch_value(std::int64_t seconds, std::int64_t nanoseconds);
Result<ZonedDateTimeValue, std::string> datetime_from_epoch_millis_value(std::int64_t milliseconds);

}  // namespace nuxo::types
