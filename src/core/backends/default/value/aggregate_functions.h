#pragma once
// Cypher's sum(), avg(), min(), max(), collect(), percentileDisc() and percentileCont() as
// SQLite aggregates: Cypher order and null rules over values of any kind.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// Codes bound at registration.
enum class Extreme : int { Minimum = 0, Maximum = 1 };
enum class PercentileKind : int { Discrete = 0, Continuous = 1 };

// (value): the value of least (greatest) Cypher sort key, as it came in; the
// first one fed wins ties.
extern const AggregateBody kExtremeAggregate;
// (value): the sum of the non-NULL values (sum_step); the integer 0 when
// there is none.
extern const AggregateBody kSumAggregate;
// (value): the mean of the non-NULL numbers as a REAL, summed as SQLite's
// AVG sums; NULL when there is none. Any other value fails.
extern const AggregateBody kAvgAggregate;
// (value): the run-time JSON list of the non-NULL values in feeding order.
extern const AggregateBody kCollectAggregate;
// (value): the same list with each value once: of values that are equal in
// Cypher (1 and 1.0, [1] and [1.0]) the first one fed stays.
extern const AggregateBody kCollectDistinctAggregate;
// (value, percentile): REAL, or NULL without a percentile or a value.
extern const AggregateBody kPercentileAggregate;

}  // namespace nuxo::core
