/*
 * Implements the aggregates for extremes, sums, averages, collected lists and percentiles. Each is
 * a step that folds one row into an accumulator and a finish that turns the accumulator into the
 * result; typed_aggregate pairs them into the bodies defined at the end. Outside percentiles, a
 * null input is skipped and a null accumulator gives the result of an empty group. Several
 * finishes move the result out or append to it, so an accumulator can be finished only once.
 */
#include "core/backends/default/value/aggregate_functions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/value/arithmetic_functions.h"
#include "core/backends/default/value/runtime_args.h"
#include "core/errors.h"
#include "types/checked_arithmetic.h"
#include "types/codec/path_marker.h"
#include "types/codec/property_codec.h"
#include "types/codec/property_format.h"
#include "types/codec/runtime_format.h"
#include "types/codec/temporal_marker.h"
#include "types/cypher_order/cypher_order_key.h"
#include "types/percentile.h"
#include "types/temporal/temporal_arithmetic.h"

namespace nuxo::core {

namespace {

using types::SqlValue;
using types::SqlValueRef;

// Text and blob arguments are views of memory that SQLite guarantees only during the step call, so
// a value kept for later rows has to be copied.
SqlValue owned_copy(const SqlValueRef& arg) {
  struct Copy {
    SqlValue operator()(std::monostate) const { return SqlValue(); }
    SqlValue operator()(std::int64_t v) const { return SqlValue(v); }
    SqlValue operator()(double v) const { return SqlValue(v); }
    SqlValue operator()(std::string_view s) const { return SqlValue(std::string(s)); }
    SqlValue operator()(std::span<const std::uint8_t> b) const {
      return SqlValue(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
  };
  return std::visit(Copy{}, static_cast<const types::SqlValueRefVariant&>(arg));
}

// The winner so far: its sort key and the value that produced it.
struct ExtremeAcc {
  bool has_value = false;
  std::vector<std::uint8_t> key;
  SqlValue value;
};

// Compares sort keys, not values, so values of different types share one order. Both comparisons
// are strict, so among equal keys the first value seen stays. Any `extreme` other than Minimum
// means maximum.
Status<SqlFunctionError> extreme_step(ExtremeAcc& acc, SqlArgs args, int extreme) {
  if (is_null_argument(args[0])) return {};
  auto key = types::cypher_order_key(args[0]);
  if (!key) return Err(function_error(key.error().display()));
  // Bytewise, a prefix first (std::vector<uint8_t> compares as unsigned bytes).
  const bool wins = !acc.has_value ||
                    (static_cast<Extreme>(extreme) == Extreme::Minimum ? *key < acc.key : acc.key < *key);
  // The value is copied only when it wins, which spares a copy of each losing text or blob.
  if (wins) {
    acc.has_value = true;
    acc.key = std::move(*key);
    acc.value = owned_copy(args[0]);
  }
  return {};
}

// An empty group gives NULL.
FunctionResult extreme_finish(ExtremeAcc* acc, int) {
  if (acc == nullptr || !acc->has_value) return SqlValue();
  return std::move(acc->value);
}

// The total so far, NULL before the first non-null value.
struct SumAcc {
  SqlValue total;
};

// The first non-null value meets a NULL total, which sum_step has to accept as its start. On an
// error the total is left as it was.
Status<SqlFunctionError> sum_step_of(SumAcc& acc, SqlArgs args, int) {
  if (is_null_argument(args[0])) return {};
  // The argument is a reference to acc.total, so the new total is built separately and moved in
  // afterwards.
  auto next = sum_step(types::sql_value_ref(acc.total), args[0]);
  if (!next) return Err(std::move(next).error());
  acc.total = std::move(*next);
  return {};
}

// No value, or only nulls: the integer 0.
FunctionResult sum_finish(SumAcc* acc, int) {
  if (acc == nullptr || acc->total.storage_class() == types::SqlStorageClass::Null) return SqlValue(std::int64_t{0});
  return std::move(acc->total);
}

// The count and total of the numbers so far, summed as SQLite's AVG sums
// them: exactly while every value is an integer and the total fits, then as
// a compensated (Kahan-Babuska-Neumaier) float sum. Durations are summed
// exactly by their counters instead; the two kinds do not mix.
struct AvgAcc {
  // Counts non-null values only; it is the divisor of the mean.
  std::int64_t count = 0;
  bool durations = false;
  types::DurationTotal duration_total;
  // Holds the total while `approximate` is false. After the switch it is no longer updated, and
  // `sum` plus `error` carry the total.
  std::int64_t exact = 0;
  bool approximate = false;
  double sum = 0;
  double error = 0;

  // Adds r and collects in `error` what rounding lost. For 1e16, 1, -1e16, the second step leaves
  // sum at 1e16 and puts 1 into error; the third makes sum 0, so the total is 1 where a plain sum
  // gives 0. The volatile variables force each intermediate to be rounded to a double and keep the
  // compiler from simplifying the correction away.
  void add(double r) {
    volatile double s = sum;
    volatile double t = s + r;
    error += std::fabs(s) > std::fabs(r) ? (s - t) + r : (r - t) + s;
    sum = t;
  }
  // Integers beyond 2^52 are split so that each part is exact as a float.
  void add(std::int64_t i) {
    constexpr std::int64_t kExactLimit = std::int64_t{1} << 52;
    if (i <= -kExactLimit || i >= kExactLimit) {
      // For 2^53 + 1 the parts are 2^53 and 1, while a direct cast would round the 1 away. The
      // remainder has the sign of i, so the subtraction moves towards zero and cannot overflow.
      const std::int64_t big = i - i % 16384;
      add(static_cast<double>(big));
      add(static_cast<double>(i - big));
    } else {
      add(static_cast<double>(i));
    }
  }
  // Seeds the float sum with the integers so far. It must run once per accumulator, since a second
  // call would add `exact` again; callers therefore test `approximate` first.
  void go_approximate() {
    approximate = true;
    add(exact);
  }
};

constexpr std::string_view kAvgValues = "TypeError: avg() values must be numeric or durations";
constexpr std::string_view kAvgMixed = "TypeError: avg() cannot mix numbers and durations";

Status<SqlFunctionError> avg_duration_step(AvgAcc& acc, const SqlValueRef& value) {
  // Looks at the count and not only the flag: after nulls alone the count is 0, and a duration may
  // still come first.
  if (acc.count > 0 && !acc.durations) return Err(function_error(std::string(kAvgMixed)));
  auto decoded = types::decode_property_value(value);
  if (!decoded) return Err(function_error(decoded.error()));
  const auto* duration = std::get_if<types::DurationValue>(&static_cast<const types::PropertyVariant&>(*decoded));
  if (duration == nullptr) return Err(function_error(std::string(kAvgValues)));
  if (auto added = types::duration_total_add(acc.duration_total, *duration); !added) {
    return Err(function_error(added.error()));
  }
  // The flag and the count change only after the duration was decoded and added.
  acc.durations = true;
  ++acc.count;
  return {};
}

// Sorts each value into one of the two kinds. Duration blobs leave first; after that, any non-null
// value in a group of durations is a mix. The remaining cases add a number and reach the shared
// count at the end, or return early.
Status<SqlFunctionError> avg_step(AvgAcc& acc, SqlArgs args, int) {
  const SqlValueRef& value = args[0];
  if (value.storage_class() == types::SqlStorageClass::Blob) {
    const auto blob = std::get<std::span<const std::uint8_t>>(value);
    if (!blob.empty() && blob[0] == types::kDurationTag) return avg_duration_step(acc, value);
  }
  if (acc.durations && value.storage_class() != types::SqlStorageClass::Null) {
    return Err(function_error(std::string(kAvgMixed)));
  }
  switch (value.storage_class()) {
    // Returns before the count, so nulls do not lower the mean: 2, null, 4 gives 3.
    case types::SqlStorageClass::Null: return {};
    case types::SqlStorageClass::Integer: {
      const std::int64_t i = std::get<std::int64_t>(value);
      if (!acc.approximate) {
        // When the sum would overflow, `exact` keeps its old total and control falls through to
        // the float path. With exact at the largest 64-bit integer and i = 1, the old total is
        // moved over first and then 1 is added.
        if (auto total = types::checked_integer(types::IntegerOp::Add, acc.exact, i)) {
          acc.exact = *total;
          break;
        }
      }
      if (!acc.approximate) acc.go_approximate();
      acc.add(i);
      break;
    }
    case types::SqlStorageClass::Real:
      if (!acc.approximate) acc.go_approximate();
      acc.add(std::get<double>(value));
      break;
    case types::SqlStorageClass::Blob: {
      const auto blob = std::get<std::span<const std::uint8_t>>(value);
      // NaN arrives as a one-byte blob because SQLite turns a NaN double into NULL. It counts as a
      // number and makes the whole total NaN.
      if (blob.size() == 1 && blob[0] == types::kNanBlobTag) {
        if (!acc.approximate) acc.go_approximate();
        acc.add(std::numeric_limits<double>::quiet_NaN());
        break;
      }
      return Err(function_error(std::string(kAvgValues)));
    }
    case types::SqlStorageClass::Text: return Err(function_error(std::string(kAvgValues)));
  }
  ++acc.count;
  return {};
}

// No value, or only nulls: null.
FunctionResult avg_finish(AvgAcc* acc, int) {
  if (acc == nullptr || acc->count == 0) return SqlValue();
  if (acc->durations) {
    auto mean = types::duration_mean(acc->duration_total, acc->count);
    if (!mean) return Err(function_error(mean.error()));
    auto encoded = types::encode_property_value(types::PropertyValue(std::move(*mean)));
    if (!encoded) return Err(function_error(encoded.error()));
    return std::move(*encoded);
  }
  double total = static_cast<double>(acc->exact);
  // Once the sum overflows to infinity, the error can be an infinity of the opposite sign, and
  // adding the two would give NaN. For 1e308 twice, sum is infinite and error is minus infinity,
  // so sum alone is used.
  if (acc->approximate) total = std::isinf(acc->error) ? acc->sum : acc->sum + acc->error;
  // The division is done in floats even for an exact integer total: 1 and 2 give 1.5.
  return SqlValue(total / static_cast<double>(acc->count));
}

// The list's bytes as they will be returned: the tag, "[", the elements.
struct CollectAcc {
  std::vector<std::uint8_t> bytes{types::kJsonValueBlobTag, '['};
  // Decides whether a comma is due; the size of `bytes` cannot tell, since the tag and bracket are
  // there from the start.
  bool has_element = false;
};

// The JSON of a collected element. A node or relationship keeps its kind
// inside the list: its object gains the type marker that list elements carry,
// so an element read back out is the entity again, not a map; a temporal
// value or a path is its marker object.
Result<std::string, SqlFunctionError> collected_element_json(const SqlValueRef& arg) {
  // Temporal values and paths are tried first, on any blob. If neither form applies, the argument
  // takes the general JSON route below.
  if (const auto* blob = std::get_if<std::span<const std::uint8_t>>(&arg)) {
    std::string marker;
    if (types::append_temporal_marker_json(marker, *blob) || types::append_path_marker_json(marker, *blob)) {
      return marker;
    }
  }
  auto json = argument_json_text(arg);
  if (!json) return json;
  const auto* blob = std::get_if<std::span<const std::uint8_t>>(&arg);
  if (blob == nullptr || blob->empty() || json->empty() || json->front() != '{') return json;
  const std::uint8_t tag = blob->front();
  if (tag != types::kNodeJsonBlobTag && tag != types::kRelationshipJsonBlobTag) return json;
  std::string marked = "{\"";
  marked += types::kTypeMarkerKey;
  // An object that already begins with the marker is returned unchanged, so collecting an element
  // again does not mark it twice.
  if (json->starts_with(marked)) return json;
  marked += tag == types::kNodeJsonBlobTag ? "\":\"node\"" : "\":\"relationship\"";
  if (*json != "{}") marked += ',';
  // Copies the object without its opening brace, which `marked` already has. A node {"id":1}
  // becomes the marker pair, a comma and "id":1}; for {} only the closing brace follows, hence no
  // comma.
  marked.append(*json, 1);
  return marked;
}

// The element is encoded before the comma is written, so a failure leaves the list as it was.
Status<SqlFunctionError> collect_step(CollectAcc& acc, SqlArgs args, int) {
  if (is_null_argument(args[0])) return {};
  auto json = collected_element_json(args[0]);
  if (!json) return Err(std::move(json).error());
  if (acc.has_element) acc.bytes.push_back(',');
  acc.bytes.insert(acc.bytes.end(), json->begin(), json->end());
  acc.has_element = true;
  return {};
}

// An empty group gives an empty list, not NULL. The closing bracket is added only here, so until
// then the bytes are not complete JSON.
FunctionResult collect_finish(CollectAcc* acc, int) {
  if (acc == nullptr) return SqlValue(std::vector<std::uint8_t>{types::kJsonValueBlobTag, '[', ']'});
  acc->bytes.push_back(']');
  return SqlValue(std::move(acc->bytes));
}

struct CollectDistinctAcc {
  CollectAcc list;
  std::set<std::vector<std::uint8_t>> seen;  // sort keys of the elements
};

// Elements with equal sort keys count as duplicates, and the first one stays at its place in the
// list. The set keeps a key for each distinct element until the group ends.
Status<SqlFunctionError> collect_distinct_step(CollectDistinctAcc& acc, SqlArgs args, int param) {
  if (is_null_argument(args[0])) return {};
  auto key = types::cypher_order_key(args[0]);
  if (!key) return Err(function_error(key.error().display()));
  if (!acc.seen.insert(std::move(*key)).second) return {};
  return collect_step(acc.list, args, param);
}

FunctionResult collect_distinct_finish(CollectDistinctAcc* acc, int param) {
  return collect_finish(acc != nullptr ? &acc->list : nullptr, param);
}

// Passes both arguments on for every row without a null test of its own, so nulls are left to
// types::percentile_step.
Status<SqlFunctionError> percentile_step(types::PercentileState& acc, SqlArgs args, int) {
  auto status = types::percentile_step(acc, args[0], args[1]);
  if (!status) return Err(function_error(std::move(status).error()));
  return {};
}

// Any kind other than Discrete is computed as Continuous, and a group without a result gives NULL.
FunctionResult percentile_finish(types::PercentileState* acc, int kind) {
  const auto mode = static_cast<PercentileKind>(kind) == PercentileKind::Discrete
                        ? types::PercentileMode::Discrete
                        : types::PercentileMode::Continuous;
  const std::optional<double> result = types::percentile_final(acc, mode);
  if (!result) return SqlValue();
  return SqlValue(*result);
}

}  // namespace

// One body serves both minimum and maximum; the integer parameter handed to the step tells them
// apart.
constexpr AggregateBody kExtremeAggregate = typed_aggregate<ExtremeAcc, extreme_step, extreme_finish>();
constexpr AggregateBody kSumAggregate = typed_aggregate<SumAcc, sum_step_of, sum_finish>();
constexpr AggregateBody kAvgAggregate = typed_aggregate<AvgAcc, avg_step, avg_finish>();
constexpr AggregateBody kCollectAggregate = typed_aggregate<CollectAcc, collect_step, collect_finish>();
constexpr AggregateBody kCollectDistinctAggregate =
    typed_aggregate<CollectDistinctAcc, collect_distinct_step, collect_distinct_finish>();
// As with the extremes, one body serves both kinds, but here the finish reads the parameter, since
// the steps are the same.
constexpr AggregateBody kPercentileAggregate =
    typed_aggregate<types::PercentileState, percentile_step, percentile_finish>();

}  // namespace nuxo::core
