#include "core/backends/default/runtime/script_planning.h"

#include "core/backends/default/runtime/bound_row_plans.h"
#include "core/backends/default/runtime/literal_shape.h"
#include "core/backends/default/runtime/script_cache.h"
#include "core/backends/default/runtime/statement_dispatch.h"
#include "core/backends/default/runtime/write_fast_paths.h"
#include "core/database/database.h"
#include "core/engine/statement_validation.h"
#include "core/query_param_substitution.h"
#include "core/query_params.h"

namespace nuxo::core {

Result<PendingStatements, std::string> plan_script(Database& db, std::string_view text, const QueryParams& params) {
  if (auto known = db.script_cache().find(text)) return known->bind(params);
  return plan_new_script(db, text, params);
}

Result<PendingStatements, std::string> plan_new_script(Database& db, std::string_view text, const QueryParams& params) {
  CompiledScriptCache& cache = db.script_cache();
  // A new text that differs from a known one only in its pattern literals
  // runs the shape they share; its own text keeps every message of a failure.
  if (literal_shapes_enabled()) {
    if (auto shape = literal_shape(text, params)) {
      if (cache.contains(shape->text) || cache.shape_worth_compiling(shape->text)) {
        auto script = cache.get_or_compile(shape->text, db.script_front_end());
        if (script) {
          if (auto bound = (*script)->bind(shape->params)) return bound;
        }
        cache.shape_failed(shape->text);
      }
    }
  }
  auto script = cache.get_or_compile(text, db.script_front_end());
  if (!script) return Err(std::move(script).error());
  return (*script)->bind(params);
}

Result<ql::analyzer::AnalyzedStatement, std::string> bind_statement(const ql::analyzer::AnalyzedStatement& statement,
                                                                    const QueryParams& params) {
  ql::analyzer::AnalyzedStatement bound = statement;
  if (auto substituted = substitute_query_params(bound, params); !substituted) {
    return Err(std::move(substituted).error());
  }
  if (auto valid = validate_compiled_statement(bound); !valid) return Err(query_error_to_text(valid.error()));
  return bound;
}

Result<std::optional<StatementPlan>, std::string> statement_fast_path_plan(
    Database& db, const ql::analyzer::AnalyzedStatement& statement) {
  // Query statements go, while the small-write switch is on, to the bound-row
  // writes over a literal row list, then to the MERGE chain and the
  // small-write fast path.
  auto bulk = bound_row_write_plans(db, statement, QueryParams{});
  if (!bulk || *bulk) return bulk;
  return write_fast_path_plan(db, statement);
}

Result<StatementPlan, std::string> plan_bound_statement(Database& db,
                                                        const ql::analyzer::AnalyzedStatement& statement) {
  auto fast = statement_fast_path_plan(db, statement);
  if (!fast) return Err(std::move(fast).error());
  if (*fast) return std::move(**fast);
  return dispatch_statement(db, statement);
}

}  // namespace nuxo::core
