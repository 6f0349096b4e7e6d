#!/usr/bin/env bash
# Makes sure the Debian packages named as arguments are installed: names the
# missing ones, then installs them with apt-get (as root, or through sudo).
# QOR_NO_INSTALL=1 only checks: it names what is missing and fails if
# anything is, so a machine that must not be changed is left alone.
set -euo pipefail
[ $# -eq 0 ] && exit 0
no_install="${QOR_NO_INSTALL:-0}"

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  if [ "$no_install" = 1 ]; then
    # Nothing to check against: CMake reports whatever is really missing.
    echo "ensure-packages: no dpkg-query/apt-get here, not checking; needed (Debian names): $*" >&2
    exit 0
  fi
  cat >&2 <<EOF
ensure-packages: this system has no dpkg-query/apt-get, so packages can be
neither checked nor installed here. Needed (Debian package names):
  $*
Install their equivalents with your system's package manager, then run again
with QOR_NO_INSTALL=1 set (for example: QOR_NO_INSTALL=1 ./test.sh) to skip
this step.
EOF
  exit 1
fi

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$no_install" = 1 ]; then
  echo "ensure-packages: missing (QOR_NO_INSTALL=1, not installing): ${missing[*]}" >&2
  echo "ensure-packages: install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "ensure-packages: missing: ${missing[*]}; not root and no sudo to install them." >&2
    echo "ensure-packages: install them as root, or set QOR_NO_INSTALL=1 to only check." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "ensure-packages: installing with apt-get: ${missing[*]} (QOR_NO_INSTALL=1 only checks)" >&2
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
