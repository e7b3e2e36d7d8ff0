#pragma once
// Temporal values built from component maps: date({year: 2020, week: 3}),
// localtime({hour: 10}), datetime({datetime: dt, timezone: 'Europe/Paris'}),
// duration({days: 1.5}). The date and time builders also serve truncation,
// which passes the truncated value as the base. Failures are the texts
// users see; the first failing component, in a fixed read order, wins.

#include <optional>
#include <string>

#include "types/property_value.h"
#include "types/result.h"
#include "types/temporal/temporal_kind.h"
#include "types/temporal/temporal_map_fields.h"
#include "types/temporal/temporal_values.h"

namespace nuxo::types {

// ISO week form when `week` is given, else ordinal day, else quarter, else
// calendar form. Components that are not given come from the `date`
// component, else from `base`; without either, `year` is required.
Result<DateValue, std::string> build_date_from_fields(TemporalFields fields, const std::optional<DateValue>& base);

// Components not given come from `base`, else are 0 (a missing hour fails
// when `hour_required` and there is no base). A given `second` keeps the
// base's sub-second parts.
Result<LocalTimeValue, std::string> build_time_from_fields(TemporalFields fields, bool hour_required,
                                                           const std::optional<LocalTimeValue>& base);

Result<PropertyValue, std::string> temporal_from_fields(TemporalKind kind, TemporalFields fields);

// A local datetime placed in a zone: none means offset 0, a fixed offset is
// attached, a zone name is resolved for that local time (keeping the
// zone's stored offset where the zone shows the local time at it).
Result<ZonedDateTimeValue, std::string> local_in_zone(const LocalDateTimeValue& local, const ValueZone& zone);
Result<ZonedDateTimeValue, std::string> local_in_zone(const LocalDateTimeValue& local, const ZoneRequest& zone);
// The same instant expressed in another zone.
Result<ZonedDateTimeValue, std::string> instant_in_zone(const ZonedDateTimeValue& value, const ZoneRequest& zone);

}  // namespace nuxo::types
