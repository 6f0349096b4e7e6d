#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example host against a TWS
# or Gateway: ./run.sh [host] [port] (default 127.0.0.1 7497).
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh cmake make g++
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec build/examples/hello_tws "${1:-127.0.0.1}" "${2:-7497}"
