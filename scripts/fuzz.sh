#!/usr/bin/env bash
# Builds the decoder fuzz target with clang (libFuzzer, ASan, UBSan) and runs
# it for a bounded time: ./scripts/fuzz.sh [seconds, default 60] [libFuzzer args].
# The corpus is kept in build-fuzz/corpus between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-60}
shift || true

"$root/scripts/setup.sh" clang
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUXO_SANITIZE=ON -DNUXO_BUILD_FUZZ=ON -DNUXO_BUILD_TESTS=OFF -DNUXO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j 3 --target nuxo_fuzz_decoders
mkdir -p "$build/corpus"
"$build/fuzz/nuxo_fuzz_decoders" "$build/corpus" "$root/fuzz/seeds" \
  -max_total_time="$seconds" -max_len=65536 -malloc_limit_mb=256 -print_final_stats=1 "$@"
