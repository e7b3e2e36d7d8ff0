#!/usr/bin/env bash
# Builds the library (a one-off build: unity batches, see cmake/unity.cmake)
# and runs the example program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-example"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUXO_SANITIZE=OFF -DNUXO_BUILD_TESTS=OFF \
  -DNUXO_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target nuxo_example
"$build/examples/nuxo_example"
