#!/usr/bin/env bash
# Checks that the tracked C++ files are formatted as .clang-format says and
# names every file that is not. Fix one with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh clang-format
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  # An unpacked source archive: the same files, without the build trees.
  mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
    sed 's|^\./||' | sort)
fi
differ=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue  # deleted in the work tree, not yet in git
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -ne 0 ]; then
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "check-format: see a file's differences with: clang-format FILE | diff FILE -" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
