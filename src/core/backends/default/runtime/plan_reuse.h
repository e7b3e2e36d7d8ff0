#pragma once
// Reuse of a read statement's plan across runs of a cached script.
//
// A statement without parameters that only reads compiles, on the same
// catalog, to the same SELECT every run. Its slot keeps that SELECT (and, once
// a table has prepared it, the prepared statement) with the catalog stamp it
// was planned under; a later run whose stamp is equal runs the kept SELECT
// alone: no lowering, no SQL generation, no prepare, and no statement
// transaction or temp cleanup around it (one SELECT is atomic by itself and
// reads no temporary object).
//
// Kept only for plans that are exactly one SELECT between BeginDeferred and
// Commit (behind the temp cleanup), not EXPLAIN, whose first prepare reads
// no temporary object. A statement that plans any other way, or fails to
// plan, is never kept.
// The first run plans as usual: a script run once pays nothing.
//
// Lifetime: a slot belongs to one compiled statement of one handle's cache
// and is used on that handle's thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/analyzed_statement.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class PreparedSelect;

class PlanSlot {
 public:
  // The plan of `statement` on the database as it stands now: the kept one
  // when the catalog still matches, else a fresh plan (kept when it fits).
  // REQUIRES: `statement` is the slot's statement and has no parameters.
  Result<StatementPlan, std::string> plan(Database& db, const ql::analyzer::AnalyzedStatement& statement);

  // Whether the next plan() would reuse the kept plan if the stamp matches.
  bool holds_plan() const { return kept_.has_value(); }

 private:
  struct KeptRead {
    std::string select_sql;
    std::vector<std::uint8_t> column_kinds;
    CatalogStamp stamp;
    std::shared_ptr<PreparedSelect> select;
    std::vector<BoundBlob> constants;
  };

  bool seen_ = false;
  bool never_ = false;
  std::optional<KeptRead> kept_;
};

// The YieldSelect of a plan that is one SELECT and nothing else (transaction
// ops and the temp cleanup aside), or null.
Op::YieldSelect* lone_select(StatementPlan& plan);

}  // namespace nuxo::core
