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
#include "core/engine/ir/where_builder.h"
#include "ql/analyzer/cypher_text.h"
#include "types/ascii.h"
#include "types/temporal/temporal_fields.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {
namespace {

using ql::analyzer::CertainKind;
using ql::analyzer::FunctionRefusal;

std::optional<FunctionRefusal> function_refused(std::string message) { return FunctionRefusal{false, std::move(message)}; }

class EngineFunctions final : public ql::analyzer::FunctionCatalog {
 public:
  std::optional<FunctionRefusal> refuse_call(std::string_view name, std::size_t arguments,
                                             bool distinct) const override {
    if (const AggregateFunction* aggregate = lookup_aggregate_function(registry_, name)) {
      if (auto bad = check_aggregate_call(*aggregate, arguments, distinct)) return function_refused(std::move(*bad));
      return std::nullopt;
    }
    const std::optional<Builtin> builtin = find_builtin(name);
    const bool known = builtin || is_temporal_function_name(name) || types::ascii_iequals(name, kExistsFunction) ||
                       types::ascii_iequals(name, kBindFunction);
    if (!known) return FunctionRefusal{true, {}};
    if (distinct) {
      return function_refused(msg::distinct_only_for_aggregates(ql::analyzer::function_signature(name, arguments)));
    }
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
    if (kind == Pattern) {
      if (types::ascii_iequals(name, kExistsFunction)) return std::nullopt;
      return std::string("a value");
    }
    const std::optional<Builtin> builtin = find_builtin(name);
    if (!builtin || index != 0) return std::nullopt;
    auto refused = [kind](std::initializer_list<CertainKind> kinds) {
      return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    switch (*builtin) {
      case Builtin::Labels:
        if (refused({Relationship, Path, Boolean, Integer, Float, String, List, Map})) return "a node or null";
        break;
      case Builtin::Type:
        if (refused({Node, Path, Boolean, Integer, Float, String, List, Map})) return "a relationship or null";
        break;
      case Builtin::Length:
        if (refused({Node, Relationship, Boolean, Integer, Float, String, List, Map})) return "a path or null";
        break;
      case Builtin::Size:
        if (refused({Node, Relationship, Path})) return "a list, string or null";
        break;
      case Builtin::ToString:
        if (refused({Node, Relationship, Path, List, Map})) return "a scalar, temporal value or null";
        break;
      case Builtin::Head:
      case Builtin::Last:
      case Builtin::Tail:
        if (refused({Node, Relationship, Path, Boolean, Integer, Float, String, Map})) return "a list or null";
        break;
      case Builtin::Properties:
        if (refused({Path, Boolean, Integer, Float, String, List})) return "a node, relationship, map or null";
        break;
      case Builtin::StartNode:
      case Builtin::EndNode:
        if (refused({Node, Path, Boolean, Integer, Float, String, List, Map})) return "a relationship or null";
        break;
      default: break;
    }
    return std::nullopt;
  }

  std::optional<std::string> refuse_property(std::string_view name, std::string_view key) const override {
    if (!is_temporal_function_name(name)) return std::nullopt;
    // date(), date.truncate(), duration.between() ...: the kind is the
    // name's first part.
    const std::optional<types::TemporalKind> kind = types::temporal_kind_from_name(name.substr(0, name.find('.')));
    if (!kind || types::has_temporal_component(*kind, key)) return std::nullopt;
    return msg::temporal_component_unknown(types::temporal_type_name(*kind), key);
  }

 private:
  FunctionRegistry registry_ = build_function_registry();
};

}  // namespace

const ql::analyzer::FunctionCatalog& engine_function_catalog() {
  static const EngineFunctions catalog;
  return catalog;
}

}  // namespace nuxo::core
