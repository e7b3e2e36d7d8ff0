#pragma once
// Relationship MERGE over bound rows between two MATCHed endpoints:
//   UNWIND rows AS r MATCH (a ...), (b ...)
//     MERGE (a)-[e:T {k: r.x, ...}]->(b) [ON CREATE SET ...] [ON MATCH SET ...]
//     [SET e.q = value ...]
// For every row, the relationships of the type between its endpoints whose
// map properties equal the row's values are matched; when none matches one
// is created (rows of one pair and equal values share it, made for the first
// of them, whose ON CREATE items it takes; the later rows match it); the ON
// MATCH items reach every matched relationship once per row, in row order,
// and the SET items every matched or created relationship, the last row
// reaching one winning. The plan of the batch is chosen when it runs, inside
// the statement's transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/bound_row_node_candidates.h"
#include "core/backends/default/runtime/bound_row_source.h"
#include "core/backends/default/runtime/op.h"
#include "ql/analyzer/clause.h"
#include "types/result.h"

namespace nuxo::core {

class Database;

// The batches a run can take: D over two id endpoints, L over looked-up
// ones, K with map properties; "New" when no relationship can be matched.
enum class EdgeMergePlan : std::uint8_t { DNew, D, LNew, L, K, N };

// An ON MATCH item: `item` as a SET item writes it or, with `adds`,
// e.key = e.key + value (value + e.key when `value_first`), applied once per
// row reaching the relationship, in row order.
struct EdgeMatchItem {
  std::int64_t key_id = 0;
  BoundSetItem item;
  bool adds = false;
  bool value_first = false;
};

struct EdgeMergeBatch {
  NodeKeyLookup source;
  NodeKeyLookup target;
  std::int64_t type_id = 0;
  std::vector<std::pair<std::int64_t, BoundSetItem>> merge_keys;  // key id, the row's value
  std::vector<std::pair<std::int64_t, BoundSetItem>> set_items;
  std::vector<std::pair<std::int64_t, BoundSetItem>> on_create;  // keys apart from every other item's
  std::vector<EdgeMatchItem> on_match;                             // keys apart from every other item's
  std::optional<std::string> merge_text_index;  // text-equality index of the one map key
  RowFact values_present = RowFact::Unknown;    // every row's map values non-NULL
  RowFact values_distinct = RowFact::Unknown;   // no two rows with equal map values
  bool values_text = false;                     // every non-NULL map value a text
  bool count_rows = false;                      // store the rows reaching a RETURN count (no map keys)
  bool keep_written = false;                    // leave every row's relationships (no map keys)
  // Endpoint tables (quoted) already filled with every row's nodes
  // (__bind_rowid, node_id, label_group_id), source first: read as they are
  // and left in place; `source` and `target` are then not looked up.
  std::optional<std::pair<std::string, std::string>> endpoints;
};

// Facts a run decides its plan by.
struct EdgeMergeFacts {
  bool type_has_edges = false;
  bool probe_passed = false;  // no stored key of the type equals a row's key
};

// Whether every relationship of the run is new whatever the stored graph,
// short of the probe: the "New" plans need it.
bool edge_merge_may_take_new_plan(const EdgeMergeBatch& batch);

EdgeMergePlan choose_edge_merge_plan(const EdgeMergeBatch& batch, const EdgeMergeFacts& facts);

// The batch of `plan`.
std::string edge_merge_batch_sql(const EdgeMergeBatch& batch, EdgeMergePlan plan);

// The ON CREATE and ON MATCH items of a relationship MERGE; key ids unset.
struct EdgeMergeOnItems {
  std::vector<BoundSetItem> on_create;
  std::vector<EdgeMatchItem> on_match;
};

// The ON items of `merge` on relationship `var`; none unless each is a
// bound value (an ON MATCH item also coalesce with its own key, or an
// addition to it) and each key is once in its list.
std::optional<EdgeMergeOnItems> edge_merge_on_items(const ql::analyzer::Merge& merge, std::string_view var,
                                                    const BoundRowPrefix& prefix);

// Puts `items` into `batch` with their key ids.
void add_edge_merge_on_items(EdgeMergeBatch& batch, EdgeMergeOnItems items, const NameIdMap& key_ids);

// The callback that decides the plan (asking whether the type is in use and
// running the single-key probe) and runs its batch.
RuntimeCallback edge_merge_callback(EdgeMergeBatch batch);

Result<std::optional<StatementPlan>, std::string> bound_rows_write_plan(Database& db,
                                                                         std::span<const ql::analyzer::Clause> clauses,
                                                                         const BoundRowPrefix& prefix);

}  // namespace nuxo::core
