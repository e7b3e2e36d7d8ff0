/*
 * Judges function calls for the analyzer by name, argument count, argument kind and property key,
 * using the engine's function registry and its builtin and temporal name lookups. EngineFunctions
 * answers each question on its own and keeps nothing between calls, so the questions can come in
 * any order. Refusals come back as text or a FunctionRefusal, and an empty optional means no
 * objection. The name lookups overlap in places, so the order in which a method tries them is part
 * of its result. One shared catalog, built on first use, serves all callers.
 */
#include "core/engine/function_catalog.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/builtin_functions.h"
#include "core/engine/ir/functions.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/ir/temporal_arity.h"
#include "core/engine/ir/temporal_call.h"
#include "core/engine/ir/temporal_folding.h"
#include "core/engine/ir/where_builder.h"
#include "ql/analyzer/cypher_text.h"
#include "types/ascii.h"
#include "types/temporal/temporal_fields.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {
namespace {

using ql::analyzer::CertainKind;
using ql::analyzer::FunctionRefusal;

// The false flag marks a known function that is called wrongly, as opposed to the true that
// refuse_call() gives for an unknown name.
std::optional<FunctionRefusal> function_refused(std::string message) { return FunctionRefusal{false, std::move(message)}; }

// Several engine kinds can share one analyzer kind: the two epoch constructors differ from
// datetime() in their input only, so all three give DateTime.
CertainKind certain_temporal_kind(types::TemporalKind kind) {
  switch (kind) {
    case types::TemporalKind::Date: return CertainKind::Date;
    case types::TemporalKind::LocalTime: return CertainKind::LocalTime;
    case types::TemporalKind::Time: return CertainKind::Time;
    case types::TemporalKind::LocalDateTime: return CertainKind::LocalDateTime;
    case types::TemporalKind::DateTime:
    case types::TemporalKind::DateTimeFromEpoch:
    case types::TemporalKind::DateTimeFromEpochMillis: return CertainKind::DateTime;
    case types::TemporalKind::Duration: return CertainKind::Duration;
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new kind is not handled.
  return CertainKind::Unknown;
}

// The single argument of a temporal constructor, the unit and input of a
// truncation and the operands of duration.between(): what each takes.
std::optional<std::string> refuse_temporal_argument(std::string_view name, std::size_t index, CertainKind kind) {
  using enum CertainKind;
  // Duration is tested apart from the instants below, because duration.between() takes only
  // instants while the kind may be a duration itself.
  const bool instant = ql::analyzer::is_instant_kind(kind);
  if (types::duration_between_unit_from_name(name)) {
    if (!instant && kind != Duration) return "a date, time, datetime or null";
    return std::nullopt;
  }
  // Index 0 is the unit and index 1 the value to truncate. A third argument passes here;
  // refuse_constant_call() looks at the truncation fields.
  if (truncate_kind_from_name(name)) {
    if (index == 0 && kind != String) return "a unit string or null";
    if (index == 1 && !instant) return "a date, time, datetime or null";
    return std::nullopt;
  }
  // Only the first argument of a constructor is judged, and names that clock_call_kind() knows are
  // left alone.
  if (clock_call_kind(name) || index != 0) return std::nullopt;
  const std::optional<types::TemporalKind> constructed = types::temporal_kind_from_name(name);
  // A name that is no temporal constructor leaves here without objection, which lets
  // refuse_argument() call this for every function.
  if (!constructed || kind == String || kind == Map) return std::nullopt;
  switch (*constructed) {
    case types::TemporalKind::Date:
      // The source must contain a date: date() of a local datetime passes, date() of a local time
      // is refused.
      if (kind != Date && kind != LocalDateTime && kind != DateTime) {
        return "a string, map, date, local datetime, datetime or null";
      }
      break;
    case types::TemporalKind::LocalTime:
    case types::TemporalKind::Time:
      // The source must contain a time of day, so a plain Date is refused while both datetime
      // kinds pass.
      if (kind != Time && kind != LocalTime && kind != LocalDateTime && kind != DateTime) {
        return "a string, map, time, local time, local datetime, datetime or null";
      }
      break;
    case types::TemporalKind::LocalDateTime:
    case types::TemporalKind::DateTime:
      // Both halves are needed, so neither a Date nor a bare time is enough as the single
      // argument.
      if (kind != LocalDateTime && kind != DateTime) return "a string, map, local datetime, datetime or null";
      break;
    case types::TemporalKind::Duration:
      if (kind != Duration) return "a string, map, duration or null";
      break;
    case types::TemporalKind::DateTimeFromEpoch:
    case types::TemporalKind::DateTimeFromEpochMillis:
      if (kind != Integer && kind != Float) return "a number or null";
      break;
  }
  return std::nullopt;
}

class EngineFunctions final : public ql::analyzer::FunctionCatalog {
 public:
  std::optional<FunctionRefusal> refuse_call(std::string_view name, std::size_t arguments,
                                             bool distinct) const override {
    // Aggregates are settled first and completely, since they alone may take DISTINCT; the test
    // further down would refuse it.
    if (const AggregateFunction* aggregate = lookup_aggregate_function(registry_, name)) {
      if (auto bad = check_aggregate_call(*aggregate, arguments, distinct)) return function_refused(std::move(*bad));
      return std::nullopt;
    }
    // The known test does not consult the scalar registry. A new scalar function must also be
    // found by one of these lookups, or its calls are refused as unknown before its argument count
    // is checked.
    const std::optional<Builtin> builtin = find_builtin(name);
    const bool known = builtin || is_temporal_function_name(name) || types::ascii_iequals(name, kExistsFunction) ||
                       types::ascii_iequals(name, kBindFunction);
    // The true flag says that the name itself is unknown; the message stays empty.
    if (!known) return FunctionRefusal{true, {}};
    // Comes before the count checks, so a call with both a stray DISTINCT and a wrong number of
    // arguments reports the DISTINCT.
    if (distinct) {
      return function_refused(msg::distinct_only_for_aggregates(ql::analyzer::function_signature(name, arguments)));
    }
    // The count checks below are not exclusive: a name found by several lookups must pass each of
    // them, and the first failure gives the message.
    if (const ScalarFunction* scalar = lookup_scalar_function(registry_, name)) {
      if (auto bad = check_scalar_arg_count(*scalar, arguments)) return function_refused(std::move(*bad));
    }
    if (builtin) {
      if (auto bad = check_builtin_arity(*builtin, arguments)) return function_refused(std::move(*bad));
    }
    if (auto bad = refuse_temporal_arity(name, arguments)) return function_refused(std::move(*bad));
    if (types::ascii_iequals(name, kExistsFunction) && arguments != 1) {
      return function_refused(msg::expects_exactly_one_argument(kExistsFunction));
    }
    return std::nullopt;
  }

  std::optional<std::string> refuse_argument(std::string_view name, std::size_t index,
                                             CertainKind kind) const override {
    using enum CertainKind;
    // A pattern is an argument for exists() alone. It is settled here so that the kind tests below
    // deal with values only.
    if (kind == Pattern) {
      if (types::ascii_iequals(name, kExistsFunction)) return std::nullopt;
      return std::string("a value");
    }
    // Null gives null but where the function cannot compute without the
    // argument: substring() from or for an unknown number of characters.
    if (kind == Null) {
      // So substring(null, 1) passes, while substring('abc', null) is refused. Since null leaves
      // here in either case, the tests below need not allow for it, though their messages mention
      // it.
      if (find_builtin(name) == Builtin::Substring && index > 0) return std::string("an integer");
      return std::nullopt;
    }
    // Lists the kinds to turn away, so a kind left out passes. The tests written as kind != X work
    // the other way and refuse whatever they do not name, Unknown included; the kind passed in
    // should therefore be an established one.
    auto refused = [kind](std::initializer_list<CertainKind> kinds) {
      return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    const bool temporal = kind == Duration || ql::analyzer::is_instant_kind(kind);
    const bool graph = kind == Node || kind == Relationship || kind == Path;
    const bool number = kind == Integer || kind == Float;
    // Names that are not temporal pass through this without a refusal and go on to the aggregate
    // and builtin tests.
    if (auto refusal = refuse_temporal_argument(name, index, kind)) return refusal;
    if (lookup_aggregate_function(registry_, name) != nullptr) {
      if (types::ascii_iequals(name, "sum") || types::ascii_iequals(name, "avg")) {
        // Duration is absent from the list on purpose of the message: durations can be summed and
        // averaged, while dates and times are caught by the instant test.
        if (refused({Boolean, String, List, Map, Path}) || ql::analyzer::is_instant_kind(kind)) {
          return "a number, duration or null";
        }
      } else if (types::ascii_iequals(name, "percentileDisc") || types::ascii_iequals(name, "percentileCont")) {
        if (!number) return "a number or null";
      }
      // Other aggregates, such as count() and collect(), take a value of whatever kind.
      return std::nullopt;
    }
    const std::optional<Builtin> builtin = find_builtin(name);
    if (!builtin) return std::nullopt;
    // Every argument of these.
    switch (*builtin) {
      case Builtin::Round:
        if (!number) return "a number or null";
        return std::nullopt;
      case Builtin::Range:
        if (kind != Integer) return "an integer or null";
        return std::nullopt;
      case Builtin::VectorSimilarityCosine:
        if (kind != List) return "a list of numbers or null";
        return std::nullopt;
      // The message for the later arguments leaves out null, in line with the null test above.
      case Builtin::Substring:
        if (index == 0 && kind != String) return "a string or null";
        if (index > 0 && kind != Integer) return "an integer";
        return std::nullopt;
      default: break;
    }
    // From here on only the first argument is judged; the delimiter of split(), for one, passes
    // unchecked.
    if (index != 0) return std::nullopt;
    switch (*builtin) {
      case Builtin::Id:
        if (kind != Node && kind != Relationship) return "a node, relationship or null";
        break;
      case Builtin::Labels:
        if (kind != Node) return "a node or null";
        break;
      case Builtin::Type:
      case Builtin::StartNode:
      case Builtin::EndNode:
        if (kind != Relationship) return "a relationship or null";
        break;
      case Builtin::Length:
      case Builtin::Nodes:
      case Builtin::Relationships:
        if (kind != Path) return "a path or null";
        break;
      case Builtin::Size:
        if (kind != List && kind != String) return "a list, string or null";
        break;
      case Builtin::ToString:
        if (refused({Node, Relationship, Path, List, Map})) return "a scalar, temporal value or null";
        break;
      case Builtin::Head:
      case Builtin::Last:
      case Builtin::Tail:
        if (kind != List) return "a list or null";
        break;
      case Builtin::Properties:
        if (refused({Path, Boolean, Integer, Float, String, List})) return "a node, relationship, map or null";
        break;
      case Builtin::ToInteger:
        // Booleans convert to an integer but not to a float, which is why only the toFloat() list
        // below contains Boolean.
        if (graph || temporal || refused({List, Map})) return "a boolean, number, string or null";
        break;
      case Builtin::ToFloat:
        if (graph || temporal || refused({Boolean, List, Map})) return "a number, string or null";
        break;
      case Builtin::ToBoolean:
        if (graph || temporal || number || refused({List, Map})) return "a boolean, string or null";
        break;
      case Builtin::Sqrt:
        if (!number) return "a number or null";
        break;
      case Builtin::Reverse:
        if (kind == Node || kind == Relationship || kind == Path) return "a string, list or null";
        break;
      case Builtin::Lower:
      case Builtin::ToLower:
      case Builtin::Trim:
        if (graph) return "a string or null";
        break;
      case Builtin::Split:
        if (kind == Node || kind == Relationship) return "a string or null";
        break;
      case Builtin::Abs:
      case Builtin::Ceil:
      case Builtin::Sign:
        if (graph) return "a number or null";
        break;
      default: break;
    }
    return std::nullopt;
  }

  // Gives the kind that follows from the name alone, without looking at arguments. Unknown makes
  // no claim: it covers names not found and functions such as head() or reverse(), whose result
  // depends on what they are given.
  CertainKind result_kind(std::string_view name) const override {
    using enum CertainKind;
    if (types::duration_between_unit_from_name(name)) return Duration;
    // The truncation lookup yields the kind of the result, not of the input: date.truncate() gives
    // a Date even when it is handed a datetime.
    if (auto kind = truncate_kind_from_name(name)) return certain_temporal_kind(*kind);
    if (auto kind = clock_call_kind(name)) return certain_temporal_kind(*kind);
    if (auto kind = types::temporal_kind_from_name(name)) return certain_temporal_kind(*kind);
    if (types::ascii_iequals(name, "count")) return Integer;
    if (types::ascii_iequals(name, "collect")) return List;
    const std::optional<Builtin> builtin = find_builtin(name);
    if (!builtin) return Unknown;
    switch (*builtin) {
      case Builtin::Id:
      case Builtin::Length:
      case Builtin::Size: return Integer;
      case Builtin::Type:
      case Builtin::ToString:
      case Builtin::Substring: return String;
      case Builtin::Labels:
      case Builtin::Keys:
      case Builtin::Nodes:
      case Builtin::Relationships:
      case Builtin::Tail:
      case Builtin::Range:
      case Builtin::Split: return List;
      case Builtin::StartNode:
      case Builtin::EndNode: return Node;
      default: return Unknown;
    }
  }

  // True for the duration.between() family alone, decided by name whatever the arguments are.
  bool reads_argument_calls(std::string_view name) const override {
    return types::duration_between_unit_from_name(name).has_value();
  }

  // Tries the real lowering on a copy of the call and drops the folded value, keeping only the
  // error message if it fails. The analyzer thus refuses with the same words as the lowering
  // itself.
  std::optional<std::string> refuse_constant_call(const ql::analyzer::FunctionE& call) const override {
    if (!is_temporal_function_name(call.name)) return std::nullopt;
    // The truncation fields are checked first, so their refusal wins over an error from the
    // lowering.
    if (auto refusal = truncate_fields_refusal(call.name, call.args)) return refusal;
    auto folded = lower_temporal_constructor(ql::analyzer::ExprE(call));
    if (folded) return std::nullopt;
    return std::move(folded).error().message;
  }

  // Refuses a key that the temporal result does not have. When no kind can be derived from the
  // name, the access is let through.
  std::optional<std::string> refuse_property(std::string_view name, std::string_view key) const override {
    if (!is_temporal_function_name(name)) return std::nullopt;
    // date(), date.truncate(), duration.between() ...: the kind is the
    // name's first part.
    const std::optional<types::TemporalKind> kind = types::temporal_kind_from_name(name.substr(0, name.find('.')));
    if (!kind || types::has_temporal_component(*kind, key)) return std::nullopt;
    return msg::temporal_component_unknown(types::temporal_type_name(*kind), key);
  }

 private:
  // Filled once at construction and only read afterwards; every method is const.
  FunctionRegistry registry_ = build_function_registry();
};

}  // namespace

// The static is built on the first call, which the language makes safe across threads, and lives
// until the program ends, so callers may keep the reference.
const ql::analyzer::FunctionCatalog& engine_function_catalog() {
  static const EngineFunctions catalog;
  return catalog;
}

}  // namespace nuxo::core
