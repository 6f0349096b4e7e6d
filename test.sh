#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
# With --bench it then builds a Release build in build-bench and runs the
# benchmarks.
set -euo pipefail
cd "$(dirname "$0")"
bench=0
for arg in "$@"; do
  case "$arg" in
    --bench) bench=1 ;;
    *) echo "usage: ./test.sh [--bench]" >&2; exit 2 ;;
  esac
done
scripts/ensure-packages.sh cmake make g++ libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BUILD_TESTS=ON
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j"$jobs" --timeout 300
if [ "$bench" = 1 ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_BENCH=ON -DQOR_BUILD_TESTS=OFF \
    -DQOR_SANITIZE=OFF
  cmake --build build-bench -j"$jobs" --target qor_decode_bench qor_burst_bench
  build-bench/bench/qor_decode_bench
  build-bench/bench/qor_burst_bench
fi
