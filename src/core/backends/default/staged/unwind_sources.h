#pragma once
// The SQL of a staged block's UNWIND items. Each item is reached in the FROM
// clause as "u_<alias>" (quoted) and carries, beside its element, the
// element's position in the list, by which the block's rows are numbered:
//  - a literal list (every element a constant) is a row source with the
//    columns value and ord: an arithmetic progression of integers as a
//    recursive CTE, any other list as one row per element;
//  - a range() whose bounds the incoming row alone decides is walked by a
//    recursive CTE per incoming row (base_binds.h); its bounds come from
//    unwind_range_bound_sql;
//  - any other list is computed per row and expanded with json_each, whose
//    key is the position.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/engine/ir/expr.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// "u_<alias>", quoted.
std::string unwind_source_alias(std::string_view alias);

// The row source of a constant list, or none when some element is not a
// constant. A float that is not finite inside a nested list or map fails. A
// long list's bytes go to `blobs`, bound with the source's statement.
[[nodiscard]] Result<std::optional<std::string>, QueryError> unwind_literal_list_sql(const IRExprIdT& list,
                                                                                   std::vector<BoundBlob>& blobs);

// One constant element as a value: nested lists and maps as run-time JSON.
[[nodiscard]] Result<std::string, QueryError> literal_value_sql(const IRExprIdT& element);
// The JSON text of a constant list or map.
[[nodiscard]] Result<std::string, QueryError> literal_json_text(const IRExprIdT& element);

// One bound of a range() over the row that `names` describes.
[[nodiscard]] Result<std::string, QueryError> unwind_range_bound_sql(const IRExprIdT& bound,
                                                                    const BindsRowNames& names);

// A computed UNWIND item.
struct DynamicUnwind {
  const IRExprIdT* list;
  std::string alias;
};

struct DynamicUnwindSql {
  std::string joins;       // one "CROSS JOIN json_each(...) u_<alias>\n" per item
  BindsValueMap bound;     // alias and "<alias>__value" -> the element
};

// The joins that expand each row once per element of every item, in order;
// later items read the earlier ones' elements. `row` holds what the row
// holds before the items (its values map is not read).
[[nodiscard]] Result<DynamicUnwindSql, QueryError> unwind_sources_sql(const std::vector<DynamicUnwind>& items,
                                                                      const BindsValueMap& values,
                                                                      const MatchFilterScope& row);

// A JSON array text for json_each: the list itself, an empty array for NULL,
// and a one-element array holding any other value (UNWIND of a value that is
// not a list gives one row).
std::string list_json_array_sql(std::string_view value);

}  // namespace nuxo::core
