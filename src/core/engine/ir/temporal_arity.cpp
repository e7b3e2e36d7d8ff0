/*
 * Checks the argument count of temporal functions by name, trying clock functions,
 * duration-between units and truncations before the general temporal kinds. An empty result means
 * either that the count is accepted or that the name is none of these.
 */
#include "core/engine/ir/temporal_arity.h"

#include <fmt/format.h>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/temporal_call.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {

using types::TemporalKind;

std::optional<std::string> refuse_temporal_arity(std::string_view name, std::size_t n) {
  if (current_clock_from_name(name)) {
    if (n > 1) return msg::current_temporal_arity(name);
    return std::nullopt;
  }
  if (types::duration_between_unit_from_name(name)) {
    if (n != 2) return msg::temporal_expects_two_arguments(name);
    return std::nullopt;
  }
  if (truncate_kind_from_name(name)) {
    if (n != 2 && n != 3) return msg::truncate_arity(name);
    return std::nullopt;
  }
  std::optional<TemporalKind> kind = types::temporal_kind_from_name(name);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case TemporalKind::DateTimeFromEpoch:
      if (n != 2) return std::string(msg::kFromEpochArity);
      return std::nullopt;
    case TemporalKind::DateTimeFromEpochMillis:
      if (n != 1) return std::string(msg::kFromEpochMillisArity);
      return std::nullopt;
    case TemporalKind::Date:
    case TemporalKind::LocalTime:
    case TemporalKind::Time:
    case TemporalKind::LocalDateTime:
    case TemporalKind::DateTime:
      // Zero arguments are accepted here, unlike for Duration.
      if (n > 1) return fmt::format("{}() expects at most 1 argument", name);
      return std::nullopt;
    // Leaves the switch for the exact check below, where both 0 and 2 arguments are refused. A new
    // enumerator without its own case would end up there too.
    case TemporalKind::Duration: break;
  }
  if (n != 1) return msg::temporal_constructor_arity(name);
  return std::nullopt;
}

}  // namespace nuxo::core
