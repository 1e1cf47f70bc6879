#!/bin/sh
# Runs the demo session; called by scripts/demo.sh inside a private namespace.
#   scripts/demo-run.sh BUILD_DIR OUT_DIR
# Our standalone counterpart records what it receives; relay-host hosts the real bundle with
# its editor open and plays four seconds of a generated stereo signal in real time, with the
# transport rolling from the first to the third second. Then the recording is compared with
# what the host fed in, sample for sample.
set -eu

build="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
bundle="$build/Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3"
standalone="$build/Standalone/quorvia_artefacts/Release/quorvia"
host="$build/Tools/relay-host_artefacts/Release/relay-host"

rate=48000
block=512
blocks=375      # four seconds
play_from=94    # one second in
play_to=281     # three seconds in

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
"$standalone" --headless --relay on --record "$out/relayed.wav" </tmp/quorvia-demo-input >"$out/standalone.jsonl" 2>"$out/standalone.err" &
standalone_pid=$!
exec 3>/tmp/quorvia-demo-input

for _ in $(seq 1 100); do
    grep -q '"event":"ready"' "$out/standalone.jsonl" 2>/dev/null && break
    sleep 0.1
done

# Opening the editor links the instance; its view follows the link, and the picture is
# taken while the transport rolls.
QUORVIA_STANDALONE_PATH="$standalone" "$host" session "$bundle" --rate "$rate" --block "$block" --script \
    "create; editor open 0; sleep 1500; \
     process 0 $play_from realtime dump $out/fed-1.wav; \
     process 0 $((play_to - play_from)) realtime play 0:$((play_to - play_from)) dump $out/fed-2.wav; \
     screenshot $out/editor.png 0; \
     process 0 $((blocks - play_to)) realtime dump $out/fed-3.wav; \
     destroy 0; quit" \
    </dev/null >"$out/host.jsonl" 2>"$out/host.err"

echo "quit" >&3
wait "$standalone_pid" || true
standalone_pid=""

cp -r "$HOME/.local/state/QuorviaRelay/logs" "$out/plugin-logs" 2>/dev/null || true

# The three parts the host fed in, joined into one file to compare with the recording.
python3 - "$out" <<'PYTHON'
import struct, sys
out = sys.argv[1]
def frames(path):
    data = open(path, "rb").read()
    offset = 12
    while offset + 8 <= len(data):
        size = struct.unpack_from("<I", data, offset + 4)[0]
        if data[offset:offset + 4] == b"data":
            return data[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    return b""
body = b"".join(frames(f"{out}/fed-{i}.wav") for i in (1, 2, 3))
fmt = struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32)
with open(f"{out}/fed.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
    f.write(b"data" + struct.pack("<I", len(body)) + body)
PYTHON

comparison="$(python3 "$here/compare_wav.py" "$out/relayed.wav" "$out/fed.wav" || true)"
commands="$(grep '"event":"message"' "$out/standalone.jsonl" | sed 's/.*"text":"\([^"]*\)".*/\1/' | tr '\n' ' ')"

echo "== Quorvia Relay demo"
echo "commands the standalone application received: $commands"
echo "samples relayed and compared: $comparison"
echo "host's answers:            $out/host.jsonl"
echo "standalone's JSON lines:   $out/standalone.jsonl"
echo "relayed audio (WAV):       $out/relayed.wav"
echo "fed audio (WAV):           $out/fed.wav"
echo "editor picture (PNG):      $out/editor.png"
echo "plug-in log:               $(ls "$out"/plugin-logs/*.txt 2>/dev/null | head -n 1)"

case "$comparison" in
    *'"bitExact": true'*)
        echo "== DEMO OK: the track was relayed bit for bit"
        ;;
    *)
        echo "== DEMO FAILED: the relayed audio differs from what the host fed in" >&2
        exit 1
        ;;
esac
