#pragma once
// Pattern predicates as SQL over the storage tables: the Exists form is a
// correlated EXISTS subquery true when the pattern has a match, the Count
// form a scalar subquery counting the matches. Elements that stand for
// variables of the enclosing query reach them through a correlation
// resolver; names become ids through a dictionary-id resolver, which the
// pattern's own WHERE uses as well.

#include <functional>
#include <optional>
#include <string>

#include "core/backends/default/sql/existential_where_sql.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/pattern.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

enum class PatternSqlForm : std::uint8_t { Exists, Count };

// The SQL of an outer variable's id, or none when the caller has none.
template <class V>
using CorrelationResolver = std::function<std::optional<std::string>(const IRPatternCorrelation<V>&)>;

// The SQL of the id of the node or relationship that an element's name
// holds as a value of the expression around the pattern (a list
// comprehension's element), or none when the name holds no such value there.
// Such a name stands for that value even where a variable of the query has
// the same name.
using BoundValueResolver = std::function<std::optional<std::string>(std::string_view name, VarKind kind)>;

// Whether the node `id` carries the label of dictionary id `label_id`.
std::string node_has_label_id_sql(std::string_view id, std::string_view label_id);

// `depth`: how many patterns enclose this one (a pattern predicate inside a
// pattern's WHERE); its rows take names the enclosing ones do not use.
template <class V>
[[nodiscard]] Result<std::string, QueryError> pattern_predicate_sql(const IRExistsPattern<V>& pattern,
                                                                   PatternSqlForm form,
                                                                   const CorrelationResolver<V>& correlate,
                                                                   const DictIdResolver& ids,
                                                                   const BoundValueResolver& values = {},
                                                                   std::size_t depth = 0);

}  // namespace nuxo::core
