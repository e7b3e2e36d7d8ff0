// Workloads for the stored list and vector forms:
//   int_list_decode/N     decode an integer list of N elements with one null
//   int_list_encode/N     encode the same list
//   generic_list_decode/N decode a generic (JSON) list of N mixed scalars
//   f32_vector_decode/N   decode an F32 vector of N coordinates
// Each run checks the decoded size so a fast wrong answer fails.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "types/list.h"
#include "types/vector.h"

namespace nuxo::types {
namespace {

ListValue int_list(std::int64_t n) {
  ListValue::Int64s items;
  for (std::int64_t i = 0; i < n; ++i) items.emplace_back(i * 7919);
  items[0] = std::nullopt;
  return items;
}

ListValue generic_list(std::int64_t n) {
  ListValue::Generic items;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i % 3 == 0) items.emplace_back(i);
    else if (i % 3 == 1) items.emplace_back(static_cast<double>(i) + 0.25);
    else items.emplace_back(fmt::format("s{}", i));
  }
  return items;
}

void int_list_decode(benchmark::State& state) {
  const ByteString bytes = *encode_list_payload(int_list(state.range(0)));
  for (auto _ : state) {
    auto r = decode_list_payload(bytes);
    if (!r || r->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(int_list_decode)->Arg(16)->Arg(1024);

void int_list_encode(benchmark::State& state) {
  const ListValue list = int_list(state.range(0));
  for (auto _ : state) {
    auto r = encode_list_payload(list);
    if (!r || r->size() != 9 + (state.range(0) + 7) / 8 + 8 * static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("wrong result");
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(int_list_encode)->Arg(16)->Arg(1024);

void generic_list_decode(benchmark::State& state) {
  const ByteString bytes = *encode_list_payload(generic_list(state.range(0)));
  for (auto _ : state) {
    auto r = decode_list_payload(bytes);
    if (!r || r->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(generic_list_decode)->Arg(16)->Arg(1024);

void f32_vector_decode(benchmark::State& state) {
  std::vector<float> coords(static_cast<std::size_t>(state.range(0)), 0.5f);
  const ByteString bytes = *encode_vector_payload({VectorCoordType::F32, std::move(coords)});
  for (auto _ : state) {
    auto r = decode_vector_payload(bytes);
    if (!r || vector_len(*r) != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(f32_vector_decode)->Arg(384)->Arg(1536);

}  // namespace
}  // namespace nuxo::types
