#!/bin/sh
# Configures and builds the plug-in, the standalone counterpart, the test host and the tests.
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# QUORVIA_BUILD_TARGETS (space-separated) builds only those targets.
set -eu
cd "$(dirname "$0")/.."

build_dir="${1:-build}"
[ "$#" -gt 0 ] && shift

generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"

# shellcheck disable=SC2086
cmake -S . -B "$build_dir" $generator -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" "$@"
# shellcheck disable=SC2086
cmake --build "$build_dir" --parallel "$(nproc)" ${QUORVIA_BUILD_TARGETS:+--target $QUORVIA_BUILD_TARGETS}
