#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time: ./scripts/fuzz.sh [seconds per target, default 60]
# [target: decoders or frontend, default both] [libFuzzer args]. Each
# target's corpus is kept in build-fuzz/corpus/<target> between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-60}
targets=${2:-decoders frontend}
shift 2 || shift $#

"$root/scripts/setup.sh" libclang-rt-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUXO_SANITIZE=ON -DNUXO_BUILD_FUZZ=ON -DNUXO_BUILD_TESTS=OFF -DNUXO_BUILD_EXAMPLES=OFF >/dev/null
for target in $targets; do
  cmake --build "$build" -j 3 --target "nuxo_fuzz_$target"
done
for target in $targets; do
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/nuxo_fuzz_$target" "$build/corpus/$target" "$root/fuzz/seeds/$target" \
    -max_total_time="$seconds" -max_len=65536 -malloc_limit_mb=256 -timeout=30 -print_final_stats=1 "$@"
done
