#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulator qorsim on loopback
# and shows a qorctl session against it. ./run.sh
# It only ever talks to its own qorsim, on a port the system picks: the
# workstation's usual port 7497 may belong to a real one.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh cmake make g++ libcli11-dev nlohmann-json3-dev
if [ ! -d build ]; then
  echo "run.sh: the first run compiles the library and tools; this takes a few minutes."
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"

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
