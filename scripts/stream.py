#!/usr/bin/env python3
"""The loss table: does every relayed sample reach quorvia once?

    scripts/stream.py [--seconds 10] [--build-dir build] [--sizes 16,32,...] [--rates 44100,...]
                      [--loads quiet,loaded] [--doc docs/STREAM.md] [--quorvia PATH] [--period P]
                      [--transitions [--seed N]]
    scripts/stream.py --records BUILD/test-output/stream/stream.jsonl [--doc docs/STREAM.md]

For each load, rate and block size, hosts the built Quorvia.vst3 in relay-host (editor open, so
the instance links) next to `quorvia --headless --record FILE`, inside a private namespace
(scripts/isolate.sh) and under Xvfb, and plays the host's ramp signal (every sample tells its
own index) in real time for the given number of seconds. The recording is then compared with
what the host fed: a sample missing from it is lost, a sample at or behind one already seen is
doubled. "loaded" runs two busy loops, one pinned to each of the first two cores, meanwhile.
With --period, each block size is only what the host prepares and announces; it then calls with
blocks of P samples, as an LV2 host does (Ardour prepares 8192 and runs 1024-sample periods).
With --transitions (8 s and 16, 32, 64, 512, 8192 samples unless given), the host's transport
starts and stops every one to two seconds (seeded) while the relay stays on, so quorvia listens
between: every "play" and "stop" resets the region's positions while the audio goes on, and
nothing may be lost, doubled or lost without quorvia counting it. Those results are the second
table of the --doc file; a run of the other kind leaves it as it is, and the other way round.

Appends one JSON record per run to BUILD/test-output/stream/stream.jsonl and writes the table
to the --doc file. Exits 1 when a goal is missed, 2 when a run could not happen.
"""

import argparse
import datetime
import json
import os
import random
import struct
import subprocess
import sys
import time
from pathlib import Path

from json_process import JsonProcess

ROOT = Path(__file__).resolve().parent.parent
SIZES = [16, 32, 64, 128, 512, 2048, 8192, 30000]
TRANSITION_SIZES = [16, 32, 64, 512, 8192]
RATES = [44100, 48000, 96000]
RAMP_PERIOD = 1 << 23
TRANSITIONS_BEGIN = "<!-- transitions: written by scripts/stream.py --transitions -->"
TRANSITIONS_END = "<!-- /transitions -->"
CANNOT_PROMISE = "## What this format cannot promise"


def read_left_channel(path):
    """The first channel of a 32-bit float WAV file, as raw floats."""
    data = path.read_bytes()
    offset, channels, frames = 12, None, b""
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        if chunk == b"fmt ":
            channels = struct.unpack_from("<H", data, offset + 10)[0]
        elif chunk == b"data":
            frames = data[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    if not channels:
        return []
    values = struct.unpack(f"<{len(frames) // 4}f", frames[:len(frames) // 4 * 4])
    return values[::channels]


def count_losses(samples, fed):
    """Lost and doubled samples of a recording of the ramp against the `fed` samples the host
    played from index 0."""
    # Runs stay far below the ramp's period (87 s at 96 kHz): each value is its own index.
    seen = 0
    doubled = 0
    last = -1
    for value in samples:
        k = int(round(value * RAMP_PERIOD))
        if k <= last or k >= fed:
            doubled += 1
            continue
        seen += 1
        last = k
    return fed - seen, doubled


def busy_loops():
    loops = []
    for core in range(min(2, os.cpu_count() or 1)):
        loops.append(subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"]))
    return loops


def transport_ranges(blocks, rate, block, seed):
    """Blocks the transport plays in: stopped for the first one to two seconds, then playing
    and stopped by turns for one to two seconds each, to the end of the run."""
    chooser = random.Random(seed)
    ranges, at, playing = [], 0, False
    while at < blocks:
        length = max(1, round(chooser.uniform(1.0, 2.0) * rate / block))
        if playing:
            ranges.append((at, min(blocks, at + length)))
        at += length
        playing = not playing
    return ranges


def run_one(paths, out, rate, block, seconds, period=0, seed=None):
    env = dict(os.environ)
    env["QUORVIA_STANDALONE_PATH"] = "/nonexistent/quorvia"
    recording = out / f"stream-{rate}-{block}.wav"
    recording.unlink(missing_ok=True)
    standalone = JsonProcess([str(paths["quorvia"]), "--headless", "--audio-device", "none", "--relay", "on",
                              "--record", str(recording)], env, out / "quorvia.err")
    host = None
    events = []
    try:
        if standalone.wait_for(lambda e: e.get("event") == "ready", 10) is None:
            return {"error": "quorvia did not start"}
        host = JsonProcess([str(paths["host"]), "session", str(paths["bundle"]), "--rate", str(rate),
                            "--block", str(block)], env, out / "relay-host.err")
        for command in ("create", "editor open 0"):
            host.write(command)
            answer = host.wait_for(lambda e: "cmd" in e, 30)
            if answer is None or not answer.get("ok"):
                return {"error": f"relay-host failed {command}: {answer}"}
        if standalone.wait_for(lambda e: e.get("event") == "relay" and e.get("connected"), 10, events) is None:
            return {"error": "the relay did not link"}

        call = min(period, block) if period > 0 else block
        blocks = max(2, -(-int(seconds * rate) // call))
        ranges = transport_ranges(blocks, rate, call, seed) if seed is not None else [(0, blocks)]
        host.write(f"process 0 {blocks} realtime ramp " + " ".join(f"play {a}:{b}" for a, b in ranges)
                   + (f" period {call}" if period > 0 else ""))
        answer = host.wait_for(lambda e: "cmd" in e, seconds * 3 + 60)
        if answer is None or not answer.get("ok"):
            return {"error": f"relay-host failed to process: {answer}"}
        # Half a second for the reader to take the last blocks.
        time.sleep(0.5)
        standalone.wait_for(lambda e: False, 0.2, events)
    finally:
        if host is not None:
            host.stop(timeout_s=15)
        standalone.stop(timeout_s=15)

    standalone.wait_for(lambda e: False, 1, events)
    reported = 0
    for event in events:
        if event.get("event") == "xruns":
            reported = event.get("lostSamples", reported)
    fed = blocks * call
    samples = read_left_channel(recording) if recording.exists() else []
    lost, doubled = count_losses(samples, fed)
    recording.unlink(missing_ok=True)
    record = {"fed": fed, "recorded": len(samples), "lost": lost, "doubled": doubled, "reportedLost": reported,
              "blocks": blocks, "maxLateMs": round(answer.get("maxLateMs", 0.0), 2)}
    if seed is not None:
        # Every "play" and every "stop" inside the run; each resets the positions.
        record["transitions"] = sum(1 for a, b in ranges for edge in (a, b) if 0 < edge < blocks)
        record["commands"] = sum(1 for e in events if e.get("event") == "message"
                                 and str(e.get("text", "")).split("~")[0] in ("play", "stop"))
    return record


def meets_goal(record):
    if "error" in record:
        return False
    if record.get("mode") == "transitions":
        # Across every transport command: nothing lost, doubled, or lost without quorvia counting it.
        return (record["lost"] == 0 and record["doubled"] == 0 and record["reportedLost"] == 0
                and record["commands"] == record["transitions"])
    if record["block"] >= 8192:
        # Every block delivered.
        return record["lost"] == 0 and record["doubled"] == 0
    smallest = 32 if record["load"] == "quiet" else 64
    if record["block"] < smallest:
        return True
    return record["lost"] == 0 and record["doubled"] == 0


def steady_lines(records, seconds, commit):
    lines = [
        "# Relayed audio: lost and doubled samples",
        "",
        "Written by `scripts/stream.py` from one run for each table; do not edit by hand.",
        "",
        f"Commit {commit}, {datetime.date.today().isoformat()}, {os.cpu_count()} cores. Each cell: the real",
        "Quorvia.vst3 in `relay-host` playing its ramp signal in real time for "
        f"{seconds:g} s" + (" (shorter than 30 s, so that the whole table takes minutes)" if seconds < 30 else "") + ",",
        "linked to the real `quorvia`, which records what its reader hands on. "
        "Lost: fed but not",
        "recorded; doubled: recorded at or behind a sample already recorded; reported: quorvia's own count "
        "(`xruns` line,",
        "`lostSamples`). Loaded: two busy loops, one pinned to each core, during the run.",
        "",
        "Goals: nothing lost or doubled at every size from 32 on a quiet machine and from 64 under load, "
        "and every block",
        "delivered at 8192 and 30000.",
        "",
        "| load | rate | block | fed | lost | doubled | reported | host late (max ms) | goal |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---|",
    ]
    for r in records:
        if "error" in r:
            lines.append(f"| {r['load']} | {r['rate']} | {r['block']} | | | | | | no run: {r['error']} |")
            continue
        smallest = 32 if r["load"] == "quiet" else 64
        goal = "met" if meets_goal(r) else "**missed**"
        if r["block"] < smallest:
            goal = "(none)"
        lines.append(f"| {r['load']} | {r['rate']} | {r['block']} | {r['fed']} | {r['lost']} | {r['doubled']} | "
                     f"{r['reportedLost']} | {r['maxLateMs']} | {goal} |")
    return lines


def transition_lines(records, seconds, commit):
    lines = [
        TRANSITIONS_BEGIN,
        "## Across transport commands",
        "",
        f"Commit {commit}, {datetime.date.today().isoformat()}, {os.cpu_count()} cores. Each cell: as above for "
        f"{seconds:g} s, with the host's",
        "transport stopped for the first one to two seconds, then playing and stopped by turns for one to two seconds "
        "each",
        "(`scripts/stream.py --transitions`, seeded). The relay stays on, so quorvia listens while the transport "
        "stands still",
        "and the track's audio goes on throughout, while every \"play\" and \"stop\" resets the region's positions "
        "and the relay's",
        "next block lands at 0. Commands: the \"play\" and \"stop\" quorvia received, of those the run sent. "
        "Uncounted: lost and not",
        "in quorvia's `lostSamples`.",
        "",
        "Goal: in every cell, nothing lost, doubled or uncounted, and every command received.",
        "",
        "| load | rate | block | commands | fed | lost | doubled | reported | uncounted | host late (max ms) | goal |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|",
    ]
    for r in records:
        if "error" in r:
            lines.append(f"| {r['load']} | {r['rate']} | {r['block']} | | | | | | | | no run: {r['error']} |")
            continue
        uncounted = max(0, r["lost"] - r["reportedLost"])
        goal = "met" if meets_goal(r) else "**missed**"
        lines.append(f"| {r['load']} | {r['rate']} | {r['block']} | {r['commands']} of {r['transitions']} | "
                     f"{r['fed']} | {r['lost']} | {r['doubled']} | {r['reportedLost']} | {uncounted} | "
                     f"{r['maxLateMs']} | {goal} |")
    return lines + [TRANSITIONS_END]


LIMITS = [
    CANNOT_PROMISE,
    "",
    "The region says where writing stands, and where the last reset of the positions cut a pass off; never "
    "where a",
    "restart at 0 ended a pass, or how many passes went by. The reader recovers the end of a pass behind a "
    "restart from the",
    "announced block size: blocks of that size from a restart at 0 end each pass at the last multiple that fits. "
    "Behind a",
    "reset it takes the end the relay recorded (the region's first four bytes, `reserved`, which older peers "
    "leave alone):",
    "what it had not taken of the pass the reset cut off comes before the new pass. What it cannot recover:",
    "",
    "- **Blocks of varying sizes, several unread at a restart.** Where the pass ended is then unknown and "
    "the samples",
    "  behind the cursor may be an earlier pass's: they are not played, and what was surely stored there is "
    "counted as",
    "  lost. The reader polls at half the announced block period (at least every 5 ms), so this takes a host that "
    "varies its blocks and a",
    "  reader held off for more than a block.",
    "- **Blocks shorter than an announced bound, several unread at a restart.** The pass end is found only from the",
    "  announced size, so the tail is skipped and counted as lost. The reader polls at half the period the write "
    "position",
    "  advances by (Ardour's LV2 hosting: 8192 announced, 1024 run), so this takes a reader held off for more "
    "than a",
    "  period: `scripts/stream.py --period 1024` and `--period 128` found nothing lost or doubled at 8192 prepared,",
    "  quiet and loaded.",
    "- **A tail the pass after a reset has reached.** The relay stores its next block at 0 right after a reset, "
    "so what the",
    "  reader had not taken of the pass before is overwritten once the new pass comes up to it (less one "
    "announced block,",
    "  which may be under way): a reader held off for longer than the old pass ran past its cursor, or one that "
    "had taken",
    "  nothing of a pass (two commands a few blocks apart), loses it, counted. So do the passes between two or "
    "more resets",
    "  the reader did not see (at least a sample each and the last one's length are counted; the first one's "
    "tail is not",
    "  known), and, where the pass also restarted at 0 before a reset the reader did not see, what followed the "
    "restart.",
    "  A relay that does not record its resets (an older build) leaves the tail unknown: it is neither played "
    "nor counted.",
    "- **A reader held off for a whole pass** (48000 samples: 1 s at 48 kHz, 0.5 s at 96 kHz) cannot tell how "
    "many passes",
    "  it missed: what it missed is neither played nor counted.",
    "- **Two consecutive blocks longer than half the areas with identical samples** (digital silence) look "
    "like one: each",
    "  such block restarts at 0 and usually leaves the write position where it was, so only a change of the "
    "samples tells",
    "  a new block. The second is not played; playback plays silence in its place. For the same reason a block "
    "that long,",
    "  stored right before a reset and not taken yet, is overwritten by the block after the reset uncounted.",
    "",
]


def sections(path):
    """The steady table, the transitions section and the rest of an existing doc, as text."""
    text = path.read_text() if path.exists() else ""
    if TRANSITIONS_BEGIN in text:
        steady, rest = text.split(TRANSITIONS_BEGIN, 1)
        transitions = TRANSITIONS_BEGIN + rest.split(TRANSITIONS_END, 1)[0] + TRANSITIONS_END
    else:
        steady, transitions = text.split(CANNOT_PROMISE, 1)[0], ""
    steady = steady.replace("from one run; do not edit", "from one run for each table; do not edit")
    return steady.rstrip("\n"), transitions


def write_doc(path, records, seconds, commit):
    """Writes the tables of the records' kinds; a table of the other kind stays as the doc has it."""
    steady_records = [r for r in records if r.get("mode") != "transitions"]
    transition_records = [r for r in records if r.get("mode") == "transitions"]
    steady, transitions = sections(path)

    def run_of(group):
        return (group[0].get("seconds", seconds), group[0].get("commit", commit)) if group else (seconds, commit)

    if steady_records or not steady:
        steady = "\n".join(steady_lines(steady_records, *run_of(steady_records)))
    if transition_records:
        transitions = "\n".join(transition_lines(transition_records, *run_of(transition_records)))
    parts = [steady, ""] + ([transitions, ""] if transitions else []) + LIMITS
    path.write_text("\n".join(parts))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=None, help="per cell (10, or 8 with --transitions)")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--sizes", default=None)
    parser.add_argument("--rates", default=",".join(map(str, RATES)))
    parser.add_argument("--loads", default="quiet,loaded")
    parser.add_argument("--doc", default=None)
    parser.add_argument("--period", type=int, default=0, help="call with blocks of this size, below the prepared one")
    parser.add_argument("--quorvia", default=None, help="another quorvia to measure, e.g. an older build")
    parser.add_argument("--records", default=None,
                        help="write --doc from a stream.jsonl of an earlier run instead of running")
    parser.add_argument("--transitions", action="store_true",
                        help="start and stop the transport every one to two seconds, the relay on throughout")
    parser.add_argument("--seed", type=int, default=1, help="of the transport's times, with --transitions")
    options = parser.parse_args()
    if options.seconds is None:
        options.seconds = 8.0 if options.transitions else 10.0
    if options.sizes is None:
        options.sizes = ",".join(map(str, TRANSITION_SIZES if options.transitions else SIZES))

    if options.records:
        records = [json.loads(line) for line in Path(options.records).read_text().splitlines() if line.strip()]
        write_doc(ROOT / (options.doc or "docs/STREAM.md"), records, records[0]["seconds"] if records else 0,
                  records[0]["commit"] if records else "unknown")
        return 0 if records and all(meets_goal(r) for r in records) else 1

    if os.environ.get("QUORVIA_ISOLATED") != "1":
        # The relay's names are machine-wide: run in a namespace of our own, as the tests do.
        return subprocess.call([str(ROOT / "scripts" / "isolate.sh"), sys.executable, str(Path(__file__).resolve())]
                               + sys.argv[1:])

    build = (ROOT / options.build_dir).resolve()
    paths = {
        "bundle": build / "Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3",
        "quorvia": build / "Standalone/quorvia_artefacts/Release/quorvia",
        "host": build / "Tools/relay-host_artefacts/Release/relay-host",
    }
    if options.quorvia:
        paths["quorvia"] = Path(options.quorvia).resolve()
    for path in paths.values():
        if not path.exists():
            print(f"stream: {path} is missing: build first (./scripts/build.sh {options.build_dir})", file=sys.stderr)
            return 2

    out = build / "test-output" / "stream"
    out.mkdir(parents=True, exist_ok=True)
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip() or "unknown"

    xvfb = subprocess.Popen(["Xvfb", ":3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=open(out / "xvfb.log", "wb"))
    os.environ["DISPLAY"] = ":3"
    time.sleep(1.0)
    records = []
    try:
        for load in options.loads.split(","):
            loops = busy_loops() if load == "loaded" else []
            try:
                for rate in map(int, options.rates.split(",")):
                    for block in map(int, options.sizes.split(",")):
                        record = {"load": load, "rate": rate, "block": block, "seconds": options.seconds,
                                  **({"period": options.period} if options.period > 0 else {}),
                                  **({"mode": "transitions", "seed": options.seed} if options.transitions else {}),
                                  "commit": commit if not options.quorvia else f"other quorvia: {options.quorvia}"}
                        record.update(run_one(paths, out, rate, block, options.seconds, options.period,
                                              options.seed if options.transitions else None))
                        records.append(record)
                        print(json.dumps(record), flush=True)
                        with open(out / "stream.jsonl", "a") as f:
                            f.write(json.dumps(record) + "\n")
            finally:
                for loop in loops:
                    loop.kill()
                    loop.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()

    if options.doc:
        write_doc((ROOT / options.doc), records, options.seconds, commit)
    if any("error" in r for r in records):
        return 2
    return 0 if all(meets_goal(r) for r in records) else 1


if __name__ == "__main__":
    sys.exit(main())
