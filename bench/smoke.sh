#!/usr/bin/env bash
# A benchmark's smoke run (ctest, label "bench"): runs the benchmark once with
# small arguments in a scratch temporary folder of its own and passes when it
# exits with 0 and printed every figure asked for, so that a benchmark that no
# longer runs, or no longer measures, fails the check. The figures themselves
# are not judged: the check's machine is busy with other tests.
#
# Usage: smoke.sh REGEX... -- COMMAND [ARG...]   (one extended regex a figure)
set -uo pipefail
patterns=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    patterns+=("$1")
    shift
done
if [ $# -lt 2 ] || [ ${#patterns[@]} -eq 0 ]; then
    echo "usage: smoke.sh REGEX... -- COMMAND [ARG...]" >&2
    exit 64
fi
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out="$scratch/out"
TMPDIR="$scratch" "$@" >"$out"
status=$?
cat "$out"
if [ "$status" -ne 0 ]; then
    echo "smoke.sh: $1 exited with $status" >&2
    exit 1
fi
for pattern in "${patterns[@]}"; do
    if ! grep -Eq -- "$pattern" "$out"; then
        echo "smoke.sh: $1 printed no line matching: $pattern" >&2
        exit 1
    fi
done
