#!/usr/bin/env bash
# Builds the program and runs one whole verification on simulated devices:
# lumbra-sim stands in for the HM21 calculator and the RG40 stand on two
# pseudo-terminals, lumbra-cli drives them with a short countdown and writes
# the protocol.
#
# Usage: scripts/run.sh [model]   (model of the simulated calculator, 1..4; default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
model=${1:-3}
bash scripts/install-deps.sh
rm -rf build/default
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

work=$(mktemp -d)
sim_out="$work/sim.out"
build/default/sim/lumbra-sim --model "$model" --trace "$work/trace.txt" >"$sim_out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ "$(wc -l <"$sim_out")" -ge 2 ] && break
    sleep 0.1
done
hm21=$(awk '$1 == "HM21" {print $2}' "$sim_out")
rg40=$(awk '$1 == "RG40" {print $2}' "$sim_out")
echo "Simulated HM21 model $model on $hm21, RG40 on $rg40"

status=0
build/default/cli/lumbra-cli run --hm21 "$hm21" --rg40 "$rg40" \
    --serial 1024 --surname "Иванов" --countdown-seconds 3 \
    --report "$work/protocol.htm" </dev/null || status=$?
echo "lumbra-cli exit status: $status"
echo "Protocol (Windows-1251 HTML): $work/protocol.htm"
echo "Frames on both lines: $work/trace.txt"
exit "$status"
