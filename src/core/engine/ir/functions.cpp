/*
 * Holds the static tables of built-in functions and builds the registry that finds their entries
 * by name in any ASCII case. Building and lookup fold names through the same fold_registry_key,
 * which is what makes the keys meet. The maps store pointers into the tables, so a found entry
 * stays valid after its registry is gone. The remaining functions apply an entry's rules to a
 * call: argument count, DISTINCT, default output name and the kind of a variable.
 */
#include "core/engine/ir/functions.h"

#include "core/engine/engine_messages.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

using Id = ScalarFunctionId;

// In insertion order.
constexpr ScalarFunction kScalarFunctions[] = {
    {Id::Id, "id", ArgCount::Exactly1},
    {Id::Type, "type", ArgCount::Exactly1},
    {Id::Length, "length", ArgCount::Exactly1},
    {Id::Nodes, "nodes", ArgCount::Exactly1},
    {Id::Relationships, "relationships", ArgCount::Exactly1},
    {Id::Coalesce, "coalesce", ArgCount::AtLeast1},
    {Id::Ceil, "ceil", ArgCount::Unchecked},
    {Id::Round, "round", ArgCount::Unchecked},
    {Id::ToInteger, "toInteger", ArgCount::Unchecked},
    {Id::ToFloat, "toFloat", ArgCount::Unchecked},
    {Id::ToBoolean, "toBoolean", ArgCount::Unchecked},
    {Id::ToString, "toString", ArgCount::Unchecked},
    {Id::Lower, "lower", ArgCount::Unchecked},
    {Id::Trim, "trim", ArgCount::Unchecked},
    {Id::Substring, "substring", ArgCount::TwoOrThree},
    {Id::Rand, "rand", ArgCount::Unchecked},
    {Id::Sqrt, "sqrt", ArgCount::Exactly1},
    {Id::VectorSimilarityCosine, "vector.similarity.cosine", ArgCount::Exactly2},
    {Id::Head, "head", ArgCount::Exactly1},
    {Id::Last, "last", ArgCount::Exactly1},
    {Id::Tail, "tail", ArgCount::Exactly1},
    {Id::Reverse, "reverse", ArgCount::Exactly1},
    {Id::Labels, "labels", ArgCount::Exactly1},
    {Id::Properties, "properties", ArgCount::Exactly1},
    {Id::Keys, "keys", ArgCount::Exactly1},
};

// One and Two accept the same counts as Exactly1 and Exactly2 but select the aggregate wording.
// The lowering indexes args[0], and args[1] for percentiles, on the strength of these rules, so
// loosening one means guarding those reads.
constexpr AggregateFunction kAggregateFunctions[] = {
    {AggKind::Count, "count", ArgCount::One},
    {AggKind::Sum, "sum", ArgCount::One},
    {AggKind::Avg, "avg", ArgCount::One},
    {AggKind::Min, "min", ArgCount::One},
    {AggKind::Max, "max", ArgCount::One},
    {AggKind::Collect, "collect", ArgCount::One},
    {AggKind::PercentileDisc, "percentileDisc", ArgCount::Two},
    {AggKind::PercentileCont, "percentileCont", ArgCount::Two},
};

// A filled result is the refusal's message; nothing means the count fits.
std::optional<std::string> check_arg_count(ArgCount rule, std::string_view name, std::size_t count) {
  switch (rule) {
    case ArgCount::Unchecked: return std::nullopt;
    case ArgCount::Exactly1:
      if (count == 1) return std::nullopt;
      return msg::expects_exactly_one_argument(name);
    case ArgCount::Exactly2:
      if (count == 2) return std::nullopt;
      return msg::expects_exactly_two_arguments(name);
    case ArgCount::AtLeast1:
      if (count >= 1) return std::nullopt;
      return msg::expects_at_least_one_argument(name);
    case ArgCount::TwoOrThree:
      if (count == 2 || count == 3) return std::nullopt;
      return msg::expects_two_or_three_arguments(name);
    case ArgCount::ZeroOrOne:
      if (count <= 1) return std::nullopt;
      return msg::expects_zero_or_one_argument(name);
    case ArgCount::One:
      if (count == 1) return std::nullopt;
      return msg::expects_one_argument(name);
    case ArgCount::Two:
      if (count == 2) return std::nullopt;
      return msg::expects_two_arguments(name);
  }
  // Reached only by a value that is no enumerator, which is then accepted like Unchecked.
  return std::nullopt;
}

// A new aggregate kind has to be placed here, since the answer decides whether DISTINCT is
// refused.
bool is_percentile(AggKind kind) {
  switch (kind) {
    case AggKind::PercentileDisc:
    case AggKind::PercentileCont: return true;
    case AggKind::Count:
    case AggKind::Sum:
    case AggKind::Avg:
    case AggKind::Min:
    case AggKind::Max:
    case AggKind::Collect: return false;
  }
  return false;
}

}  // namespace

// "toInteger" becomes "tointeger"; dots and digits stay, so "vector.similarity.cosine" is its own
// key.
std::string fold_registry_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = types::ascii_lower(c);
  return key;
}

FunctionRegistry build_function_registry() {
  FunctionRegistry registry;
  registry.scalar_.reserve(std::size(kScalarFunctions));
  registry.aggregate_.reserve(std::size(kAggregateFunctions));
  // The loop variable must be a reference: &fn is then the address of the table element, while the
  // address of a copy would dangle after each step. If two names folded to the same key, the later
  // entry would win.
  for (const ScalarFunction& fn : kScalarFunctions) registry.scalar_.insert_or_assign(fold_registry_key(fn.name), &fn);
  for (const AggregateFunction& fn : kAggregateFunctions) {
    registry.aggregate_.insert_or_assign(fold_registry_key(fn.name), &fn);
  }
  return registry;
}

const ScalarFunction* lookup_scalar_function(const FunctionRegistry& registry, std::string_view name) {
  // The map is keyed by std::string, so each lookup builds a folded copy of the name.
  auto it = registry.scalar_.find(fold_registry_key(name));
  return it == registry.scalar_.end() ? nullptr : it->second;
}

const AggregateFunction* lookup_aggregate_function(const FunctionRegistry& registry, std::string_view name) {
  auto it = registry.aggregate_.find(fold_registry_key(name));
  return it == registry.aggregate_.end() ? nullptr : it->second;
}

bool is_aggregate_function_name(std::string_view name) {
  // A linear scan of the short table, comparing without case and without building a key.
  for (const AggregateFunction& fn : kAggregateFunctions) {
    if (types::ascii_iequals(name, fn.name)) return true;
  }
  return false;
}

std::optional<std::string> check_scalar_arg_count(const ScalarFunction& fn, std::size_t count) {
  return check_arg_count(fn.args, fn.name, count);
}

std::optional<std::string> check_aggregate_call(const AggregateFunction& fn, std::size_t count, bool distinct) {
  // Tested before the count, so percentileDisc(DISTINCT x) is refused for its DISTINCT although an
  // argument is missing too.
  if (distinct && is_percentile(fn.kind)) return msg::distinct_not_supported(fn.name);
  return check_arg_count(fn.args, fn.name, count);
}

std::string aggregate_default_alias(const AggregateFunction& fn, std::string_view arg_text) {
  // Count leaves the argument out, so count(*) and count(n.age) are both named count, while
  // avg(n.age) is named avg_age.
  if (fn.kind == AggKind::Count) return std::string(fn.name);
  std::string alias(fn.name);
  alias.push_back('_');
  alias.append(arg_text);
  return alias;
}

// The node map is asked first, so a name in both maps counts as a node. Path variables are not
// consulted and end in the error, so a caller that treats paths differently has to test path_vars
// itself, as the properties() case does.
Result<VarKind, std::string> classify_entity_var(const ProjectionScope& scope, std::string_view name) {
  if (scope.node_vars.contains(name)) return VarKind::Node;
  if (scope.rel_vars.contains(name)) return VarKind::Edge;
  return Err(msg::unknown_variable(name));
}

}  // namespace nuxo::core
