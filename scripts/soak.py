#!/usr/bin/env python3
"""A soak of the real relay under random user actions.

    scripts/soak.py [--minutes 10] [--seed N] [--build-dir build]

Hosts the built Quorvia.vst3 in relay-host (editor open, so the instance links) next to
`quorvia --headless`, inside a private namespace (scripts/isolate.sh) and under Xvfb. The host
renders its test signal in real time without pause, in chunks of a few hundred milliseconds,
while seeded random user actions arrive: transport play/stop, the relay switch
(enable/disable), record start/end, editor close/open, a prepare at another rate now and then,
and a quorvia restart (quit, start again) now and then. Invariants checked all along:

- output: with the relay switched off (quorvia disabled, not recording, linked), every block
  from one block after the switch passes the host's input through unchanged;
- commands: a quorvia process never hears "stop" without a "play" before it, nor two "play"s
  in a row;
- audio: everything quorvia recorded is the host's signal, in runs that break only where the
  relay had a reason to (a command, a prepare, a recording switch);
- rate: after a prepare at another rate, quorvia's status shows the new rate and block size;
- alive: neither process dies;
- memory: neither process's resident set grows beyond the tolerance (see RSS_TOLERANCE).

Prints a summary and appends one JSON record to BUILD/test-output/reliability/soak.jsonl,
which scripts/reliability.py turns into a row of docs/RELIABILITY.md. Exits 1 when an
invariant broke, 2 when the soak could not run.
"""

import argparse
import array
import bisect
import collections
import datetime
import json
import math
import os
import queue
import random
import subprocess
import sys
import time
from pathlib import Path

from json_process import JsonProcess

ROOT = Path(__file__).resolve().parent.parent

# Rates and block sizes a prepare chooses from; the first is the one the session starts with.
FORMATS = [(48000, 512), (44100, 441), (96000, 1024), (48000, 480)]

# Resident memory may grow by this much between the sample taken after warm-up and the end:
# glibc keeps freed blocks in its arenas (one per thread that allocated), JUCE's font, glyph and
# image caches fill as the editor is reopened, and X keeps per-window resources; none of that
# grows without bound, while a leak of one buffer per block or per action over ten minutes
# (thousands of chunks and actions) would pass it many times over.
RSS_TOLERANCE_KB = 8 * 1024
RSS_TOLERANCE_RATIO = 0.10

# A recorded sample matches the host's signal within this: the host computes it from its own
# sample counter in double, the soak from one period of it, which differs in the last float bit.
SAMPLE_TOLERANCE = 1e-6


def now_ms():
    # CLOCK_MONOTONIC, the clock of relay-host's "endedAtMs" and quorvia's "receivedMs".
    return time.monotonic() * 1000.0


class StampedProcess(JsonProcess):
    """A JsonProcess whose reader stamps each line with the time it arrived and keeps lines
    that are not JSON, so that the soak can order events of both programs and report them."""

    def _read(self):
        for raw in self.process.stdout:
            try:
                event = json.loads(raw)
            except ValueError:
                event = {"unparsed": raw.decode("utf-8", "replace")}
            self.lines.put((now_ms(), event))
        self.lines.put((now_ms(), None))

    def alive(self):
        return self.process.poll() is None

    def rss_kb(self):
        try:
            for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return None


class Breaks:
    """Invariant breaks, counted per invariant, with the first few described."""

    def __init__(self):
        self.counts = {}
        self.examples = []

    def add(self, invariant, text):
        self.counts[invariant] = self.counts.get(invariant, 0) + 1
        if self.counts[invariant] <= 3:
            self.examples.append(f"{invariant}: {text}")
            print(f"  BREAK {invariant}: {text}", flush=True)

    def total(self):
        return sum(self.counts.values())


class SignalIndex:
    """One period of relay-host's test signal, 0.5 sin(2 pi 440 (c + 1) k / rate) for channels
    0 and 1, per rate, and an index from a frame's values to its phases."""

    def __init__(self, rates):
        self.periods = {}
        self.tiled = {}
        self.index = {}
        self.stretch = 64
        for rate in rates:
            period = math.lcm(rate // math.gcd(rate, 440), rate // math.gcd(rate, 880))
            frames = []
            for k in range(period):
                frame = tuple(float(array.array("f", [0.5 * math.sin(2 * math.pi * math.fmod(k * 440.0 * (c + 1) / rate, 1.0))])[0])
                              for c in (0, 1))
                frames.append(frame)
                self.index.setdefault(self._key(frame), []).append((rate, k))
            self.periods[rate] = frames
            raw = array.array("f", [x for frame in frames for x in frame]).tobytes()
            self.tiled[rate] = raw * (self.stretch // period + 2)

    @staticmethod
    def _key(frame):
        return (round(frame[0] * 2 ** 19), round(frame[1] * 2 ** 19))

    def matches(self, frame, expected):
        return abs(frame[0] - expected[0]) <= SAMPLE_TOLERANCE and abs(frame[1] - expected[1]) <= SAMPLE_TOLERANCE

    def find(self, frame):
        """The (rate, phase) places where the frame occurs in the signal, nearest key first."""
        key = self._key(frame)
        found = []
        for d0 in (0, -1, 1):
            for d1 in (0, -1, 1):
                for place in self.index.get((key[0] + d0, key[1] + d1), ()):
                    if self.matches(frame, self.periods[place[0]][place[1]]):
                        found.append(place)
        return found

    def follow(self, frames, start, place):
        """How many frames from start continue the signal from place. Whole stretches that equal
        it bit for bit are skipped at once; the others are compared frame by frame."""
        rate, phase = place
        period = self.periods[rate]
        tiled = self.tiled[rate]
        count = 0
        while start + count < len(frames):
            n = min(self.stretch, len(frames) - start - count)
            at = (phase + count) % len(period)
            if frames.raw[8 * (start + count):8 * (start + count + n)] == tiled[8 * at:8 * (at + n)]:
                count += n
                continue
            for i in range(n):
                if not self.matches(frames[start + count], period[(phase + count) % len(period)]):
                    return count
                count += 1
        return count


class Frames:
    """Stereo float frames, as (left, right) tuples and as their raw bytes."""

    def __init__(self, samples):
        self.samples = samples
        self.raw = samples.tobytes()

    def __len__(self):
        return len(self.samples) // 2

    def __getitem__(self, i):
        return (self.samples[2 * i], self.samples[2 * i + 1])


def read_float_wav(path):
    """The frames of a 2-channel 32-bit float WAV."""
    data = Path(path).read_bytes()
    offset = 12
    while offset + 8 <= len(data):
        size = int.from_bytes(data[offset + 4:offset + 8], "little")
        if data[offset:offset + 4] == b"data":
            samples = array.array("f")
            body = data[offset + 8:offset + 8 + size]
            samples.frombytes(body[:len(body) - len(body) % 8])
            return Frames(samples)
        offset += 8 + size + (size & 1)
    return Frames(array.array("f"))


def check_recording(path, index):
    """Splits a recording into runs that continue the host's signal. Returns (frames, foreign
    frames, runs); a frame that continues no run and starts none is foreign."""
    frames = read_float_wav(path)
    position, foreign, runs = 0, 0, 0
    while position < len(frames):
        places = index.find(frames[position])
        best = max((index.follow(frames, position, place) for place in places), default=0)
        if best == 0:
            foreign += 1
            position += 1
        else:
            runs += 1
            position += best
    return len(frames), foreign, runs


# What a moment of the relay's time line says about the output.
UNKNOWN = "unknown"   # a command on its way: no block is judged against it
ON = "on"             # relaying, or not linked: no block is judged either


class Soak:
    def __init__(self, options):
        self.options = options
        self.random = random.Random(options.seed)
        build = (ROOT / options.build_dir).resolve()
        self.build = build
        self.bundle = build / "Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3"
        self.standalone_path = build / "Standalone/quorvia_artefacts/Release/quorvia"
        self.host_path = build / "Tools/relay-host_artefacts/Release/relay-host"
        self.out = Path("/tmp/soak")
        self.out.mkdir(parents=True, exist_ok=True)
        self.breaks = Breaks()
        self.actions = {}
        self.index = SignalIndex(sorted({rate for rate, _ in FORMATS}))

        # What the user asked for, and what the relay was last seen to be told.
        self.rate, self.block = FORMATS[0]
        self.playing = False
        self.enabled = self.random.random() < 0.5
        self.recording = False          # the relay was told record_start and not yet record_end
        self.quorvia_recording = False  # quorvia itself records (its record start went through)
        self.recording_unknown = False  # quorvia quit while the relay recorded
        self.linked = False
        self.editor_open = False
        # (time, state) in time order: state is "off" with the relay switched off, else ON or UNKNOWN.
        self.timeline = [(now_ms(), UNKNOWN)]

        self.host = None
        self.chunks_in_flight = collections.deque()  # (rate, block) of each process command sent
        self.last_block_end = None
        self.standalone = None
        self.standalone_number = 0
        self.last_command = None        # per quorvia process: the latest of play and stop
        self.reasons = 0                # per quorvia process: events that may break the recorded signal
        self.recordings = []
        self.reasons_by_recording = {}
        self.quorvia_lives = []         # (seconds, RSS after its warm-up, RSS at its quit) per process
        self.pending_rate_check = None
        self.rss = {}
        self.chunks = 0
        self.blocks_checked = 0
        self.samples_fed = 0
        self.max_gap_ms = 0.0

    # ---------------------------------------------------------------------------------------
    def environment(self):
        env = dict(os.environ)
        # The soak starts and stops quorvia itself: the plug-in must not launch one of its own.
        env["QUORVIA_STANDALONE_PATH"] = "/nonexistent/quorvia"
        return env

    def count(self, action):
        self.actions[action] = self.actions.get(action, 0) + 1

    def mark(self, stamp, state=None):
        """Adds a moment to the time line: the given state, or the one the model now says."""
        if state is None:
            off = (self.standalone is not None and self.standalone.alive() and self.linked and not self.enabled
                   and not self.recording and not self.recording_unknown)
            state = "off" if off else ON
        bisect.insort(self.timeline, (stamp, state))

    def judge(self, block, period):
        """A block passes the input through when the relay was off from two block periods
        before it ended (one to see the switch, one for the block under way) until its end."""
        end = block["endedAtMs"]
        at = bisect.bisect_right(self.timeline, (end, "~"))
        since = bisect.bisect_right(self.timeline, (end - 2 * period, "~"))
        if at == 0 or at != since or self.timeline[at - 1][1] != "off":
            return
        self.blocks_checked += 1
        if block["output"] != "passed":
            self.breaks.add("output", f"block {block['index']} {block['output']}, "
                                      f"{end - self.timeline[at - 1][0]:.0f} ms after the relay was switched off "
                                      f"(playing {block['playing']}, quorvia {self.standalone_number})")

    # ---------------------------------------------------------------------------------------
    def start_standalone(self):
        self.standalone_number += 1
        recording = self.out / f"relayed-{self.standalone_number}.wav"
        argv = [str(self.standalone_path), "--headless", "--relay", "on" if self.enabled else "off",
                "--record", str(recording)]
        self.standalone = StampedProcess(argv, self.environment(), self.out / "quorvia.err")
        self.last_command = None
        self.reasons = 1
        self.linked = False
        self.quorvia_recording = False
        self.quorvia_started = time.monotonic()
        self.quorvia_rss_start = None
        self.recordings.append(recording)
        if self.wait_standalone(lambda e: e.get("event") == "ready", 10000) is None:
            self.breaks.add("alive", "quorvia did not start")
            return False
        return True

    def stop_standalone(self):
        self.mark(now_ms(), UNKNOWN)
        if self.recording:
            self.recording_unknown = True
        rss = self.standalone.rss_kb()
        if self.quorvia_rss_start and rss:
            self.quorvia_lives.append((time.monotonic() - self.quorvia_started, self.quorvia_rss_start, rss))
        self.standalone.stop("quit")
        self.drain_standalone()
        self.reasons_by_recording[self.recordings[-1]] = self.reasons
        self.linked = False
        self.mark(now_ms())

    def standalone_event(self, stamp, event):
        """Follows quorvia's JSON lines: the relay's state as quorvia sees it, and the commands."""
        if event is None:
            return
        kind = event.get("event")
        if kind == "relayEnabled":
            self.enabled = bool(event.get("enabled"))
            self.reasons += 1
            self.mark(stamp)
        elif kind == "relay":
            self.linked = bool(event.get("connected"))
            self.reasons += 1
            self.mark(stamp)
        elif kind == "sent" and event.get("text") in ("record_start", "record_end"):
            self.quorvia_recording = event.get("text") == "record_start"
            if event.get("ok"):
                self.recording = self.quorvia_recording
                self.recording_unknown = self.recording_unknown and self.recording
                self.reasons += 1
            self.mark(stamp)
        elif kind == "message":
            self.reasons += 1
            name = str(event.get("text", "")).split("~")[0]
            if name == "stop" and self.last_command != "play":
                self.breaks.add("commands", f"quorvia {self.standalone_number} heard stop without a play before it")
            if name == "play" and self.last_command == "play":
                self.breaks.add("commands", f"quorvia {self.standalone_number} heard play twice in a row")
            if name in ("play", "stop"):
                self.last_command = name
        elif kind == "status":
            self.last_status = event

    def drain_standalone(self):
        while self.standalone is not None:
            try:
                stamp, event = self.standalone.lines.get_nowait()
            except queue.Empty:
                return
            self.standalone_event(stamp, event)

    def wait_standalone(self, predicate, timeout_ms):
        deadline = now_ms() + timeout_ms
        while now_ms() < deadline:
            try:
                stamp, event = self.standalone.lines.get(timeout=0.02)
            except queue.Empty:
                continue
            self.standalone_event(stamp, event)
            if event is None:
                return None
            if predicate(event):
                return event
        return None

    def standalone_action(self):
        """One quorvia command, usually while the host renders: the switch, a recording, or
        now and then a restart."""
        if self.standalone is None or not self.standalone.alive():
            return
        choice = self.random.choices(["switch", "record", "restart"], weights=[6, 2, 0.4])[0]
        self.mark(now_ms(), UNKNOWN)
        if choice == "switch":
            command = "disable" if self.enabled else "enable"
            self.count(command)
            self.standalone.write(command)
            self.wait_standalone(lambda e: e.get("event") == "relayEnabled", 2000)
        elif choice == "record":
            command = "record end" if self.quorvia_recording else "record start"
            self.count(command)
            self.standalone.write(command)
            self.wait_standalone(lambda e: e.get("event") == "sent", 500)
        else:
            self.count("quorvia restart")
            self.stop_standalone()
            time.sleep(self.random.uniform(0.05, 0.3))
            self.start_standalone()
        self.mark(now_ms())

    # ---------------------------------------------------------------------------------------
    def queue_chunk(self):
        """Queues a host action, if any, and the next few hundred milliseconds of real-time blocks
        behind the chunk being rendered, so that relay-host never waits for the soak."""
        commands = []
        choice = self.random.choices(["transport", "editor", "prepare", "none"], weights=[6, 2, 0.5, 4])[0]
        if choice == "transport":
            self.playing = not self.playing
            self.count("play" if self.playing else "stop")
            commands.append(f"transport 0 {'play' if self.playing else 'stop'}")
        elif choice == "editor":
            self.editor_open = not self.editor_open
            self.count("editor open" if self.editor_open else "editor close")
            commands.append(f"editor {'open' if self.editor_open else 'close'} 0")
        elif choice == "prepare":
            self.rate, self.block = self.random.choice([f for f in FORMATS if f != (self.rate, self.block)])
            self.count("prepare")
            commands.append(f"prepare 0 {self.rate} {self.block}")
            self.reasons += 1
            self.pending_rate_check = (now_ms() + 1500 + 500 * len(self.chunks_in_flight), self.rate, self.block)
        count = max(1, int(self.random.uniform(0.15, 0.45) * self.rate / self.block))
        commands.append(f"process 0 {count} realtime blocks")
        self.chunks_in_flight.append((self.rate, self.block))
        for command in commands:
            if not self.host.write(command):
                return False
        return True

    def collect_chunk(self, timeout_ms=30000):
        """Reads relay-host's lines up to the answer of the oldest chunk and judges its blocks."""
        rate, block_size = self.chunks_in_flight.popleft()
        period = 1000.0 * block_size / rate
        blocks = []
        deadline = now_ms() + timeout_ms
        while now_ms() < deadline:
            self.drain_standalone()
            try:
                _, event = self.host.lines.get(timeout=0.02)
            except queue.Empty:
                continue
            if event is None:
                break
            if event.get("event") == "block":
                blocks.append(event)
            elif event.get("cmd") == "process":
                if not event.get("ok"):
                    self.breaks.add("alive", f"relay-host failed a process: {event.get('error')}")
                    return False
                self.chunks += 1
                self.samples_fed += int(event.get("samples", 0))
                self.drain_standalone()
                for block in blocks:
                    if self.last_block_end is not None:
                        self.max_gap_ms = max(self.max_gap_ms, block["endedAtMs"] - self.last_block_end - period)
                    self.last_block_end = block["endedAtMs"]
                    self.judge(block, period)
                return True
            elif "cmd" in event and not event.get("ok"):
                self.breaks.add("alive", f"relay-host failed {event.get('cmd')}: {event.get('error')}")
        self.breaks.add("alive", "relay-host did not answer a process")
        return False

    def check_rate(self):
        if self.pending_rate_check is None or now_ms() < self.pending_rate_check[0]:
            return
        _, rate, block = self.pending_rate_check
        self.pending_rate_check = None
        if not self.standalone.alive() or not self.linked:
            return
        self.standalone.write("status")
        status = self.wait_standalone(lambda e: e.get("event") == "status", 2000)
        if status is None:
            self.breaks.add("alive", "quorvia did not answer status")
        elif status.get("sampleRate") != rate or status.get("blockSize") != block:
            self.breaks.add("rate", f"after prepare {rate}/{block} quorvia shows {status.get('sampleRate')}/{status.get('blockSize')}")

    # ---------------------------------------------------------------------------------------
    def run(self):
        for path in (self.bundle, self.standalone_path, self.host_path):
            if not path.exists():
                print(f"soak: {path} is missing: build first (./scripts/build.sh {self.options.build_dir})", file=sys.stderr)
                return 2

        xvfb = subprocess.Popen(["Xvfb", ":1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=open(self.out / "xvfb.log", "wb"))
        os.environ["DISPLAY"] = ":1"
        time.sleep(1.0)
        try:
            return self.soak()
        finally:
            for child in (self.host, self.standalone):
                if child is not None and child.alive():
                    child.process.kill()
            xvfb.terminate()
            xvfb.wait()

    def host_command(self, command, timeout_ms=30000):
        self.host.write(command)
        deadline = now_ms() + timeout_ms
        while now_ms() < deadline:
            try:
                _, event = self.host.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if event is None or "cmd" in event:
                return event
        return None

    def soak(self):
        print(f"== soak: {self.options.minutes:g} min, seed {self.options.seed}, relay starts "
              f"{'enabled' if self.enabled else 'disabled'}", flush=True)
        if not self.start_standalone():
            return 2
        self.host = StampedProcess([str(self.host_path), "session", str(self.bundle), "--rate", str(self.rate),
                                 "--block", str(self.block)], self.environment(), self.out / "relay-host.err")
        for command in ("create", "editor open 0"):
            answer = self.host_command(command)
            if answer is None or not answer.get("ok"):
                print(f"soak: relay-host failed {command}: {answer}", file=sys.stderr)
                return 2
        self.editor_open = True
        if self.wait_standalone(lambda e: e.get("event") == "relay" and e.get("connected"), 8000) is None:
            print("soak: the relay did not link", file=sys.stderr)
            return 2

        # Two chunks in flight from here on: relay-host always has the next one queued.
        self.queue_chunk()
        warm_up = 8
        end = time.monotonic() + 60 * self.options.minutes
        next_report = time.monotonic() + 30
        while time.monotonic() < end:
            if not self.queue_chunk():
                self.breaks.add("alive", "relay-host's input closed")
                break
            if self.random.random() < 0.6:
                time.sleep(self.random.uniform(0.0, 0.15))
                self.standalone_action()
            if not self.collect_chunk():
                break
            if not self.host.alive():
                self.breaks.add("alive", f"relay-host exited ({self.host.process.returncode})")
                break
            if not self.standalone.alive():
                self.breaks.add("alive", f"quorvia {self.standalone_number} exited ({self.standalone.process.returncode})")
                self.start_standalone()
            self.check_rate()
            # Memory is first sampled after warm-up: the first blocks, the editor painted.
            warm_up -= 1
            if warm_up == 0:
                self.rss["host_start"] = self.host.rss_kb()
                self.rss["quorvia_start"] = self.standalone.rss_kb()
            if self.quorvia_rss_start is None and self.linked and time.monotonic() - self.quorvia_started > 3:
                self.quorvia_rss_start = self.standalone.rss_kb()
            if time.monotonic() > next_report:
                next_report += 30
                print(f"  {int(end - time.monotonic())} s left: {sum(self.actions.values())} actions, "
                      f"{self.breaks.total()} breaks", flush=True)

        while self.chunks_in_flight and self.host.alive():
            if not self.collect_chunk():
                break

        self.rss["host_end"] = self.host.rss_kb()
        self.rss["quorvia_end"] = self.standalone.rss_kb()
        self.stop_standalone()
        self.check_memory()
        host_alive = self.host.alive()
        self.host.stop("quit")
        if not host_alive:
            self.breaks.add("alive", "relay-host was gone at the end")

        self.check_recordings()
        return self.report()

    def check_memory(self):
        """relay-host lives from start to end. quorvia restarts now and then, so each of its
        processes that lived long enough to show a trend is judged from its own warm-up to its
        quit; the start and end figures reported are those of the first and the last one."""
        def grew(start, finish):
            return start and finish and finish - start > RSS_TOLERANCE_KB + RSS_TOLERANCE_RATIO * start

        if grew(self.rss.get("host_start"), self.rss.get("host_end")):
            self.breaks.add("memory", f"relay-host grew from {self.rss['host_start']} kB to {self.rss['host_end']} kB")
        for seconds, start, finish in self.quorvia_lives:
            if seconds >= 30 and grew(start, finish):
                self.breaks.add("memory", f"quorvia grew from {start} kB to {finish} kB in {seconds:.0f} s")
        if self.quorvia_lives:
            longest = max(self.quorvia_lives)
            self.rss["quorvia_longest_seconds"] = round(longest[0])
            self.rss["quorvia_longest_start"], self.rss["quorvia_longest_end"] = longest[1], longest[2]

    def check_recordings(self):
        self.recorded_frames = 0
        self.foreign_frames = 0
        self.recorded_runs = 0
        for path in self.recordings:
            if not path.exists():
                continue
            frames, foreign, runs = check_recording(path, self.index)
            self.recorded_frames += frames
            self.foreign_frames += foreign
            self.recorded_runs += runs
            if foreign:
                self.breaks.add("audio", f"{path.name}: {foreign} of {frames} frames are not the host's signal")
            # The signal may break only where the relay had a reason to restart it.
            allowed = self.reasons_by_recording.get(path)
            if allowed is not None and runs > allowed:
                self.breaks.add("audio", f"{path.name}: the host's signal breaks {runs - 1} times, "
                                         f"with {allowed} commands or switches that could explain it")
            path.unlink()

    def report(self):
        tried = sum(self.actions.values())
        mib = lambda kb: f"{kb / 1024:.1f}" if kb else "?"
        held = (f"{self.options.minutes:g} min real time, {self.chunks} chunks, {self.samples_fed} samples fed, "
                f"longest pause between blocks {self.max_gap_ms:.1f} ms beyond the block period, "
                f"{self.blocks_checked} blocks checked with the relay off, {self.recorded_frames} frames recorded "
                f"in {self.recorded_runs} runs of the host's signal; "
                f"RSS relay-host {mib(self.rss.get('host_start'))} -> {mib(self.rss.get('host_end'))} MiB, "
                f"quorvia {mib(self.rss.get('quorvia_start'))} -> {mib(self.rss.get('quorvia_end'))} MiB "
                f"(longest-lived process, {self.rss.get('quorvia_longest_seconds', 0)} s: "
                f"{mib(self.rss.get('quorvia_longest_start'))} -> {mib(self.rss.get('quorvia_longest_end'))} MiB)")
        record = {
            "kind": "soak",
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "commit": source_commit(),
            "minutes": self.options.minutes,
            "seed": self.options.seed,
            "actions": tried,
            "actionsByKind": self.actions,
            "breaks": self.breaks.total(),
            "breaksByInvariant": self.breaks.counts,
            "examples": self.breaks.examples,
            "chunks": self.chunks,
            "samplesFed": self.samples_fed,
            "blocksCheckedRelayOff": self.blocks_checked,
            "framesRecorded": self.recorded_frames,
            "recordedRuns": self.recorded_runs,
            "maxPauseMs": round(self.max_gap_ms, 1),
            "foreignFrames": self.foreign_frames,
            "rssKb": self.rss,
            "held": held,
        }
        folder = self.build / "test-output" / "reliability"
        folder.mkdir(parents=True, exist_ok=True)
        with open(folder / "soak.jsonl", "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")

        print(f"== soak summary (seed {self.options.seed})")
        print(f"actions tried: {tried} " + json.dumps(self.actions, sort_keys=True))
        print(held)
        print(f"invariant breaks: {self.breaks.total()} " + json.dumps(self.breaks.counts, sort_keys=True))
        for example in self.breaks.examples:
            print(f"  {example}")
        print(f"record appended to {folder / 'soak.jsonl'} (scripts/reliability.py shows it)")
        return 1 if self.breaks.total() else 0


def source_commit():
    """The commit the soaked build came from (with "+" when the tree had changes), so a row of the
    table says which code it measured."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return commit + ("+" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--build-dir", default="build")
    options = parser.parse_args()

    if os.environ.get("QUORVIA_ISOLATED") != "1":
        # The relay's names are machine-wide: run in a namespace of our own, as the tests do.
        if options.seed is None:
            options.seed = random.SystemRandom().randrange(1 << 31)
        argv = [str(ROOT / "scripts" / "isolate.sh"), sys.executable, str(Path(__file__).resolve()),
                "--minutes", str(options.minutes), "--seed", str(options.seed), "--build-dir", options.build_dir]
        return subprocess.call(argv)

    if options.seed is None:
        options.seed = random.SystemRandom().randrange(1 << 31)
    return Soak(options).run()


if __name__ == "__main__":
    sys.exit(main())
