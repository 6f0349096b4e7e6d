#!/usr/bin/env bash
# ./test.sh --windows: cross-builds the library, qorctl, the examples and the
# library's unit and end-to-end tests for 64-bit Windows with MinGW-w64, and
# runs them under Wine against a qorsim built for this machine, on 127.0.0.1.
# Everything lives below build-windows/:
#   native/   qorsim for this machine (unoptimised)
#   deps/     GoogleTest built from Debian's sources with the same toolchain,
#             and the header-only CLI11 and nlohmann/json seen from it
#   win/      the Windows build
#   wine/     the Wine prefix the tests run in
# Packages are ensured by ./test.sh before this runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build-windows
toolchain=$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake
jobs=$(nproc)
# The compiler cache as ./test.sh sets it up (relative paths, depend mode).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1

# qorsim for this machine: the Windows programs talk to it over loopback.
# Unoptimised: built in half the time, and still faster than the sanitizer
# build's qorsim that the Linux tests run against.
cmake -S . -B "$root/native" -DCMAKE_BUILD_TYPE= -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_EXAMPLES=OFF \
  -DQOR_BUILD_DEMO=OFF -DQOR_INSTALL=OFF -DQOR_CCACHE=ON >/dev/null
cmake --build "$root/native" -j"$jobs" --target qorsim

# GoogleTest for Windows, once per version of Debian's sources.
deps=$root/deps
gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
if [ "$(cat "$deps/.googletest" 2>/dev/null)" != "$gtest_version" ]; then
  rm -rf "$deps" "$root/googletest"
  cmake -S /usr/src/googletest -B "$root/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$root/googletest" -j"$jobs"
  cmake --install "$root/googletest" >/dev/null
  echo "$gtest_version" >"$deps/.googletest"
fi
# The header-only libraries, under a prefix of their own: their package files
# name /usr/include, whose C library headers must not reach MinGW's compiler.
mkdir -p "$deps/include" "$deps/share/cmake"
ln -sfn /usr/include/CLI "$deps/include/CLI"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
for package in CLI11 nlohmann_json; do
  rm -rf "$deps/share/cmake/$package"
  cp -r "/usr/share/cmake/$package" "$deps/share/cmake/$package"
done

# No build type: unoptimised with assertions, and without debug information,
# which would make each statically linked program four times as large to
# link and for Wine to load at every start.
cmake -S . -B "$root/win" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE= \
  -DQOR_BUILD_TESTS=ON -DQOR_WERROR=ON -DQOR_CCACHE=ON -DQOR_BUILD_DEMO=OFF \
  -DQOR_QORSIM="$root/native/qorsim" -DGTest_DIR="$deps/lib/cmake/GTest" \
  -DCLI11_DIR="$deps/share/cmake/CLI11" -Dnlohmann_json_DIR="$deps/share/cmake/nlohmann_json" >/dev/null
cmake --build "$root/win" -j"$jobs"

# Wine: a prefix of this build's own, its server kept for the whole run so
# that each test program starts in milliseconds, not seconds.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINEPREFIX=$root/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
# The server needs the prefix's folder; the first program run fills it in.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true

win=$root/win
status=0
run() {
  echo "=== windows: $*"
  "$wine" "$@" || status=1
}
run "$win/tests/qor_windows_headers.exe"
run "$win/fuzz/fuzz_regression.exe" "$PWD/fuzz/corpus"
run "$win/fuzz/fuzz_history_regression.exe" "$PWD/fuzz/history_corpus"
run "$win/tests/qor_unit_tests.exe" --gtest_brief=1
# The end-to-end tests mostly wait for qorsim, qorctl and Wine's process
# start-up: three thirds side by side.
runs=()
for shard in 0 1 2; do
  GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=$shard "$wine" "$win/tests/qor_e2e_tests.exe" --gtest_brief=1 &
  runs+=($!)
done
for pid in "${runs[@]}"; do wait "$pid" || status=1; done
exit $status
