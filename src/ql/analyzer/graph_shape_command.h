#pragma once
// SHOW CURRENT GRAPH SHAPE with its optional YIELD, WHERE and RETURN parts.
// The rows are produced when the statement runs.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/clause.h"
#include "ql/diagnostics/source_location.h"

namespace nuxo::ql::analyzer {

// One YIELD item, as written: the column is not checked against the table.
struct ShowYieldItem {
  std::string column;
  std::optional<std::string> alias;
  TokenRange span;
  friend bool operator==(const ShowYieldItem&, const ShowYieldItem&) = default;
};

struct YieldAll {  // YIELD *
  friend bool operator==(const YieldAll&, const YieldAll&) = default;
};
using ShowYield = std::variant<YieldAll, std::vector<ShowYieldItem>>;

struct ShowGraphShape {
  std::optional<ShowYield> yield;  // absent without YIELD
  std::optional<ExprE> where_;
  std::optional<Return> return_;
  friend bool operator==(const ShowGraphShape&, const ShowGraphShape&) = default;
};

}  // namespace nuxo::ql::analyzer
