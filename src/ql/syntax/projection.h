#pragma once
// The projection body that follows WITH and RETURN (and RETURN after SHOW).

#include <cstdint>
#include <optional>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/name.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

// expression [AS alias]; the alias's span is that of its name.
struct ProjectionItem {
  Box<Expression> expression;
  std::optional<Name> alias;
  friend bool operator==(const ProjectionItem&, const ProjectionItem&) = default;
};

// "*" may stand only first: *, or *, items, or items.
struct ProjectionItems {
  bool star = false;
  std::vector<ProjectionItem> items;  // empty only for "*" alone
  friend bool operator==(const ProjectionItems&, const ProjectionItems&) = default;
};

// Do not renumber.
enum class SortDirection : std::uint8_t {
  Ascending = 0,   // ASC, ASCENDING
  Descending = 1,  // DESC, DESCENDING
  NotGiven = 2,
};

struct SortItem {
  Expression expression;
  SortDirection direction = SortDirection::NotGiven;
  friend bool operator==(const SortItem&, const SortItem&) = default;
};

// [DISTINCT] items [ORDER BY sort items] [SKIP e] [LIMIT e]
struct ProjectionBody {
  bool distinct = false;
  ProjectionItems items;
  std::vector<SortItem> order;  // empty when there is no ORDER BY
  std::optional<Box<Expression>> skip;
  std::optional<Box<Expression>> limit;
  TokenRange span;  // DISTINCT or the first item through the last part
  friend bool operator==(const ProjectionBody&, const ProjectionBody&) = default;
};

}  // namespace nuxo::ql::syntax
