#!/bin/sh
# Builds the libFuzzer harnesses (build-fuzz, clang) and runs each on a scratch copy of its seed
# corpus, so the committed corpus never grows:
#
#   scripts/fuzz.sh [SECONDS] [FUZZER...]   each fuzzer for SECONDS (default 60): open-ended
#                                           searching, for local runs
#   scripts/fuzz.sh --runs [FUZZER...]      each fuzzer for a fixed number of inputs (the table
#                                           below, about 20 s each on a CI machine): what CI runs,
#                                           so that the same commit always gets the same verdict
#
# QUORVIA_FUZZ_SEED (default 1) fixes libFuzzer's random seed; with --runs the same build tries
# the same inputs every time (address randomisation off, no timed corpus reloads). QUORVIA_FUZZ_RUNS_SCALE (default 1) multiplies the table. QUORVIA_FUZZ_BUILD_DIR names another build folder; one already configured with
# QUORVIA_FUZZ=ON (the test script's sanitizer build) is only brought up to date.
#
# Reproducers and logs go to build-fuzz/fuzz-run/<fuzzer>/. Exits 1 when a fuzzer found a
# crash, a leak, a time-out or an out-of-memory, 2 when the build failed.
set -eu
cd "$(dirname "$0")/.."

seconds=60
fixed_runs=0
if [ "${1:-}" = "--runs" ]; then
    fixed_runs=1
    shift
elif [ "$#" -gt 0 ]; then
    seconds="$1"
    shift
fi
fuzzers="${*:-config_reader style_manager view_description uuid_parse pipe_message region_follower}"
scale="${QUORVIA_FUZZ_RUNS_SCALE:-1}"

case "$seconds$scale" in
    *[!0-9]*) echo "usage: $0 [SECONDS | --runs] [FUZZER...]" >&2; exit 2 ;;
esac

# Inputs per fuzzer in --runs mode: each harness's speed differs by a factor of 300.
runs_of() {
    case "$1" in
        config_reader) echo 60000 ;;
        style_manager) echo 25000 ;;
        view_description) echo 7000 ;;
        uuid_parse) echo 1000000 ;;
        pipe_message) echo 200000 ;;
        region_follower) echo 3500 ;;
        *) echo 10000 ;;
    esac
}

build_dir="${QUORVIA_FUZZ_BUILD_DIR:-build-fuzz}"
if ! grep -q '^QUORVIA_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DQUORVIA_FUZZ=ON -DQUORVIA_BUILD_TESTS=OFF >/dev/null || exit 2
fi
cmake --build "$build_dir" --target fuzzers || exit 2

run_root="$(pwd -P)/$build_dir/fuzz-run"
failed=""

for fuzzer in $fuzzers; do
    binary="$build_dir/Fuzz/$fuzzer"
    [ -x "$binary" ] || { echo "no fuzzer $fuzzer" >&2; exit 2; }

    # The pipe harness maps the relay's machine-wide shared region, so it runs only where
    # it can have a private one.
    if [ "$fuzzer" = pipe_message ] && ! scripts/isolate.sh --check >/dev/null 2>&1; then
        echo "== $fuzzer: skipped, no private mount namespaces here"
        continue
    fi

    # The view and style seeds are whole documents of up to 8 KB.
    case "$fuzzer" in
        view_description|style_manager) max_len=8192 ;;
        *) max_len=4096 ;;
    esac

    work="$run_root/$fuzzer"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/tmp"
    cp Fuzz/Corpus/"$fuzzer"/* "$work/corpus/"

    if [ "$fixed_runs" = 1 ]; then
        runs=$(( $(runs_of "$fuzzer") * scale ))
        limit="-runs=$runs"
        echo "== $fuzzer: $runs inputs"
    else
        limit="-max_total_time=$seconds"
        echo "== $fuzzer: $seconds s"
    fi

    # A fixed run covers the same paths only when addresses repeat (comparisons of pointers
    # steer the mutations; setarch -R turns address randomisation off for the run) and when
    # libFuzzer does not re-read its corpus folder on a timer (-reload=0).
    set -- "$binary"
    if [ "$fixed_runs" = 1 ]; then
        set -- "$binary" -reload=0
        if setarch "$(uname -m)" -R true 2>/dev/null; then
            set -- setarch "$(uname -m)" -R "$@"
        else
            echo "   (address randomisation stays on: setarch -R is not allowed here)"
        fi
    fi
    status=0
    # The harnesses' scratch files go below the run's folder: a crashed run leaves them there.
    TMPDIR="$work/tmp" UBSAN_OPTIONS=print_stacktrace=1 "$@" "$limit" -max_len="$max_len" -seed="${QUORVIA_FUZZ_SEED:-1}" \
        -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" >"$work/log.txt" 2>&1 || status=$?

    grep -E '^#[0-9]+.*(pulse|DONE)' "$work/log.txt" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log.txt" | awk '!seen[$0]++' || true

    if [ "$status" -ne 0 ]; then
        echo "   FAILED (exit $status): see $work/log.txt and the reproducer in $work/"
        grep -m 3 -E 'ERROR|runtime error|fuzz check failed' "$work/log.txt" || true
        failed="$failed $fuzzer"
    fi
done

if [ -n "$failed" ]; then
    echo "Fuzzers that found a problem:$failed"
    exit 1
fi

echo "No fuzzer found a problem."
