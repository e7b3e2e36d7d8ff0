#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite, then compiles the library once with clang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
jobs=$(nproc)

"$root/scripts/setup.sh"
# A one-off build: the libraries compile in unity batches (cmake/unity.cmake).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUXO_SANITIZE=ON -DNUXO_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300

# The library sources must compile with clang too: its front end checks them,
# each library as one translation unit (no code generation; the build above
# already links and runs everything).
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-clang" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= -DNUXO_SYNTAX_CHECK=ON -DNUXO_BUILD_TESTS=OFF \
  -DNUXO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$root/build-clang" -j "$jobs" --target nuxo_syntax_check
