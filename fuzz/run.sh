#!/usr/bin/env bash
# Builds the decoding fuzzer with clang (libFuzzer, ASan, UBSan) in build-fuzz
# and runs it over the corpus for the given number of seconds (default 60).
# New interesting inputs go to build-fuzz/corpus; crashes to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/ensure-packages.sh cmake make clang libclang-rt-14-dev g++ libcli11-dev nlohmann-json3-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQOR_BUILD_FUZZ=ON -DQOR_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$(nproc)" --target qor_fuzz_decode
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/qor_fuzz_decode -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus
