#pragma once
// Reuse of a parameterised read's plan across runs with other values.
//
// A read whose parameters are all bindable (bindable_params.h) keeps, per
// parameter signature, its SELECT as a template (sql_param_template.h) with
// the catalog stamp it was planned under. The signature is each parameter's
// kind, sign and, for floats, whether it is integral; a value planned as it
// is (null, booleans, zeros, the empty text) enters it whole. A later run
// with the same signature and stamp binds its values to the kept SELECT,
// prepared once: no substitution, lowering, SQL generation or prepare.
//
// A signature's first run plans with the run's values as before, then with
// two sets of stand-ins. The template is kept only when the plans are each
// one SELECT (as in plan_reuse.h), the two stand-in templates agree, every
// bindable parameter has a slot, and the template written with the run's
// values is exactly the SQL planned from them; else the signature is always
// planned with its values. Lists, maps and row batches are always planned
// with their values.
//
// Lifetime: belongs to one compiled statement of one handle's cache and is
// used on that handle's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/op.h"
#include "core/backends/default/runtime/sql_param_template.h"
#include "core/query_params.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class PreparedSelect;
struct KeptRead;

class ParamPlanCache {
 public:
  static constexpr std::size_t kMaxSignatures = 32;

  // `names`: the statement's parameters, all bindable.
  explicit ParamPlanCache(std::vector<std::string> names) : names_(std::move(names)) {}

  // The plan of `statement` (the compiled statement, parameters unbound)
  // for `params`. Errors are those of binding and planning with the values.
  Result<StatementPlan, std::string> plan(Database& db, const ql::analyzer::AnalyzedStatement& statement,
                                          const QueryParams& params);

  // Whether every parameter has a value a signature can hold (a scalar).
  bool takes(const QueryParams& params) const;

  // The kept SELECT of `params`' signature with their values, when one is
  // kept; its stamp is not checked (kept_read.h).
  bool kept_read(const QueryParams& params, KeptRead& out) const;

 private:
  struct Kept {
    bool never = false;
    SqlParamTemplate shape;
    std::string bound_sql;
    // Shared with the tables of its kept reads.
    std::shared_ptr<const std::vector<std::uint8_t>> column_kinds;
    CatalogStamp stamp;
    std::shared_ptr<PreparedSelect> select;
  };

  Result<StatementPlan, std::string> plan_and_keep(Database& db, const ql::analyzer::AnalyzedStatement& statement,
                                                   const QueryParams& params,
                                                   const std::vector<const QueryParamValue*>& values, Kept& kept);

  std::vector<std::string> names_;
  std::map<std::string, Kept, std::less<>> kept_;  // by signature
};

// Test hooks. The switch is process-wide and on by default; off, every
// parameterised statement is planned with its values. The count is of runs
// served from a kept template, process-wide.
void set_param_plan_cache_enabled(bool enabled);
bool param_plan_cache_enabled();
std::uint64_t param_plan_cache_hits();
// Counts a run served from a kept template elsewhere (kept_read.h).
void count_param_plan_hit();

}  // namespace nuxo::core
