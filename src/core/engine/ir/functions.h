#pragma once
// The built-in function registry: the functions whose calls in RETURN, WITH
// and WHERE items the lowering may handle specially. One registry is built
// for every opened database and only read afterwards, so lookups need no
// lock.
//
// Names are keyed with the ASCII letters A-Z lower-cased and looked up the
// same way; other bytes (non-ASCII letters included) compare unchanged.
// Entries are stateless descriptors; their operations are free functions
// that switch over the entry's id, so a new entry must be handled by each.
// An entry whose operations always decline still matters: it makes the name
// known, which decides the wording of a failed lowering.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/engine/ir/return_item.h"
#include "core/engine/ir/var_ref.h"
#include "types/result.h"

namespace nuxo::core {

enum class ScalarFunctionId : std::uint8_t {
  Id, Type, Length, Nodes, Relationships, Coalesce, Ceil, Round, ToInteger, ToFloat, ToBoolean, ToString,
  Lower, Trim, Substring, Rand, Sqrt, VectorSimilarityCosine, Head, Last, Tail, Reverse, Labels, Properties, Keys,
};

// The argument counts an entry accepts, checked before any argument is
// lowered. The scalar and aggregate entries word their messages apart.
enum class ArgCount : std::uint8_t {
  Unchecked,
  Exactly1,    // "{}() expects exactly 1 argument"
  Exactly2,    // "{}() expects exactly 2 arguments"
  AtLeast1,    // "{}() expects at least 1 argument"
  TwoOrThree,  // "{}() expects 2 or 3 arguments"
  ZeroOrOne,   // "{}() expects 0 or 1 argument"
  One,         // "{}() expects 1 argument"
  Two,         // "{}() expects 2 arguments"
};

struct ScalarFunction {
  ScalarFunctionId id;
  std::string_view name;  // canonical; also the default alias of the items it yields
  ArgCount args;
};

struct AggregateFunction {
  AggKind kind;
  std::string_view name;  // canonical
  ArgCount args;
};

class FunctionRegistry {
 public:
  FunctionRegistry(const FunctionRegistry&) = delete;
  FunctionRegistry& operator=(const FunctionRegistry&) = delete;
  FunctionRegistry(FunctionRegistry&&) = default;
  FunctionRegistry& operator=(FunctionRegistry&&) = default;

  std::size_t scalar_count() const { return scalar_.size(); }
  std::size_t aggregate_count() const { return aggregate_.size(); }

 private:
  FunctionRegistry() = default;
  friend FunctionRegistry build_function_registry();
  friend const ScalarFunction* lookup_scalar_function(const FunctionRegistry& registry, std::string_view name);
  friend const AggregateFunction* lookup_aggregate_function(const FunctionRegistry& registry, std::string_view name);

  // Entries point into static tables: the descriptors outlive every registry.
  std::unordered_map<std::string, const ScalarFunction*> scalar_;
  std::unordered_map<std::string, const AggregateFunction*> aggregate_;
};

// The 25 scalar and 8 aggregate entries.
FunctionRegistry build_function_registry();

// `name` with A-Z lower-cased.
std::string fold_registry_key(std::string_view name);

// The entry for `name` as written (any ASCII case), or null.
const ScalarFunction* lookup_scalar_function(const FunctionRegistry& registry, std::string_view name);
const AggregateFunction* lookup_aggregate_function(const FunctionRegistry& registry, std::string_view name);

// Whether `name` (any ASCII case) is one of the aggregate entries, without a
// registry at hand: the entries are the same in every registry.
bool is_aggregate_function_name(std::string_view name);

// The count message when `count` arguments do not fit the entry.
std::optional<std::string> check_scalar_arg_count(const ScalarFunction& fn, std::size_t count);

// The first refusal of an aggregate call before its arguments are lowered:
// DISTINCT in a percentile, then the argument count.
std::optional<std::string> check_aggregate_call(const AggregateFunction& fn, std::size_t count, bool distinct);

// The output name of an aggregate item without alias: "count", otherwise the
// name, "_" and the argument's text ("sum_age", "percentileDisc_expr").
std::string aggregate_default_alias(const AggregateFunction& fn, std::string_view arg_text);

// What the RETURN/WITH item builder has in scope; each maps a variable name
// to its slot. Borrowed from the caller.
struct ProjectionScope {
  const NameMap& node_vars;
  const NameMap& rel_vars;
  const NameMap& path_vars;
};

// Node when node_vars has the name, else Edge when rel_vars has it, else the
// message "unknown variable {}".
Result<VarKind, std::string> classify_entity_var(const ProjectionScope& scope, std::string_view name);

}  // namespace nuxo::core
