#!/usr/bin/env bash
# Builds from scratch and runs every test three times: a plain build,
# AddressSanitizer + UndefinedBehaviorSanitizer, and ThreadSanitizer; then
# runs every fuzz target for a bounded time (scripts/fuzz.sh, FUZZ_SECONDS
# per target).
# Usage: scripts/test.sh [preset...]   (default: default asan tsan fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan tsan fuzz)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    [ "$preset" = fuzz ] && { bash scripts/fuzz.sh; continue; }
    rm -rf "build/$preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    ctest --preset "$preset" -j "$(nproc)"
done
