#!/bin/sh
# Installs what is needed, builds everything and runs the tests: first a plain Release build,
# then (unless QUORVIA_SKIP_SANITIZERS=1) the sanitizer builds with clang:
#   build-asan   AddressSanitizer + UndefinedBehaviorSanitizer with the fuzzers' coverage: the
#                whole suite (the end-to-end tests run the plain build's relay-host with the
#                sanitizer's runtime preloaded for the sanitized bundle), every fuzzing finding
#                and seed, then each fuzzer for a fixed number of inputs from a fixed seed
#                (scripts/fuzz.sh --runs), so that a commit's verdict never depends on luck
#   build-tsan   ThreadSanitizer (clang 22: clang 14's runtime fails on this kernel's memory
#                layout): the whole suite (suppressions: Tests/tsan.supp)
#   build-rtsan  RealtimeSanitizer (clang 22): the block callback's tests
# Finally scripts/reliability.py writes the reliability table from what the runs recorded.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh

# The folders' include rules (docs/ARCHITECTURE.md) before anything is built.
python3 ./scripts/check_includes.py

# The sanitizer builds keep -O2 but only line tables for their stack traces: full debug info
# costs about a fifth of their compile time and most of their link time.
SANITIZER_FLAGS="-O2 -gline-tables-only -DNDEBUG"

step_start=0
begin() { step_start=$(date +%s); }
took() { echo "== $1 took $(( $(date +%s) - step_start )) s"; }

begin
./scripts/build.sh build
took "plain build"

# The fault and fuzzing records of this run only; the soak's, run by hand, are kept.
rm -rf build/test-output/reliability/records.jsonl build-asan/fuzz-run

begin
ctest --test-dir build --parallel 2 --output-on-failure --output-junit "$(pwd)/build/test-output/ctest-plain.xml"
took "plain tests"

if [ "${QUORVIA_SKIP_SANITIZERS:-0}" != "1" ]; then
    begin
    CMAKE_BUILD_TYPE=RelWithDebInfo ./scripts/build.sh build-asan \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVIA_SANITIZE=ON -DQUORVIA_FUZZ=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DQUORVIA_EXTERNAL_RELAY_HOST="$(pwd)/build/Tools/relay-host_artefacts/Release/relay-host"
    took "address sanitizer build"

    begin
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --parallel 2 --output-on-failure --output-junit "$(pwd)/build/test-output/ctest-asan.xml"
    took "address sanitizer tests"

    begin
    QUORVIA_FUZZ_BUILD_DIR=build-asan ./scripts/fuzz.sh --runs
    took "fuzzing"

    begin
    CMAKE_BUILD_TYPE=RelWithDebInfo ./scripts/build.sh build-tsan \
        -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DQUORVIA_THREAD_SANITIZE=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    took "thread sanitizer build"

    begin
    # The exhaustive search of event sequences goes one event less deep under ThreadSanitizer,
    # which runs it about ten times slower; the plain and address sanitizer runs go five deep.
    QUORVIA_MODEL_DEPTH=4 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/Tests/tsan.supp external_symbolizer_path=/usr/bin/llvm-symbolizer-14" \
        ctest --test-dir build-tsan --parallel 2 --output-on-failure --output-junit "$(pwd)/build/test-output/ctest-tsan.xml"
    took "thread sanitizer tests"

    begin
    CMAKE_BUILD_TYPE=RelWithDebInfo QUORVIA_BUILD_TARGETS=QuorviaRealtimeTests ./scripts/build.sh build-rtsan \
        -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DQUORVIA_REALTIME_SANITIZE=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$SANITIZER_FLAGS" \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    took "realtime sanitizer build"

    begin
    RTSAN_OPTIONS="external_symbolizer_path=/usr/bin/llvm-symbolizer-14" \
        ctest --test-dir build-rtsan --parallel 2 --output-on-failure --output-junit "$(pwd)/build/test-output/ctest-rtsan.xml"
    took "realtime sanitizer tests"
fi

python3 ./scripts/reliability.py
