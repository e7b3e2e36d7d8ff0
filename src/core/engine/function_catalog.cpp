#include "core/engine/function_catalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/engine_messages.h"
#include "core/engine/ir/builtin_functions.h"
#include "core/engine/ir/functions.h"
#include "core/engine/ir/row_drivers.h"
#include "core/engine/ir/temporal_call.h"
#include "core/engine/ir/where_builder.h"
#include "ql/analyzer/cypher_text.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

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
    return std::nullopt;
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
