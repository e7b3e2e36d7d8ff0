#pragma once
// What the node and relationship MERGE writes share: the pick table that
// binds each participating binds row to its found or created entity, the
// subsets of the binds rows that ON CREATE and ON MATCH items see, the
// property assignments of those items, and the rebuilt binds table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/create_from_binds.h"
#include "core/engine/ir/merge_write.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// The endpoint rows of relationship e and their label-group members, joined
// as src, dst, src_lgm and dst_lgm.
inline constexpr std::string_view kMergeEdgeEndJoins =
    "JOIN node AS src ON src.id = e.from_node\nJOIN node AS dst ON dst.id = e.to_node\n"
    "LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = src.label_group_id\n"
    "LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id\n";

// The pick table ("__src_rn", "__ord", <id_column>, created), unquoted; the
// binds column (unquoted) that takes the picked id, when there is one.
struct MergePick {
  std::string table;
  std::string id_column;
  std::optional<std::string> bound_column;
};

// The storage classification of the value `v` for the statistics.
std::string merge_value_tag_sql(std::string_view v);

// The statistics delta of the property rows `select` (owner_id, key_id,
// value) of nodes, or of relationships with `edge`; `sign` "" or "-".
// NULL values count nothing.
std::string merge_property_delta_sql(bool edge, const std::string& select, std::string_view sign);

// ON CREATE (`cond` "p.created = 1") or ON MATCH ("p.created = 0") items
// applied in order to the subset of rows the condition picks, named
// `prefix` and the counter. Nothing for no item.
[[nodiscard]] Status<QueryError> merge_assignments(const Stage4Context& ctx, std::uint64_t& counter,
                                                   const WriteBinds& binds, const MergePick& pick,
                                                   std::string_view prefix, std::string_view cond,
                                                   const std::vector<MergeSetItem>& items, std::vector<Op>& ops);

// The binds table rebuilt with one row per pick row; `pass_through` is the
// condition over binds row b of the rows that keep their place unchanged.
std::string merge_rebind_sql(std::uint64_t& counter, const WriteBinds& binds, const MergePick& pick,
                             std::string_view prefix, std::string_view pass_through);

}  // namespace nuxo::core
