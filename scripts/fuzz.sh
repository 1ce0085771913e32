#!/usr/bin/env bash
# Builds the fuzz targets from scratch (preset "fuzz": clang, libFuzzer,
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs each for a bounded
# time, starting from its seed corpus and its regressions. New inputs go to a
# scratch folder, never into the repository. Prints the executions of each
# target and a closing line; fails when a target fails, with the path of the
# input that broke it.
#
# Usage: scripts/fuzz.sh [--build | --run] [target...]   (default: every target)
#   --build        only build the targets; --run: only run those built already
#                  (scripts/test.sh builds them while other tests run)
#   FUZZ_SECONDS   time per target in seconds (default 60)
#   FUZZ_JOBS      targets fuzzed at once, one core each (default: the number
#                  of cores)
#   FUZZ_WORK      folder for the grown corpora and findings (default build/fuzz/work)
set -euo pipefail
cd "$(dirname "$0")/.."
steps=both
case "${1:-}" in
    --build) steps=build; shift ;;
    --run) steps=run; shift ;;
esac
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(hm21_answer protocol_text sim_scenario command_line)
seconds=${FUZZ_SECONDS:-60}
start=$(date +%s)

if [ "$steps" != run ]; then
    rm -rf build/fuzz
    # A unity build with line tables, as every build from scratch.
    source scripts/build-flags.sh
    cmake --preset fuzz "${scratch_configure[@]}" >/dev/null
    cmake --build --preset fuzz -j "$(nproc)"
    [ "$steps" = build ] && exit 0
fi

work=${FUZZ_WORK:-build/fuzz/work}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${FUZZ_JOBS:-$(nproc)}
# One target: its own corpus and findings folders and log; its exit status
# goes to a file beside the log.
fuzz_one() {
    local target=$1
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    local log="$work/$target/fuzz.log"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix="$work/$target/findings/")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
    local seeds=(fuzz/corpus/"$target")
    [ -d "fuzz/regressions/$target" ] && seeds+=(fuzz/regressions/"$target")
    local status=0
    "build/fuzz/fuzz/${target}_fuzzer" "${options[@]}" "$work/$target/corpus" "${seeds[@]}" \
        >"$log" 2>&1 || status=$?
    echo "$status" >"$work/$target/status"
}
running=()
for target in "${targets[@]}"; do
    if [ ${#running[@]} -ge "$jobs" ]; then
        wait "${running[0]}"
        running=("${running[@]:1}")
    fi
    fuzz_one "$target" &
    running+=($!)
done
wait
failed=()
total=0
for target in "${targets[@]}"; do
    log="$work/$target/fuzz.log"
    status=$(cat "$work/$target/status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    runs=${runs:-0}
    total=$((total + runs))
    if [ "$status" -eq 0 ]; then
        echo "fuzz $target: $runs executions in ${seconds} s, no failure"
    else
        failed+=("$target")
        echo "fuzz $target: FAILED after $runs executions (exit status $status); log $log"
        grep -E 'ERROR|rule broken|SUMMARY|Test unit written to|^==[0-9]+==' "$log" | head -n 20
    fi
done
elapsed=$(($(date +%s) - start))
echo "fuzz: $total executions in all, ${elapsed} s"
passed=$((${#targets[@]} - ${#failed[@]}))
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || exit 1
