#!/bin/sh
# Runs the demo session; called by scripts/demo.sh inside a private namespace.
#   scripts/demo-run.sh BUILD_DIR OUT_DIR
set -eu

build="$1"
out="$2"
bundle="$build/Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3"
standalone="$build/Standalone/quorvia_artefacts/Release/quorvia"
host="$build/Tools/relay-host_artefacts/Release/relay-host"

cleanup()
{
    [ -n "${standalone_pid:-}" ] && kill "$standalone_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -f /tmp/quorvia-demo-input
}
trap cleanup EXIT

# The namespace has no other X server: display :1 is ours.
Xvfb :1 -screen 0 800x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:1

# The standalone counterpart; its standard input stays open so it keeps serving.
mkfifo /tmp/quorvia-demo-input
"$standalone" --relay on </tmp/quorvia-demo-input >"$out/standalone.jsonl" 2>"$out/standalone.err" &
standalone_pid=$!
exec 3>/tmp/quorvia-demo-input

for _ in $(seq 1 100); do
    grep -q '"event":"ready"' "$out/standalone.jsonl" 2>/dev/null && break
    sleep 0.1
done

echo "== standalone counterpart is serving"
head -n 1 "$out/standalone.jsonl"

# The host opens the editor (which links the instance), waits for the link, reopens the
# editor so it paints the link state, takes a picture and tears the instance down.
QUORVIA_STANDALONE_PATH="$standalone" "$host" session "$bundle" --rate 48000 --block 256 --script \
    "create; editor open 0; sleep 1500; editor reopen 0; sleep 500; screenshot $out/editor.png; editor close 0; destroy 0; quit" \
    </dev/null >"$out/host.jsonl" 2>"$out/host.err"

echo "== relay-host answered"
cat "$out/host.jsonl"

echo "== the standalone application received"
grep '"event":"message"' "$out/standalone.jsonl" || true

echo "quit" >&3
wait "$standalone_pid" || true
standalone_pid=""

cp -r "$HOME/.local/state/QuorviaRelay/logs" "$out/plugin-logs" 2>/dev/null || true
echo "== plug-in log"
cat "$out"/plugin-logs/*.txt 2>/dev/null || true

if grep -q '"text":"relay_connected~1~48000~256"' "$out/standalone.jsonl"; then
    echo "== DEMO OK: the plug-in linked to the standalone application (picture: $out/editor.png)"
else
    echo "== DEMO FAILED: no link was made" >&2
    exit 1
fi
