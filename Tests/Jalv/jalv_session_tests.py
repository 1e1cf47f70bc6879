#!/usr/bin/env python3
"""A second real LV2 host: Debian's jalv (its GTK front end, which shows the plug-in's editor)
runs the built Quorvia.lv2 on a private JACK server next to the built quorvia.

    jalv_session_tests.py --bundle B --uri U --quorvia Q --output-dir D

The server (`jackd -S -d dummy`: synchronous, a name of its own) starts with 8192-frame periods,
so jalv instantiates the plug-in with that bound, and then runs 1024-frame periods
(jack_bufsize), as Ardour does with LV2. jack_simple_client feeds jalv its 200-sample wavetable (left: one step a
sample, right: three), which a single lost or doubled sample puts out of phase. quorvia starts
with the relay switched off; the editor links; then quorvia switches the relay on
("start_listen"), jack_transport rolls and stops the transport ("play", "stop"), quorvia
switches the relay off ("stop_listen") and jalv quits. jack_capture records the source and
jalv's outputs side by side the whole time, and a transport observer (libjack through ctypes)
notes the cycle each transport change took effect in. The test checks:

  - the link comes up at 48000 Hz announcing 8192-sample blocks, and "relay_connected~0" when
    jalv quits;
  - "play" and "stop" were stamped by the plug-in within the cycles the transport started and
    stopped rolling in;
  - jalv's output is the source untouched outside one stretch of whole cycles and silent inside
    it, and quorvia's recording is the source of exactly those cycles, bit for bit;
  - every process exits cleanly (quorvia with 0), and quorvia reports no lost samples.

A failed run is tried again (three runs at most) only when jackd reported an xrun: a client that
missed a cycle on a busy machine breaks the signal for reasons that are not the relay's.

Exits 0 on success, 1 on failure, 77 when jalv or jackd is not installed. Puts itself in a
private namespace (scripts/isolate.sh), where the relay's names, JACK's sockets under /dev/shm,
HOME and the X display are its own.
"""
import argparse
import array
import ctypes
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "scripts"))
from compare_wav import read_float_wav  # noqa: E402
from json_process import JsonProcess  # noqa: E402

SKIP = 77
RATE = 48000
ANNOUNCED_BLOCK = 8192
PERIOD = 1024
PERIOD_US = PERIOD * 1e6 / RATE
TABLE_SIZE = 200
JALV_CLIENT = "relay"
SOURCE_CLIENT = "source"
ATTEMPTS = 3
TOOLS = ("jack_simple_client", "jack_transport", "jack_capture", "jack_lsp", "jack_connect", "jack_bufsize",
         "Xvfb")

# jack_transport_query's states
STOPPED, ROLLING = 0, 1


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print(f"[jalv-test {time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_until(predicate, timeout_s, interval_s=0.05):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval_s)
    return predicate()


def stop(process, sig=signal.SIGTERM, timeout_s=10):
    """Ends a child with sig (killing it if it lingers); returns its exit status."""
    if process is None:
        return None
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def wavetable():
    """jack_simple_client's table: 0.2 * (float) sin (...), stored as float."""
    values = [0.2 * struct.unpack("f", struct.pack("f", math.sin(i / TABLE_SIZE * math.pi * 2.0)))[0]
              for i in range(TABLE_SIZE)]
    return array.array("f", values).tolist()


class TransportObserver:
    """Polls the server's transport every millisecond through libjack and keeps, for each cycle
    it saw, (state, frame, cycle start in JACK's microseconds), and the offset from JACK's clock
    (CLOCK_MONOTONIC_RAW) to the one the plug-in stamps its commands with (CLOCK_MONOTONIC)."""

    def __init__(self, server):
        os.environ["JACK_DEFAULT_SERVER"] = server
        self.jack = ctypes.CDLL("libjack.so.0")
        self.jack.jack_client_open.restype = ctypes.c_void_p
        self.jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
        self.jack.jack_client_close.argtypes = [ctypes.c_void_p]
        self.jack.jack_transport_query.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.jack.jack_get_time.restype = ctypes.c_uint64
        no_start_server = 0x01
        self.client = None
        # libjack gives its listening thread a second to start, which a busy machine can miss.
        for _ in range(3):
            self.client = self.jack.jack_client_open(b"transport-observer", no_start_server, None)
            if self.client:
                break
            time.sleep(0.5)
        check(self.client, "the transport observer could not open a JACK client")
        self.cycles = []
        self.offsets_us = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        position = ctypes.create_string_buffer(256)  # jack_position_t is 136 bytes
        while self.running:
            before = time.monotonic_ns() // 1000
            jack_now = self.jack.jack_get_time()
            after = time.monotonic_ns() // 1000
            state = self.jack.jack_transport_query(self.client, position)
            usecs, = struct.unpack_from("<Q", position.raw, 8)
            frame, = struct.unpack_from("<I", position.raw, 20)
            if not self.cycles or self.cycles[-1][2] != usecs:
                self.cycles.append((state, frame, usecs))
                self.offsets_us.append((before + after) / 2 - jack_now)
            time.sleep(0.001)

    def close(self):
        self.running = False
        self.thread.join()
        self.jack.jack_client_close(self.client)

    def to_monotonic_us(self, jack_us):
        offsets = sorted(self.offsets_us)
        return jack_us + offsets[len(offsets) // 2]

    def change_cycles(self):
        """For the cycle the transport started rolling in and the one it stopped in: its start
        and the next cycle's (CLOCK_MONOTONIC, µs), and the frames rolled. A cycle the poll
        missed is reckoned from the nearest one it saw (the transport's frame counts whole
        periods) and given one period."""
        cycles = self.cycles
        rolling = [i for i, c in enumerate(cycles) if c[0] == ROLLING]
        check(rolling, f"the transport observer never saw the transport roll: {cycles[:5]}...")
        after = rolling[-1] + 1
        check(after < len(cycles) and cycles[after][0] == STOPPED,
              f"the transport observer never saw the transport stop: {cycles[after:after + 3]}")
        rolled = cycles[after][1]

        def window(index, seen, reckoned):
            if seen:
                start = cycles[index][2]
                end = cycles[index + 1][2] if index + 1 < len(cycles) else start + PERIOD_US
            else:
                start, end = reckoned, reckoned + PERIOD_US
            return self.to_monotonic_us(start), self.to_monotonic_us(end)

        first, last = cycles[rolling[0]], cycles[rolling[-1]]
        play = window(rolling[0], first[1] == 0, first[2] - first[1] / PERIOD * PERIOD_US)
        stop_ = window(after, last[1] == rolled - PERIOD, last[2] + (rolled - last[1]) / PERIOD * PERIOD_US)
        return play, stop_, rolled

def jack_ports(env, *extra):
    result = subprocess.run(["jack_lsp", *extra], env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.splitlines() if result.returncode == 0 else []


def message_stamp_us(events, word):
    """The plug-in's stamp (ms, CLOCK_MONOTONIC) of the first "word~..." message, in µs."""
    for event in events:
        text = event.get("text", "") if event.get("event") == "message" else ""
        if text.startswith(word + "~"):
            return float(text.split("~")[1]) * 1000.0
    return None


def channels_of(path, expected_channels):
    channels, rate, frames = read_float_wav(path)
    check(channels == expected_channels and rate == RATE, f"{path.name} has {channels} channels at {rate} Hz")
    samples = array.array("f")
    samples.frombytes(frames[:len(frames) // 4 * 4])
    return [samples[c::channels].tolist() for c in range(channels)]


def wavetable_phase(left, right, table):
    """The phase k (mod 200) of the source's first sample, checked for every sample: left is
    table[k + i], right table[3 (k + i)]. None when no phase fits."""
    for k in range(TABLE_SIZE):
        if left[:2] == [table[(k + i) % TABLE_SIZE] for i in range(2)]:
            bad = next((i for i in range(len(left)) if left[i] != table[(k + i) % TABLE_SIZE]
                        or right[i] != table[3 * (k + i) % TABLE_SIZE]), None)
            return k if bad is None else None
    return None


def describe_difference(got, expected, table, phase):
    """Where a relayed channel first leaves the source, and by how many samples it slipped."""
    first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]), None)
    if first is None:
        return f"{len(got)} samples recorded for {len(expected)}: the shorter one is a prefix of the other"
    for slip in range(-TABLE_SIZE // 2, TABLE_SIZE // 2):
        window = got[first:first + 8]
        if window and window == [table[(phase + first + slip + i) % TABLE_SIZE] for i in range(len(window))]:
            what = f"{slip} samples lost" if slip > 0 else f"{-slip} samples doubled"
            return f"the recording leaves the source at sample {first}: {what} there"
    return f"the recording leaves the source at sample {first} ({got[first:first + 4]} for {expected[first:first + 4]})"


def run(options, out, attempt):
    bundle = Path(options.bundle).resolve()
    server = f"quorvia-jalv-{os.getpid()}-{attempt}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1",
               LV2_PATH=str(bundle.parent), QUORVIA_STANDALONE_PATH=str(Path(options.quorvia).resolve()),
               NO_AT_BRIDGE="1")
    capture_file = out / "jalv-capture.wav"
    recording = out / "jalv-relayed.wav"
    for stale in (capture_file, recording):
        stale.unlink(missing_ok=True)

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=open(out / "xvfb.log", "wb"))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    check(display.isdigit(), "Xvfb did not start")
    env["DISPLAY"] = f":{display}"

    jackd = quorvia = source = jalv = capture = transport = observer = None
    events = []
    codes = {}
    started = time.monotonic()
    try:
        # Synchronous (-S): the server waits for every client before the next cycle, so a
        # client the machine holds up delays the cycle instead of missing it.
        jackd = subprocess.Popen(["jackd", "-n", server, "--no-realtime", "-S", "-d", "dummy", "-r", str(RATE),
                                  "-p", str(ANNOUNCED_BLOCK)], env=env, stdout=open(out / "jackd.log", "wb"),
                                 stderr=subprocess.STDOUT)
        check(wait_until(lambda: "system:playback_1" in jack_ports(env), 10), "the JACK server came up")
        observer = TransportObserver(server)

        # quorvia is serving before the plug-in looks for it, with the relay switched off.
        quorvia_env = dict(env)
        quorvia_env.pop("DISPLAY")
        quorvia = JsonProcess([options.quorvia, "--headless", "--relay", "off", "--record", str(recording)],
                              quorvia_env, out / "quorvia.err")
        check(quorvia.wait_for(lambda e: e.get("event") == "ready", 15, events) is not None, "quorvia started")

        jalv = subprocess.Popen(["jalv.gtk3", "--jack-name", JALV_CLIENT, "--exact-jack-name", options.uri],
                                env=env, stdin=subprocess.DEVNULL, stdout=open(out / "jalv.log", "wb"),
                                stderr=subprocess.STDOUT)
        check(wait_until(lambda: f"{JALV_CLIENT}:audio_out_2" in jack_ports(env), 30),
              "jalv's ports did not appear (see jalv.log)")
        # jalv instantiated the plug-in with the 8192-frame bound; from now on it runs 1024.
        resized = subprocess.run(["jack_bufsize", str(PERIOD)], env=env, capture_output=True, text=True, timeout=10)
        check(resized.returncode == 0, f"jack_bufsize {PERIOD} failed: {resized.stdout}{resized.stderr}")

        source = subprocess.Popen(["jack_simple_client", SOURCE_CLIENT, server], env=env, stdin=subprocess.DEVNULL,
                                  stdout=open(out / "jack_simple_client.log", "wb"), stderr=subprocess.STDOUT)
        check(wait_until(lambda: f"{SOURCE_CLIENT}:output2" in jack_ports(env), 10), "jack_simple_client started")
        for channel in (1, 2):
            subprocess.run(["jack_connect", f"{SOURCE_CLIENT}:output{channel}", f"{JALV_CLIENT}:audio_in_{channel}"],
                           env=env, check=True, timeout=10)

        ports = [f"{SOURCE_CLIENT}:output1", f"{SOURCE_CLIENT}:output2",
                 f"{JALV_CLIENT}:audio_out_1", f"{JALV_CLIENT}:audio_out_2"]
        capture = subprocess.Popen(["jack_capture", "--daemon", "-f", "wav", "-c", "4",
                                    *[a for p in ports for a in ("--port", p)], str(capture_file)],
                                   env=env, stdout=subprocess.DEVNULL, stderr=open(out / "jack_capture.log", "wb"))
        check(wait_until(lambda: all(any(line.strip().startswith("jack_capture") for line in jack_ports(env, "-c", p)[1:])
                                     for p in ports), 10), "jack_capture is connected to the source and to jalv")

        link = quorvia.wait_for(lambda e: e.get("event") == "relay" and e.get("connected"), 45, events)
        check(link is not None, "the plug-in in jalv never linked to quorvia (its editor did not open?)")
        log(f"linked {time.monotonic() - started:.1f} s after the start: {link}")
        check(link.get("sampleRate") == RATE and link.get("blockSize") == ANNOUNCED_BLOCK,
              f"the link announced {link}, not {RATE} Hz with blocks up to {ANNOUNCED_BLOCK}")

        transport = subprocess.Popen(["jack_transport"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=open(out / "jack_transport.log", "wb"),
                                     text=True)
        transport.stdin.write("locate 0\n")
        transport.stdin.flush()

        def say(process, text):
            process.stdin.write(text + "\n")
            process.stdin.flush()

        def message(word, timeout_s=10):
            found = quorvia.wait_for(lambda e: e.get("event") == "message" and e.get("text", "").startswith(word),
                                     timeout_s, events)
            check(found is not None, f'"{word}" did not reach quorvia')

        quorvia.write("enable")
        message("start_listen")
        time.sleep(0.5)
        say(transport, "play")
        message("play")
        time.sleep(1.0)
        say(transport, "stop")
        message("stop~")
        time.sleep(0.5)
        quorvia.write("disable")
        message("stop_listen")
        time.sleep(0.5)
        # The capture ends before jalv leaves the graph: the server hands the other clients
        # silence for a cycle or two while a client goes.
        codes["jack_capture"] = stop(capture, signal.SIGINT)

        # jalv closes its window and the plug-in on SIGINT, as on its own quit; the relay says
        # it leaves.
        codes["jalv"] = stop(jalv, signal.SIGINT, 20)
        message("relay_connected~0")
        time.sleep(0.3)
    finally:
        if observer is not None:
            observer.close()
        if transport is not None:
            try:
                transport.stdin.write("quit\n")
                transport.stdin.close()
            except (BrokenPipeError, OSError):
                pass
            try:
                codes["jack_transport"] = transport.wait(5)
            except subprocess.TimeoutExpired:
                codes["jack_transport"] = stop(transport)
        codes.setdefault("jalv", stop(jalv, signal.SIGINT, 20))
        codes.setdefault("jack_capture", stop(capture, signal.SIGINT))
        codes["jack_simple_client"] = stop(source)
        if quorvia is not None:
            quorvia.stop(timeout_s=15)
            quorvia.wait_for(lambda e: False, 0.5, events)
            codes["quorvia"] = quorvia.process.returncode
        codes["jackd"] = stop(jackd)
        stop(xvfb)

    log(f"exit codes: {codes}")
    check(codes.get("quorvia") == 0, f"quorvia exited with {codes.get('quorvia')}")
    for name in ("jalv", "jack_capture", "jack_simple_client", "jack_transport"):
        check(codes.get(name) == 0, f"{name} exited with {codes.get(name)}")

    # The plug-in stamps each command in the block it decides it in, with CLOCK_MONOTONIC.
    play_cycle, stop_cycle, rolled = observer.change_cycles()
    for word, (cycle, following) in (("play", play_cycle), ("stop", stop_cycle)):
        stamp = message_stamp_us(events, word)
        check(stamp is not None, f"no stamp on {word}")
        offset, length = (stamp - cycle) / 1000, (following - cycle) / 1000
        log(f'"{word}" stamped {offset:.2f} ms into the {length:.2f} ms cycle the transport changed in')
        check(0 <= offset < length, f'"{word}" was stamped {offset:.2f} ms from the start of the cycle the '
                                    f"transport changed in, not within its {length:.2f} ms")

    # Each command once, in this order, between the link's announcement and its end.
    texts = [e["text"] for e in events if e.get("event") == "message"]
    words = [text.split("~")[0] for text in texts]
    check(words == ["relay_connected", "start_listen", "play", "stop", "stop_listen", "relay_connected"]
          and texts[0] == f"relay_connected~1~{RATE}~{ANNOUNCED_BLOCK}" and texts[-1] == "relay_connected~0",
          f"quorvia heard {texts}")

    xruns = [e for e in events if e.get("event") == "xruns"]
    check(not any(e.get("lostSamples") for e in xruns), f"quorvia lost samples: {xruns}")

    table = wavetable()
    source_left, source_right, out_left, out_right = channels_of(capture_file, 4)
    # jack_capture records from its first cycle, before its ports are connected.
    first = next((c for c in range(len(source_left) // PERIOD) if any(source_left[c * PERIOD:(c + 1) * PERIOD])), 0)
    source_left, source_right, out_left, out_right = (
        channel[first * PERIOD:] for channel in (source_left, source_right, out_left, out_right))
    phase = wavetable_phase(source_left, source_right, table)
    check(phase is not None, "the captured source is not jack_simple_client's wavetable, whole and in order")

    # Cycle by cycle (the capture starts with one): jalv passes its input untouched or is silent.
    cycles = len(source_left) // PERIOD
    muted = []
    for c in range(cycles):
        span = slice(c * PERIOD, (c + 1) * PERIOD)
        if out_left[span] == source_left[span] and out_right[span] == source_right[span]:
            continue
        check(not any(out_left[span]) and not any(out_right[span]),
              f"jalv's output in captured cycle {c} is neither its input nor silence")
        muted.append(c)
    check(muted, "jalv's output was never muted")
    check(muted == list(range(muted[0], muted[-1] + 1)) and 0 < muted[0] and muted[-1] < cycles - 1,
          f"jalv muted captured cycles {muted[0]}..{muted[-1]} of {cycles}, not one stretch inside the capture")
    start, end = muted[0] * PERIOD, (muted[-1] + 1) * PERIOD
    log(f"jalv muted captured samples [{start}, {end}): {len(muted)} cycles; the transport rolled {rolled} frames")
    check(rolled % PERIOD == 0 and 0 < rolled < end - start,
          f"the transport rolled {rolled} frames, not whole cycles within the {end - start} muted samples")

    relayed_left, relayed_right = channels_of(recording, 2)
    for name, got, expected in (("left", relayed_left, source_left[start:end]),
                                ("right", relayed_right, source_right[start:end])):
        check(got == expected, f"{name}: {describe_difference(got, expected, table, (phase + start) % TABLE_SIZE)}")
    log(f"quorvia recorded the {end - start} muted samples of both channels bit for bit")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--uri", required=True)
    parser.add_argument("--quorvia", required=True)
    parser.add_argument("--output-dir", required=True)
    options = parser.parse_args()

    absent = [tool for tool in ("jalv.gtk3", "jackd") if shutil.which(tool) is None]
    if absent:
        print(f"jalv_session_tests: skipped, {', '.join(absent)} not installed (scripts/setup.sh installs them)",
              file=sys.stderr)
        return SKIP
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"jalv_session_tests: {', '.join(missing)} not installed (scripts/setup.sh installs them)",
              file=sys.stderr)
        return 1

    if os.environ.get("QUORVIA_ISOLATED") != "1":
        return subprocess.call([str(PROJECT / "scripts" / "isolate.sh"), sys.executable, str(Path(__file__).resolve())]
                               + sys.argv[1:])

    out = Path(options.output_dir) / "jalv"
    out.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    for attempt in range(1, ATTEMPTS + 1):
        try:
            run(options, out, attempt)
            break
        except Failure as failure:
            # Without real-time scheduling a busy machine can make the server's clients miss
            # a cycle (jackd logs an XRun), and a cycle missed breaks the signal for reasons
            # of the machine, not of the relay: only then is the run tried again.
            log_text = (out / "jackd.log").read_text(errors="replace") if (out / "jackd.log").exists() else ""
            xruns = log_text.count("XRun")
            if xruns == 0 or attempt == ATTEMPTS:
                log(f"FAILED: {failure} (jackd reported {xruns} xruns; logs in {out})")
                return 1
            log(f"attempt {attempt} failed ({failure}) while jackd reported {xruns} xruns: once more")
    log(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
