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
  seeds=("$root/fuzz/seeds/$target")
  if [ "$target" = frontend ]; then
    # Deep nesting, 20 to 100 KB per script: generated, too large to keep.
    python3 "$root/fuzz/deep_seeds.py" "$build/seeds/frontend"
    seeds+=("$build/seeds/frontend")
  fi
  "$build/fuzz/nuxo_fuzz_$target" "$build/corpus/$target" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len=102400 -malloc_limit_mb=256 -timeout=30 -print_final_stats=1 "$@"
done
