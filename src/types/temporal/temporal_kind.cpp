/*
 * Turns temporal kinds into Cypher names and back, and names of the duration.between family into
 * units, by position in two tables.
 */
#include "types/temporal/temporal_kind.h"

#include <array>

#include "types/ascii.h"

namespace nuxo::types {

namespace {

// The index is the enum code, so an entry moved here without the enum would change what a name
// means; "duration" sits at 7.
constexpr std::array<std::string_view, 8> kKindNames = {
    "date", "localtime", "time", "localdatetime", "datetime", "datetime.fromepoch", "datetime.fromepochmillis",
    "duration",
};

constexpr std::array<std::string_view, 4> kBetweenNames = {
    "duration.between", "duration.inMonths", "duration.inDays", "duration.inSeconds",
};

}  // namespace

std::string_view temporal_kind_name(TemporalKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A code past the table gives an empty name.
  return i < kKindNames.size() ? kKindNames[i] : std::string_view();
}

std::optional<TemporalKind> temporal_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (ascii_iequals(name, kKindNames[i])) return static_cast<TemporalKind>(i);
  return std::nullopt;
}

std::optional<DurationBetweenUnit> duration_between_unit_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kBetweenNames.size(); ++i)
    if (ascii_iequals(name, kBetweenNames[i])) return static_cast<DurationBetweenUnit>(i);
  return std::nullopt;
}

}  // namespace nuxo::types
