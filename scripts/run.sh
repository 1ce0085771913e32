#!/usr/bin/env bash
# Builds the program and runs what it can do so far on simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
rm -rf build/default
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "One exchange round trip over a pseudo-terminal, measured:"
build/default/bench/bench_exchange 200
