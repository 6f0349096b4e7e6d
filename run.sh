#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulator qorsim on loopback
# and shows a qorctl session against it. ./run.sh [port] (default 7497).
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh cmake make g++ libcli11-dev nlohmann-json3-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"

port="${1:-7497}"
build/qorsim --port "$port" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

echo "--- qorctl time"
build/qorctl --port "$port" time
echo "--- qorctl managed-accounts"
build/qorctl --port "$port" --client-id 1 managed-accounts
echo "--- qorctl quotes --symbol AAPL --snapshot"
build/qorctl --port "$port" --client-id 3 quotes --symbol AAPL --snapshot
echo "--- qorctl order: buy 100 AAPL at market"
build/qorctl --port "$port" --client-id 4 --until CommissionFeesReport order --symbol AAPL --action BUY --quantity 100
echo "--- qorctl listen (3 seconds)"
build/qorctl --port "$port" --client-id 2 --seconds 3 listen
