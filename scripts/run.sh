#!/usr/bin/env bash
# Builds the program and runs it on simulated devices: lumbra-sim stands in
# for the HM21 calculator and the RG40 stand on two pseudo-terminals.
#  - With a display: the desktop program lumbra, with COM 1 and COM 2 mapped
#    to the simulator's two lines in a scratch settings folder (the user's
#    own settings stay untouched) and a 3-second countdown; press
#    "Начать поверку" and watch the run.
#  - Without one: lumbra-cli runs one whole verification with the same
#    countdown and prints the progress, the protocol's path and the trace.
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
build/default/sim/lumbra-sim --model "$model" --address 1 --trace "$work/trace.txt" >"$sim_out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ "$(wc -l <"$sim_out")" -ge 2 ] && break
    sleep 0.1
done
hm21=$(awk '$1 == "HM21" {print $2}' "$sim_out")
rg40=$(awk '$1 == "RG40" {print $2}' "$sim_out")
echo "Simulated HM21 model $model on $hm21, RG40 on $rg40"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # The scratch settings: the two ports, the simulator's address, an
    # archive root inside the scratch folder.
    mkdir -p "$work/config/Lumbra"
    cat >"$work/config/Lumbra/Lumbra.ini" <<INI
[Lumbra]
CommNumHM21=1
CommNumRG40=2
NetNum=1
PriborNo=1024
Family=Иванов
ArchCatalog=$work/HM21Arch

[Ports]
COM1=$hm21
COM2=$rg40
INI
    echo "Settings: $work/config/Lumbra/Lumbra.ini"
    status=0
    XDG_CONFIG_HOME="$work/config" build/default/ui/lumbra --countdown-seconds 3 \
        --report "$work/protocol.htm" || status=$?
    echo "lumbra exit status: $status"
    echo "Protocol of the last run (Windows-1251 HTML): $work/protocol.htm"
    echo "Frames on both lines: $work/trace.txt"
    exit "$status"
fi

status=0
build/default/cli/lumbra-cli run --hm21 "$hm21" --rg40 "$rg40" --net 1 \
    --serial 1024 --surname "Иванов" --countdown-seconds 3 \
    --report "$work/protocol.htm" </dev/null || status=$?
echo "lumbra-cli exit status: $status"
echo "Protocol (Windows-1251 HTML): $work/protocol.htm"
echo "Frames on both lines: $work/trace.txt"
exit "$status"
