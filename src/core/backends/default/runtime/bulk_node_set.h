#pragma once
// Bulk node SET over bound rows: UNWIND rows AS r MATCH (n:L {k: r.f})
// SET n.x = value [, ...] as one batch over every row's matched nodes.

#include <optional>
#include <span>
#include <string>

#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

Result<std::optional<StatementPlan>, std::string> bulk_node_set_plan(Database& db,
                                                                      std::span<const ql::analyzer::Clause> clauses,
                                                                      const BoundRowPrefix& prefix);

// The ids a key endpoint reads, looked up and never created; none when a
// label or key has no id yet (no node can match).
struct KeyEndpointIds {
  std::optional<std::int64_t> label_id;
  std::int64_t key_id = 0;
  std::vector<std::pair<std::int64_t, std::string>> literal_filters;
  bool by_id = false;  // an id endpoint: nothing to look up
};
Result<std::optional<KeyEndpointIds>, std::string> lookup_key_endpoint_ids(Database& db, const KeyEndpointItem& item);

// The endpoint of MATCH (n ...) without path variable or other pattern, its
// WHERE at most id(n) = a row field or n.key = a row field.
std::optional<KeyEndpointItem> matched_node_endpoint(const ql::analyzer::Clause& clause, const BoundRowPrefix& prefix);

// The candidate lookup of an endpoint item whose ids were looked up.
NodeKeyLookup key_endpoint_lookup(const KeyEndpointItem& item, const KeyEndpointIds& ids);

}  // namespace nuxo::core
