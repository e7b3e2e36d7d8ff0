/*
 * Wraps a bind op and a batch op in one immediate transaction, resolves dictionary names to ids in
 * sorted order, and turns the failures of dictionary writes into text.
 */
#include "core/backends/default/runtime/bulk_write_batch.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "ql/support/overloaded.h"

namespace nuxo::core {

StatementPlan bulk_write_plan(Op bind, Op batch) {
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  plan.ops.push_back(std::move(bind));
  plan.ops.push_back(std::move(batch));
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

StatementPlan bulk_write_plan(Op bind, std::string batch_sql) {
  return bulk_write_plan(std::move(bind), Op{Op::Exec{std::move(batch_sql)}});
}

Result<NameIdMap, std::string> ensure_sorted_names(const Connection& conn, Catalog& catalog, Dict dict,
                                                   std::vector<std::string_view> names) {
  // std::unique drops only adjacent repeats, so the sort has to come first: b, a, b becomes a, b
  // and each name reaches dictcache_ensure once. Only the views are reordered; the strings behind
  // them must stay alive during the call.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto ids = dictcache_ensure(conn, catalog, dict, names);
  if (!ids) return Err(storage_error_to_text(ids.error()));
  return std::move(*ids);
}

std::string dict_ensure_error_text(DictEnsureError error) {
  return std::visit(ql::Overloaded{[](const StorageError& e) { return storage_error_to_text(e); },
                                   [](const QueryError& e) { return query_error_to_text(e); }},
                    error);
}

}  // namespace nuxo::core
