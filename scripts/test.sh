#!/usr/bin/env bash
# Builds from scratch and runs the tests: the plain build with every test,
# AddressSanitizer + UndefinedBehaviorSanitizer with every test, and
# ThreadSanitizer with the threaded tests (label "threads"); then every fuzz
# target for a bounded time (scripts/fuzz.sh, FUZZ_SECONDS per target).
# tests/README.md has the table of which labels run in which build and why.
# Prints the time of every stage and, last, a table of them all.
#
# Usage: scripts/test.sh [--full] [preset...]   (default: default asan tsan fuzz)
#   --full       every test in every build, the ThreadSanitizer build too
#                (for a release)
#   TEST_JOBS    tests at once (default 24, or four a core where that is
#                more): nearly every test waits on a simulated device's
#                time-out, a pseudo-terminal or a server, not on a processor,
#                so this is not the number of cores; the tests labelled cpu,
#                gui, pdf and bench run first, one a core
#   BUILD_JOBS   compile jobs (default: the number of cores)
#   TEST_OVERLAP 1: each build after the first compiles beside the waiting
#                tests of the one before; 0: none does; fuzz (the default):
#                only the fuzz build, beside the ThreadSanitizer build's
#                tests (below)
set -euo pipefail
cd "$(dirname "$0")/.."
full=0
presets=()
for arg in "$@"; do
    case "$arg" in
        --full) full=1 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "scripts/test.sh: unknown option $arg" >&2; exit 64 ;;
        *) presets+=("$arg") ;;
    esac
done
[ ${#presets[@]} -eq 0 ] && presets=(default asan tsan fuzz)
test_jobs=${TEST_JOBS:-$((4 * $(nproc) > 24 ? 4 * $(nproc) : 24))}
build_jobs=${BUILD_JOBS:-$(nproc)}
cpu_jobs=$(nproc)
# The benchmarks' smoke runs (label bench) exist in the plain build only (the
# sanitizer builds leave the benchmarks out); they time themselves, so they
# run with the processor-bound tests.
cpu_labels='^(cpu|gui|pdf|bench)$'

timings=()
passed=0
failed=0
# Runs one phase of a build's tests, unless it has none (the TSan build has
# no test labelled cpu, gui, pdf or bench), and adds its counts to the totals.
run_tests() {
    local preset=$1 jobs=$2 log count
    shift 2
    count=$(ctest --preset "$preset" -N "$@" | sed -n 's/^Total Tests: //p')
    if [ "${count:-0}" -eq 0 ]; then
        echo "no test of $preset in this phase ($*)"
        return
    fi
    log=$(mktemp)
    ctest --preset "$preset" "$@" -j "$jobs" | tee "$log"
    local summary
    summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log")
    rm -f "$log"
    set -- $summary
    failed=$((failed + $1))
    passed=$((passed + $2 - $1))
}
stage_start=0
stage_busy=0
# The busy time of the cores this run may use, in seconds, in busy_now:
# from /proc/stat, the user, nice, system, interrupt and stolen time of each
# core of this shell's affinity. A test's servers run outside the test's own
# processes (PostgreSQL's, the display's), so the run's children's own
# processor time would miss them; a machine's other work, beside the run on
# the same cores, counts here too.
cores_allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
clock_ticks=$(getconf CLK_TCK)
cores_busy() {
    busy_now=$(awk -v allowed="$cores_allowed" -v hz="$clock_ticks" '
        BEGIN { n = split(allowed, parts, ",")
                for (i = 1; i <= n; ++i) { m = split(parts[i], r, "-"); last = m > 1 ? r[2] : r[1]
                                           for (c = r[1]; c <= last; ++c) use["cpu" c] = 1 } }
        $1 in use { t += $2 + $3 + $4 + $7 + $8 + $9 }
        END { printf "%d", t / hz }' /proc/stat)
}
begin() { stage_start=$(date +%s); cores_busy; stage_busy=$busy_now; }
end() {
    cores_busy
    local seconds=$(($(date +%s) - stage_start)) busy=$((busy_now - stage_busy))
    timings+=("$(printf '%-22s %5d s  (cores busy %5d s)' "$1" "$seconds" "$busy")")
    echo "time: $1 $seconds s, the cores busy $busy s"
}

begin
bash scripts/install-deps.sh
end "packages"

# The tests' scratch folders (TMPDIR) go on a tmpfs where there is one with
# room: the tests flush what they write, as the program does, and on a disk
# each flush waits for the others' writes (on two cores the kills of a
# restore took 50 s on the disk and 24 s on a tmpfs). A kill or a full disk
# is made by the tests themselves (strace's fault injection, a small tmpfs of
# their own), so nothing they check needs a disk below. TEST_TMPDIR names
# another parent; TEST_TMPDIR= (empty) keeps TMPDIR as it is.
scratch_parent=${TEST_TMPDIR-/dev/shm}
scratch=
if [ -n "$scratch_parent" ] && [ "$(stat -f -c %T "$scratch_parent" 2>/dev/null)" = tmpfs ] &&
    [ "$(df -k --output=avail "$scratch_parent" | tail -n 1)" -ge $((4 * 1024 * 1024)) ]; then
    scratch=$(mktemp -d "$scratch_parent/lumbra-tests-XXXXXX")
    # As /tmp: the tests run the server and some checks as other users.
    chmod 1777 "$scratch"
    export TMPDIR=$scratch
    echo "the tests' scratch folders are in $scratch (a tmpfs)"
fi

# handle_sigill: the ASan build's UndefinedBehaviorSanitizer traps
# (LUMBRA_UBSAN_TRAP); AddressSanitizer prints the stack of a trap.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:handle_sigill=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Every build is from scratch: unity builds with line tables
# (scripts/build-flags.sh). GNU gold links the test programs in a third of the
# time of the default linker. The plain build takes the package's hardening
# flags and fills the compiler cache that scripts/package.sh then reads.
source scripts/build-flags.sh
rm -rf build/ccache
configure=("${scratch_configure[@]}")
[ "$full" -eq 1 ] && configure+=(-DLUMBRA_TEST_SET=all)
# Configures and builds one preset from scratch; the fuzz preset's build is
# scripts/fuzz.sh --build.
build() {
    local preset=$1
    if [ "$preset" = fuzz ]; then
        bash scripts/fuzz.sh --build
        return
    fi
    rm -rf "build/$preset"
    if [ "$preset" = default ]; then
        # LDFLAGS goes into the linker flags given here.
        env "${hardened[@]}" cmake --preset "$preset" "${configure[@]}" "${cached_configure[@]}" \
            "-DCMAKE_EXE_LINKER_FLAGS=$(build_flag LDFLAGS) -fuse-ld=gold" >/dev/null
    else
        cmake --preset "$preset" "${configure[@]}" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold >/dev/null
    fi
    cmake --build --preset "$preset" -j "$build_jobs"
}
# With TEST_OVERLAP=1 the next build runs while a build's waiting tests run,
# at the scheduler's idle priority: it takes only the processor time the
# tests leave (half of it on two cores), and a test that wakes takes its
# processor back at once. But not its disk: the build's writes make every
# flush of the tests wait for them (ext4 commits them together), and on two
# cores the plain build's waiting tests took 332 s beside the ASan build (the
# kills of a restore 238 s of it, against 50 s alone), for about 330 s of
# the build's processor time: no gain. With the tests' scratch on a tmpfs
# the disk no longer holds them up, but on two cores the waiting tests of the
# plain and the ASan build keep both cores busy (the kills under strace, the
# servers, the sanitized programs' starts): beside them the ASan build did
# almost none of its work in 153 s, the ThreadSanitizer build 14 % in 357 s.
# Those of the ThreadSanitizer build leave half of the two cores idle: the
# fuzz build did 63 % of its work beside them. So by default only the fuzz
# build is made beside tests.
idle=(nice -n 19)
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
overlap=${TEST_OVERLAP:-fuzz}
# Whether the build of preset $1 is made beside the tests of the one before.
beside_tests() {
    [ -n "$1" ] && { [ "$overlap" = 1 ] || [ "$overlap" = "$1" ]; }
}
background=0
background_preset=
background_log=
background_start=0
start_background() {
    background_preset=$1
    background_log=$(mktemp)
    background_start=$(date +%s)
    # A session of its own, so that a failing phase stops the whole build.
    setsid "${idle[@]}" bash -c "$(declare -f build build_flag); $(declare -p configure hardened \
        cached_configure build_jobs); build $1" >"$background_log" 2>&1 &
    background=$!
}
trap '[ "$background" -eq 0 ] || kill -- "-$background" 2>/dev/null || true
      [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
# Waits for the build started beside the tests; its time is from its start,
# and the time waited after the tests ended is a stage of its own.
finish_background() {
    local waited_from status=0
    waited_from=$(date +%s)
    wait "$background" || status=$?
    local now
    now=$(date +%s)
    timings+=("$(printf '%-22s %5d s' "$background_preset build" $((now - background_start)))")
    timings+=("$(printf '%-22s %5d s' "  of it after tests" $((now - waited_from)))")
    echo "time: $background_preset build $((now - background_start)) s, beside the tests but" \
        "$((now - waited_from)) s"
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$background_log"
        echo "the $background_preset build failed (exit status $status)"
        exit 1
    fi
    tail -n 3 "$background_log"
    rm -f "$background_log"
    background=0
}

echo "=== ${presets[0]} ==="
begin
build "${presets[0]}"
end "${presets[0]} build"
for ((i = 0; i < ${#presets[@]}; ++i)); do
    preset=${presets[i]}
    next=${presets[i + 1]:-}
    [ "$i" -gt 0 ] && echo "=== $preset ==="
    if [ "$i" -gt 0 ] && ! beside_tests "$preset"; then
        begin
        build "$preset"
        end "$preset build"
    fi
    if [ "$preset" = fuzz ]; then
        begin
        bash scripts/fuzz.sh --run
        end "fuzz (run)"
    else
        # Those bound by a processor (the window and the PDF export, whose
        # browser engine draws on one, the long analyses labelled "cpu" and
        # the benchmarks' smoke runs), one a core, so that none of them
        # starves the waits of the others; then the tests that wait, many at
        # once.
        begin
        run_tests "$preset" "$cpu_jobs" -L "$cpu_labels"
        end "$preset tests (cpu)"
        # A next build beside them goes beside the tests that wait only: the
        # window's checks that it is never held are made alone, as ever.
        if beside_tests "$next"; then
            start_background "$next"
        fi
        begin
        run_tests "$preset" "$test_jobs" -LE "$cpu_labels"
        end "$preset tests (wait)"
    fi
    if beside_tests "$next"; then
        finish_background
    fi
done
echo "=== times ==="
printf '%s\n' "${timings[@]}"
echo "ctest: $passed passed, $failed failed"
