#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulator qorsim on loopback,
# shows a qorctl session against it and then opens the desktop demo qordemo
# connected to it.
#   ./run.sh          the qorctl session, then the demo
#   ./run.sh --demo   the demo only
#   ./run.sh --cli    the qorctl session only
# Without a display the demo runs offscreen and writes its windows as PNG
# files to out/screenshots instead.
# It only ever talks to its own qorsim, on a port the system picks: the
# workstation's usual port 7497 may belong to a real one.
set -euo pipefail
cd "$(dirname "$0")"
cli=1
demo=1
for arg in "$@"; do
  case "$arg" in
    --demo) cli=0 ;;
    --cli) demo=0 ;;
    *) echo "usage: ./run.sh [--demo | --cli]" >&2; exit 2 ;;
  esac
done
packages=(cmake make g++ libcli11-dev nlohmann-json3-dev)
# Only what runs below is built: qorsim, then qorctl and/or the demo.
targets=(qorsim)
demo_flags=(-DQOR_BUILD_DEMO=OFF -DQOR_REQUIRE_DEMO=OFF)
if [ "$cli" = 1 ]; then
  targets+=(qorctl)
fi
if [ "$demo" = 1 ]; then
  packages+=(qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins fonts-dejavu-core)
  targets+=(qordemo)
  demo_flags=(-DQOR_BUILD_DEMO=ON -DQOR_REQUIRE_DEMO=ON)
fi
scripts/ensure-packages.sh "${packages[@]}"
if [ ! -d build ]; then
  echo "run.sh: the first run compiles the library and the programs it starts; this takes a few minutes."
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF "${demo_flags[@]}"
cmake --build build -j"$(nproc)" --target "${targets[@]}"

log=$(mktemp "${TMPDIR:-/tmp}/qorsim.XXXXXX")
build/qorsim --port 0 2>"$log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; rm -f "$log"' EXIT

# qorsim names its port in its first log line: "listening on 127.0.0.1:PORT, ...".
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on .*:\([0-9][0-9]*\), server version.*/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: qorsim did not start; its log says:" >&2
  cat "$log" >&2
  exit 1
fi
echo "--- qorsim listens on 127.0.0.1:$port"

if [ "$cli" = 1 ]; then
  ctl() {
    echo "--- qorctl $*"
    build/qorctl --port "$port" "$@"
  }
  ctl time
  ctl --client-id 1 managed-accounts
  ctl --client-id 3 quotes --symbol AAPL --snapshot
  ctl --client-id 4 --until CommissionFeesReport order --symbol AAPL --action BUY --quantity 100
  ctl --client-id 4 executions
  ctl --client-id 4 account
  ctl --client-id 5 contract --symbol IBM
  ctl --client-id 5 history --symbol IBM --duration 1 --units D --bar-size "1 hour"
  ctl --client-id 2 --seconds 3 listen
fi

if [ "$demo" = 1 ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "--- qordemo, connected to qorsim; close its window to end"
    build/demo/qordemo --host 127.0.0.1 --port "$port" --connect
  else
    echo "--- no display (DISPLAY and WAYLAND_DISPLAY are unset): the demo needs a desktop"
    echo "    session; run ./run.sh --demo there, or here under a virtual display with"
    echo "    xvfb-run ./run.sh --demo (Debian package xvfb). Its windows, rendered offscreen:"
    QT_QPA_PLATFORM=offscreen build/demo/qordemo --screenshot out/screenshots --port "$port"
  fi
fi
