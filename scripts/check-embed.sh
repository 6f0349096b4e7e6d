#!/usr/bin/env bash
# Checks the two ways a host embeds the library, from a configured and built
# top-level build tree (./test.sh --release passes build-release):
# - install it, then find_package(QorSocketAPI) builds examples/hello_tws.cpp
#   in a separate project with no C++ standard of its own;
# - add_subdirectory() of this tree builds the library alone, with GoogleTest,
#   CLI11 and nlohmann/json made unfindable.
# Usage: scripts/check-embed.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:?usage: scripts/check-embed.sh BUILD_DIR}" && pwd)  # the hosts need absolute paths
work=$build/embed
rm -rf "$work"
mkdir -p "$work/installed" "$work/subdir"
jobs=$(nproc)
fail() { echo "check-embed: $*" >&2; exit 1; }
# The hosts use the build tree's compiler (g++ or clang++).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$compiler" ] || fail "no CMAKE_CXX_COMPILER in $build/CMakeCache.txt"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
include=$(find "$prefix" -type d -path '*/include/qorsocketapi' | head -n1)
[ -n "$include" ] || fail "no include/qorsocketapi under $prefix"
for header in client/QorSocketAPI.h model/QorVersion.h; do
  [ -f "$include/$header" ] || fail "$header was not installed"
done
[ ! -e "$include/client/session_link.h" ] || fail "the internal client/session_link.h was installed"

cp examples/hello_tws.cpp "$work/installed/"
cat >"$work/installed/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(QorInstalledHost LANGUAGES CXX)
find_package(QorSocketAPI 10 REQUIRED)
add_executable(hello_tws hello_tws.cpp)
target_link_libraries(hello_tws PRIVATE QorSocketAPI::qorsocketapi)
CMAKE
cmake -S "$work/installed" -B "$work/installed/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/installed/build" -j"$jobs" >/dev/null
[ -x "$work/installed/build/hello_tws" ] || fail "hello_tws was not built against the installed library"
echo "check-embed: find_package(QorSocketAPI) from $prefix builds hello_tws"

cat >"$work/subdir/main.cpp" <<'CPP'
#include <cstdio>

#include "client/QorSocketAPI.h"

int main() {
  qor::TQorSocket Socket;
  std::printf("QorSocketAPI %s\n", std::string(qor::QorSocketAPIVersion).c_str());
  return 0;
}
CPP
cat >"$work/subdir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(QorSubdirHost LANGUAGES CXX)
add_subdirectory("$source_dir" qorsocketapi)
add_executable(host main.cpp)
target_link_libraries(host PRIVATE QorSocketAPI::qorsocketapi)
CMAKE
cmake -S "$work/subdir" -B "$work/subdir/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON --no-warn-unused-cli >/dev/null
cmake --build "$work/subdir/build" -j"$jobs" >/dev/null
"$work/subdir/build/host" || fail "the add_subdirectory host does not run"
for target in qorsim qorctl hello_tws qor_unit_tests; do
  if cmake --build "$work/subdir/build" --target help | grep -qw "$target"; then
    fail "add_subdirectory() also defines $target"
  fi
done
echo "check-embed: add_subdirectory() builds the library alone, without GoogleTest, CLI11 or nlohmann/json"
