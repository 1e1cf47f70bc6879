#!/bin/sh
# The end-to-end demo: installs what is needed, builds, then runs our standalone
# counterpart and hosts the real Quorvia.vst3 in relay-host under Xvfb. Opening the
# plug-in's editor links it to the standalone application over the pipe and the shared
# region. Everything runs in a private namespace, so a relay the user runs is not touched.
# Results land in build/demo/.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh build

out="$PWD/build/demo"
rm -rf "$out"
mkdir -p "$out"

exec ./scripts/isolate.sh ./scripts/demo-run.sh "$PWD/build" "$out"
