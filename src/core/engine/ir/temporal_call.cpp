/*
 * Turns a call to a temporal function into a temporal constructor whose arguments are already
 * lowered. The name helpers split a name such as "date.truncate" into a kind and a form, and
 * lower_temporal_call tries the forms in turn: clock, duration.between, truncate, then the plain
 * constructors. Arity is checked once before any of them, because the branches index the arguments
 * without looking at their count. The arguments go through the caller's callback, and the first
 * error ends the lowering.
 */
#include "core/engine/ir/temporal_call.h"

#include <array>
#include <string>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/temporal_arity.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using ql::analyzer::ExprE;
using ql::analyzer::FunctionE;
using ql::analyzer::MapE;
using types::TemporalKind;
using Args = IRTemporalArgsT;
using Ctor = IRTemporalConstructorT;
using Lowered = Result<std::optional<Ctor>, QueryError>;

// The kinds with a clock and a truncate form.
std::optional<TemporalKind> instant_kind_from_name(std::string_view name) {
  // The comparison relies on the order of the enumerators: a kind numbered at or below DateTime
  // has clock and truncate forms. An enumerator inserted before DateTime would gain both forms.
  std::optional<TemporalKind> kind = types::temporal_kind_from_name(name);
  if (kind && static_cast<int>(*kind) <= static_cast<int>(TemporalKind::DateTime)) return kind;
  return std::nullopt;
}

Lowered refused_temporal(std::string message) { return Err(QueryError::invalid_query(std::move(message))); }

// Entries keep the order and the key spelling of the literal, and a repeated key is kept twice.
// The first value that fails to lower ends the loop with its error.
Result<Args::Fields, QueryError> lower_fields(const MapE& map, LowerArgFn lower_arg) {
  Args::Fields fields;
  fields.reserve(map.entries.size());
  for (const ql::analyzer::MapEntry& entry : map.entries) {
    auto value = lower_arg(entry.value);
    if (!value) return Err(std::move(value).error());
    fields.emplace_back(entry.key, std::move(*value));
  }
  return fields;
}

}  // namespace

std::optional<TemporalKind> truncate_kind_from_name(std::string_view name) {
  constexpr std::string_view suffix = ".truncate";
  // A bare ".truncate" has no kind in front of it. This test also keeps the subtraction on the
  // next line from wrapping around. For "date.truncate" the last 9 characters match and "date" is
  // looked up.
  if (name.size() <= suffix.size()) return std::nullopt;
  if (!types::ascii_iequals(name.substr(name.size() - suffix.size()), suffix)) return std::nullopt;
  return instant_kind_from_name(name.substr(0, name.size() - suffix.size()));
}

// Any count other than three passes here, since the number of arguments is judged by
// refuse_temporal_arity.
std::optional<std::string> truncate_fields_refusal(std::string_view name, const std::vector<ExprE>& args) {
  if (!truncate_kind_from_name(name) || args.size() != 3 || std::holds_alternative<MapE>(args[2].node)) {
    return std::nullopt;
  }
  return msg::truncate_third_argument(name);
}

std::optional<std::pair<TemporalKind, TemporalClock>> current_clock_from_name(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, TemporalClock>, 3> suffixes = {{
      {".transaction", TemporalClock::Transaction},
      {".statement", TemporalClock::Statement},
      {".realtime", TemporalClock::Realtime},
  }};
  for (const auto& [suffix, clock] : suffixes) {
    if (!name.ends_with(suffix)) continue;
    std::optional<TemporalKind> kind = instant_kind_from_name(name.substr(0, name.size() - suffix.size()));
    // No other suffix can match once this one has, so an unknown kind in front of it ends the
    // search.
    if (!kind) return std::nullopt;
    return std::pair{*kind, clock};
  }
  return std::nullopt;
}

std::optional<TemporalKind> clock_call_kind(std::string_view name) {
  if (auto clock = current_clock_from_name(name)) return clock->first;
  return std::nullopt;
}

// Each test here has a matching branch in lower_temporal_call. A new family of names has to be
// added in both places, or its calls are not lowered.
bool is_temporal_function_name(std::string_view name) {
  return current_clock_from_name(name) || types::duration_between_unit_from_name(name) ||
         truncate_kind_from_name(name) || types::temporal_kind_from_name(name);
}

// The pointer leads into `args` and is valid only as long as they are. A map with a second entry,
// such as {timezone: z, hour: 1}, gives null and is treated as a component map.
const ExprE* timezone_only_map_value(const std::vector<ExprE>& args) {
  if (args.size() != 1) return nullptr;
  const auto* map = std::get_if<MapE>(&args[0].node);
  if (map == nullptr || map->entries.size() != 1) return nullptr;
  if (!types::ascii_iequals(map->entries[0].key, "timezone")) return nullptr;
  return &map->entries[0].value;
}

Lowered lower_temporal_call(const ExprE& expr, LowerArgFn lower_arg) {
  const auto* call = std::get_if<FunctionE>(&expr.node);
  if (call == nullptr || call->distinct) return std::optional<Ctor>{};
  const std::string& name = call->name;
  const std::vector<ExprE>& args = call->args;
  auto lower = [&](const ExprE& arg) { return lower_arg(arg); };
  if (!is_temporal_function_name(name)) return std::optional<Ctor>{};
  // This has to stay ahead of the branches below: they read args[0] and args[1] without checking
  // that they exist.
  if (auto refused = refuse_temporal_arity(name, args.size())) return refused_temporal(std::move(*refused));

  if (auto clock = current_clock_from_name(name)) {
    std::optional<Box<IRExprT>> zone;
    // Without an argument the zone stays empty in the constructor.
    if (args.size() == 1) {
      auto lowered = lower(args[0]);
      if (!lowered) return Err(std::move(lowered).error());
      zone = std::move(*lowered);
    }
    return std::optional<Ctor>(Ctor{clock->first, Args::Current{clock->second, std::move(zone)}});
  }

  // The operands are lowered left to right, so when both would fail the error of the first is the
  // one reported.
  if (auto unit = types::duration_between_unit_from_name(name)) {
    auto lhs = lower(args[0]);
    if (!lhs) return Err(std::move(lhs).error());
    auto rhs = lower(args[1]);
    if (!rhs) return Err(std::move(rhs).error());
    return std::optional<Ctor>(
        Ctor{TemporalKind::Duration, Args::DurationBetween{*unit, std::move(*lhs), std::move(*rhs)}});
  }

  if (auto kind = truncate_kind_from_name(name)) {
    // Without a third argument nothing of the truncated value is replaced.
    if (auto refusal = truncate_fields_refusal(name, args)) return refused_temporal(std::move(*refusal));
    // With three arguments the third is known to be a map literal by now, as the refusal above ran
    // before any argument was lowered. With two, the pointer is null and the field list stays
    // empty.
    const auto* fields_map = args.size() == 3 ? std::get_if<MapE>(&args[2].node) : nullptr;
    auto unit = lower(args[0]);
    if (!unit) return Err(std::move(unit).error());
    auto input = lower(args[1]);
    if (!input) return Err(std::move(input).error());
    auto fields = fields_map != nullptr ? lower_fields(*fields_map, lower_arg) : Result<Args::Fields, QueryError>(Args::Fields{});
    if (!fields) return Err(std::move(fields).error());
    return std::optional<Ctor>(Ctor{*kind, Args::Truncate{std::move(*unit), std::move(*input), std::move(*fields)}});
  }

  std::optional<TemporalKind> kind = types::temporal_kind_from_name(name);
  if (!kind) return std::optional<Ctor>{};
  switch (*kind) {
    case TemporalKind::DateTimeFromEpoch: {
      auto seconds = lower(args[0]);
      if (!seconds) return Err(std::move(seconds).error());
      auto nanos = lower(args[1]);
      if (!nanos) return Err(std::move(nanos).error());
      return std::optional<Ctor>(Ctor{*kind, Args::Epoch{std::move(*seconds), std::move(*nanos)}});
    }
    case TemporalKind::DateTimeFromEpochMillis: {
      auto millis = lower(args[0]);
      if (!millis) return Err(std::move(millis).error());
      return std::optional<Ctor>(Ctor{*kind, Args::EpochMillis{std::move(*millis)}});
    }
    case TemporalKind::Date:
    case TemporalKind::LocalTime:
    case TemporalKind::Time:
    case TemporalKind::LocalDateTime:
    case TemporalKind::DateTime:
      // date() gives the same constructor as date.transaction().
      if (args.empty()) return std::optional<Ctor>(Ctor{*kind, Args::Current{TemporalClock::Transaction, {}}});
      // This must come before the general map case, which would otherwise turn date({timezone: v})
      // into a constructor from components. Only v is lowered, and the result equals that of
      // date.transaction(v).
      if (const ExprE* zone = timezone_only_map_value(args)) {
        auto lowered = lower(*zone);
        if (!lowered) return Err(std::move(lowered).error());
        return std::optional<Ctor>(
            Ctor{*kind, Args::Current{TemporalClock::Transaction, Box<IRExprT>(std::move(*lowered))}});
      }
      break;
    // A duration has no current value, so duration({timezone: v}) is handled as an ordinary
    // component map.
    case TemporalKind::Duration: break;
  }
  // Only a map written in the call is split into fields here. Any other argument, a variable
  // included, is lowered whole as a single value.
  if (const auto* map = std::get_if<MapE>(&args[0].node)) {
    auto fields = lower_fields(*map, lower_arg);
    if (!fields) return Err(std::move(fields).error());
    return std::optional<Ctor>(Ctor{*kind, Args::Map{std::move(*fields)}});
  }
  auto value = lower(args[0]);
  if (!value) return Err(std::move(value).error());
  return std::optional<Ctor>(Ctor{*kind, Args::Single{std::move(*value)}});
}

}  // namespace nuxo::core
