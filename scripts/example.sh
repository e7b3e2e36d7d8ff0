#!/usr/bin/env bash
# Builds the library and runs the example program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-example"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUXO_SANITIZE=OFF -DNUXO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target nuxo_example
"$build/examples/nuxo_example"
