#!/usr/bin/env bash
# Builds a fuzzer with clang (libFuzzer, ASan, UBSan) in build-fuzz and runs
# it over its corpus for the given number of seconds (default 60). The target
# is "decode" (default) or "history_load" (stored history files).
# New interesting inputs go to build-fuzz/corpus (build-fuzz/history_corpus);
# crashes to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
target=${2:-decode}
# Stored history files may be longer than libFuzzer's default of 4 KB (or
# the largest seed); the target also makes each input gigabytes long with a
# hole, for the size checks.
extra=()
case "$target" in
  decode) corpus=corpus ;;
  history_load) corpus=history_corpus extra=(-max_len=1048576) ;;
  *) echo "usage: fuzz/run.sh [SECONDS] [decode|history_load]" >&2; exit 2 ;;
esac
scripts/ensure-packages.sh cmake make clang libclang-rt-14-dev g++ libcli11-dev nlohmann-json3-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQOR_BUILD_FUZZ=ON -DQOR_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$(nproc)" --target "qor_fuzz_$target"
mkdir -p "build-fuzz/$corpus"
"build-fuzz/fuzz/qor_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "${extra[@]}" \
  -artifact_prefix=build-fuzz/ "build-fuzz/$corpus" "fuzz/$corpus"
