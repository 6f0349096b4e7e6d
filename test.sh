#!/usr/bin/env bash
# Installs what is missing (scripts/ensure-packages.sh; QOR_NO_INSTALL=1 only
# checks), builds and runs the tests. Modes:
#   ./test.sh            ASan+UBSan, warnings as errors (build-test), every
#                        test, then the format check (last, so a formatting
#                        difference never hides a test result)
#   ./test.sh --tsan     ThreadSanitizer (build-tsan), the threaded tests
#                        repeated
#   ./test.sh --release  what a user builds: plain Release, default options
#                        (build-release), the embedding checks, every test
#   ./test.sh --windows  cross-builds the library, qorctl, the examples and
#                        the library's tests for Windows (MinGW-w64) and runs
#                        them under Wine against qorsim (build-windows;
#                        scripts/test-windows.sh)
#   --bench              afterwards a Release build in build-bench runs the
#                        benchmarks
#   --install-only       only install what the mode needs (.ci/run, before
#                        it runs two modes side by side)
#   --clang              clang++ instead of g++, in the build folder named
#                        with -clang (./test.sh --release --clang: every
#                        target and test of the Release build in
#                        build-release-clang)
set -euo pipefail
cd "$(dirname "$0")"
mode=test
bench=0
clang=0
install_only=0
for arg in "$@"; do
  case "$arg" in
    --tsan) mode=tsan ;;
    --release) mode=release ;;
    --windows) mode=windows ;;
    --bench) bench=1 ;;
    --clang) clang=1 ;;
    --install-only) install_only=1 ;;
    *) echo "usage: ./test.sh [--tsan | --release | --windows] [--bench] [--clang] [--install-only]" >&2; exit 2 ;;
  esac
done
# Qt for the demo and its offscreen tests; the fonts so its windows render text.
packages=(cmake make g++ ccache libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins fonts-dejavu-core)
if [ "$mode" = windows ]; then
  # No Qt: the demo is not cross-built. GoogleTest from its sources.
  scripts/ensure-packages.sh cmake make g++ ccache libcli11-dev nlohmann-json3-dev googletest \
    g++-mingw-w64-x86-64-posix mingw-w64 wine64
  [ "$install_only" = 1 ] && exit 0
  exec scripts/test-windows.sh
fi
compiler=()
suffix=""
if [ "$clang" = 1 ]; then
  # The sanitizer runtimes of clang come in their own package.
  packages+=(clang libclang-rt-14-dev)
  compiler=(-DCMAKE_CXX_COMPILER=clang++)
  suffix=-clang
fi
scripts/ensure-packages.sh "${packages[@]}"
[ "$install_only" = 1 ] && exit 0
jobs=$(nproc)
# Most tests wait (for qorsim, its restarts, timers) more than they compute:
# twice as many at once as there are cores keeps the cores busy.
test_jobs=$((2 * jobs))
# Checkouts of this tree in other folders (worktrees, CI's fresh clone) share
# the compiler cache: paths below the tree are hashed relative to it. Its
# depend mode takes the included files from the compiler's own dependency
# list instead of running the preprocessor first: a compile the cache does
# not know (every compile of a fresh machine) costs 3% more, not 20%.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1

case "$mode" in
  test)
    # Line tables only (-g1): every sanitizer report still names file and
    # line; each file compiles about 7% quicker and the programs link faster.
    cmake -S . -B "build-test$suffix" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DQOR_SANITIZE=ON -DQOR_TSAN=OFF -DQOR_BUILD_TESTS=ON -DQOR_WERROR=ON -DQOR_REQUIRE_DEMO=ON -DQOR_CCACHE=ON
    cmake --build "build-test$suffix" -j"$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir "build-test$suffix" --output-on-failure -j"$test_jobs" --timeout 300
    ;;
  tsan)
    # Debug for the assertions; QOR_TSAN itself compiles at -O1.
    cmake -S . -B "build-tsan$suffix" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DQOR_TSAN=ON -DQOR_SANITIZE=OFF \
      -DQOR_BUILD_TESTS=ON -DQOR_WERROR=ON -DQOR_CCACHE=ON -DQOR_BUILD_DEMO=OFF
    # Only what runs below: the two test programs and the tools they start.
    cmake --build "build-tsan$suffix" -j"$jobs" --target qor_unit_tests qor_e2e_tests
    # A race or a lock-order inversion fails the run instead of scrolling by.
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    "build-tsan$suffix/tests/qor_unit_tests" --gtest_filter='Threading*:Loopback*:Session*:Supervisor*:Awaitable*:Listeners*:HeldRequests*' --gtest_repeat=3 \
      --gtest_brief=1
    # The end-to-end tests mostly wait for qorsim: their runs go side by
    # side, the whole suite in two halves (gtest shards). The third run
    # repeats those whose point is threads (supervisor, awaitable answers);
    # the rate tests of the pacer only wait longer there.
    e2e="build-tsan$suffix/tests/qor_e2e_tests"
    runs=()
    for shard in 0 1; do
      GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard "$e2e" --gtest_brief=1 &
      runs+=($!)
    done
    "$e2e" --gtest_brief=1 --gtest_filter='EndToEndSupervisor*:EndToEndAwaitable*:EndToEndExamples*' &
    runs+=($!)
    status=0
    for run in "${runs[@]}"; do wait "$run" || status=1; done
    [ "$status" = 0 ]
    ;;
  release)
    # No options beyond the build type: the configuration a user starts from.
    cmake -S . -B "build-release$suffix" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Release
    cmake --build "build-release$suffix" -j"$jobs"
    scripts/check-embed.sh "build-release$suffix"
    ctest --test-dir "build-release$suffix" --output-on-failure -j"$test_jobs" --timeout 300
    ;;
esac

if [ "$bench" = 1 ]; then
  cmake -S . -B "build-bench$suffix" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_BENCH=ON -DQOR_BUILD_TESTS=OFF \
    -DQOR_SANITIZE=OFF -DQOR_TSAN=OFF
  cmake --build "build-bench$suffix" -j"$jobs" --target qor_decode_bench qor_burst_bench qor_latency_bench \
    qor_orderbook_bench qor_account_bench qor_history_bench qor_pacing_bench \
    qor_stored_history_window_bench qor_demo_load_bench
  "build-bench$suffix"/bench/qor_decode_bench
  "build-bench$suffix"/bench/qor_burst_bench
  "build-bench$suffix"/bench/qor_latency_bench
  "build-bench$suffix"/bench/qor_orderbook_bench
  "build-bench$suffix"/bench/qor_account_bench
  "build-bench$suffix"/bench/qor_history_bench
  "build-bench$suffix"/bench/qor_pacing_bench
  "build-bench$suffix"/bench/qor_stored_history_window_bench
  "build-bench$suffix"/bench/qor_demo_load_bench
fi

if [ "$mode" = test ]; then
  scripts/check-format.sh
fi
