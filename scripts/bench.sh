#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs them; extra arguments go to
# the benchmark program (for example --benchmark_filter=dictcache).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUXO_BUILD_BENCH=ON -DNUXO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target nuxo_bench
"$build/bench/nuxo_bench" "$@"
