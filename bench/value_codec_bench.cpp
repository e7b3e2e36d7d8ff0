// Storage codec and order-key throughput, per value kind.
//
// Workloads (each over one value, repeated):
//   encode/<kind>     encode_property_value to the stored column value
//   decode/<kind>     decode_property_value of that stored value
//   order_key/<kind>  cypher_order_key of that stored value
// Kinds: integer, float, short string, typed integer list of 100 elements,
// zoned datetime with a named zone. Each workload first checks that the value
// round-trips, so a fast wrong answer fails.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "types/codec/property_codec.h"
#include "types/cypher_order/cypher_order_key.h"
#include "types/temporal/temporal_text_read.h"

namespace {

using nuxo::types::PropertyValue;

PropertyValue make_value(int kind) {
  using namespace nuxo::types;
  switch (kind) {
    case 0: return PropertyValue(std::int64_t{1234567890123});
    case 1: return PropertyValue(3.14159);
    case 2: return PropertyValue(std::string("short string"));
    case 3: {
      ListValue::Int64s items;
      for (std::int64_t i = 0; i < 100; ++i) items.emplace_back(i * 7919);
      return PropertyValue(ListValue(std::move(items)));
    }
    default: {
      auto v = parse_zoned_datetime("2024-03-31T02:30:00.123456789+02:00[Europe/Paris]");
      return v ? PropertyValue(*v) : PropertyValue();
    }
  }
}

const char* kKindNames[] = {"integer", "float", "short_string", "int_list_100", "zoned_datetime"};

// The stored form of the value of `kind`, checked to decode back to it.
bool stored_form(benchmark::State& state, int kind, PropertyValue& value, nuxo::types::SqlValue& stored) {
  value = make_value(kind);
  auto encoded = nuxo::types::encode_property_value(value);
  if (!encoded) {
    state.SkipWithError("value does not encode");
    return false;
  }
  stored = std::move(encoded).value();
  auto decoded = nuxo::types::decode_property_value(nuxo::types::sql_value_ref(stored));
  if (!decoded || !(*decoded == value)) {
    state.SkipWithError("value does not round-trip");
    return false;
  }
  return true;
}

void BM_Encode(benchmark::State& state) {
  PropertyValue value;
  nuxo::types::SqlValue stored;
  if (!stored_form(state, static_cast<int>(state.range(0)), value, stored)) return;
  for (auto _ : state) {
    auto r = nuxo::types::encode_property_value(value);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(kKindNames[state.range(0)]);
}

void BM_Decode(benchmark::State& state) {
  PropertyValue value;
  nuxo::types::SqlValue stored;
  if (!stored_form(state, static_cast<int>(state.range(0)), value, stored)) return;
  const auto ref = nuxo::types::sql_value_ref(stored);
  for (auto _ : state) {
    auto r = nuxo::types::decode_property_value(ref);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(kKindNames[state.range(0)]);
}

void BM_OrderKey(benchmark::State& state) {
  PropertyValue value;
  nuxo::types::SqlValue stored;
  if (!stored_form(state, static_cast<int>(state.range(0)), value, stored)) return;
  const auto ref = nuxo::types::sql_value_ref(stored);
  if (!nuxo::types::cypher_order_key(ref)) {
    state.SkipWithError("no order key");
    return;
  }
  for (auto _ : state) {
    auto r = nuxo::types::cypher_order_key(ref);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(kKindNames[state.range(0)]);
}

BENCHMARK(BM_Encode)->DenseRange(0, 4);
BENCHMARK(BM_Decode)->DenseRange(0, 4);
BENCHMARK(BM_OrderKey)->DenseRange(0, 4);

}  // namespace
