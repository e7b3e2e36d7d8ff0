#pragma once
// The step of a recursive variable-length walk: the depth it gives the row
// it adds and the test on the depth of the row it extends. With an upper
// bound the walk stops there. Without one it stops at the hop limit, but the
// step that would take it one hop past the limit (a relationship the walk
// has not used yet continues it) fails the statement instead of adding a
// row, so no walk is cut short without a word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxo::core {

struct WalkStepSql {
  std::string depth;   // the added row's depth
  std::string extend;  // the condition on the extended row's depth
};

// `depth` is the extended row's depth column; `max` the upper bound, at most
// the hop limit.
WalkStepSql walk_step_sql(std::string_view depth, std::optional<std::int64_t> max);

}  // namespace nuxo::core
