#!/bin/sh
# Installs what is needed, builds everything and runs the tests: first a plain Release
# build, then (unless QUORVIA_SKIP_SANITIZERS=1) an AddressSanitizer/UBSan build with clang.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh

start=$(date +%s)
./scripts/build.sh build
echo "== plain build took $(( $(date +%s) - start )) s"

start=$(date +%s)
ctest --test-dir build --parallel 2 --output-on-failure
echo "== plain tests took $(( $(date +%s) - start )) s"

if [ "${QUORVIA_SKIP_SANITIZERS:-0}" != "1" ]; then
    start=$(date +%s)
    CMAKE_BUILD_TYPE=RelWithDebInfo ./scripts/build.sh build-asan \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVIA_SANITIZE=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    echo "== sanitizer build took $(( $(date +%s) - start )) s"

    start=$(date +%s)
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --parallel 2 --output-on-failure
    echo "== sanitizer tests took $(( $(date +%s) - start )) s"
fi
