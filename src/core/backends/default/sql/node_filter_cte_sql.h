#pragma once
// The filtered candidate CTE "n{i}f" of a node whose filter a read evaluates
// up front: the ids of the node's candidates that satisfy the filter. A
// conjunction of comparisons on one property key is driven from a property
// index (an index probe, or a scan of the key's rows joined to the
// candidates); any other filter gets one SELECT per term of its normal form,
// joined by UNION. The CTE is the only place the filter is applied, so every
// form selects exactly the nodes that satisfy it: a form that cannot express
// every comparison of the term gives way to the general one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/read_segment.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Appends "n{i}f AS (...)\n"; nothing when the node has no filter or its
// filter holds a NOT. `limit` cuts the CTE's rows. A filter of one term joins
// at most `joinable` property rows and takes those it joins off it (SQLite
// merges such a CTE into the SELECT that reads it); one SELECT of a UNION
// joins at most kMaxJoinedFilterRows. The others are tested by sub-select.
[[nodiscard]] Status<QueryError> node_filter_cte_sql(const EmitterContext& ctx, std::string& out,
                                                     const SegmentNode& node, std::optional<std::int64_t> limit,
                                                     std::size_t& joinable);

enum class ProbeValueKind : std::uint8_t { Number, Text, Bool };

struct ProbeBound {
  std::string op;
  std::string sql;
  ProbeValueKind kind;
};

// One conjunction of comparisons on a single property key of the node, each
// comparison in its own slot. Constants only: anything else is written by the
// general form.
struct KeyScan {
  std::string key;
  std::optional<PrimV> eq;
  std::optional<PrimV> in;
  std::optional<ProbeBound> lower;
  std::optional<ProbeBound> upper;
};

enum class ProbeForm : std::uint8_t { TextEquality, TextRange, Number };

// A node filter that one index probe answers whole: its single term and the
// probe's form. "n{i}f" then carries the value of `scan.key` beside each node
// id, as column "value": the probe reads the property row anyway, so the read
// need not join it again.
struct NodeProbe {
  KeyScan scan;
  ProbeForm form;
};

// The probe of the node's filter from `dnf`, its normal form (the filter
// holds no NOT); none when no probe answers it.
std::optional<NodeProbe> node_filter_probe(const SegmentNode& node, const Dnf& dnf);

// The probe on the property row `alias` (a quoted name): the FROM item
// "node_property AS {alias} INDEXED BY ..." and the tests that row passes.
struct NodeProbeSql {
  std::string table;
  std::string tests;
};
NodeProbeSql node_filter_probe_sql(const EmitterContext& ctx, const NodeProbe& probe, std::string_view alias);

}  // namespace nuxo::core
