#!/usr/bin/env python3
"""quorvia playing through a real JACK server.

    jack_playback_tests.py --quorvia Q --host H --bundle B --output-dir D

For each row, starts a private jackd (dummy driver, 1024 frames a period, the row's rate) and
`quorvia --headless --audio-device JACK` on it, checks that quorvia's output ports show up,
records them with jack_capture, and plays relay-host's ramp (sample k is k / 2^23) through the
linked Quorvia.vst3 in real time:

  48000/48000  the ramp comes out of quorvia's ports bit for bit, whole and in order
  44100/48000  the server runs at 44100, the relay at 48000: quorvia resamples, and the ramp
               comes out as long as 44100/48000 of the samples fed, at the same level along it

Exits 0 on success, 1 on failure (also when jack_capture, jack_lsp or Xvfb is missing), 77 when
jackd is not installed.
Puts itself in a private namespace (scripts/isolate.sh), where the relay's names, JACK's
sockets under /dev/shm, HOME and the X display are its own; the server has a name of its own
besides (JACK_DEFAULT_SERVER).
"""
import argparse
import array
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "scripts"))
from compare_wav import read_float_wav  # noqa: E402
from json_process import JsonProcess  # noqa: E402

SKIP = 77
SERVER = "quorvia-test"
RAMP_PERIOD = 1 << 23
BLOCK = 512
SECONDS = 2.0
TOOLS = ("jack_capture", "jack_lsp", "Xvfb")

# (server rate, relay rate, bit exact)
ROWS = [(48000, 48000, True), (44100, 48000, False)]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout_s, interval_s=0.05):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval_s)
    return predicate()


def jack_ports(env, *extra):
    result = subprocess.run(["jack_lsp", *extra], env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.splitlines() if result.returncode == 0 else []


def stop(process, sig=signal.SIGTERM, timeout_s=10):
    if process is None or process.poll() is not None:
        return
    process.send_signal(sig)
    try:
        process.wait(timeout_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def left_channel(path):
    channels, rate, frames = read_float_wav(path)
    samples = array.array("f")
    samples.frombytes(frames[:len(frames) // 4 * 4])
    return rate, samples[::channels]


def run_row(paths, out, server_rate, relay_rate, bit_exact):
    name = f"{server_rate}-{relay_rate}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=SERVER, JACK_NO_AUDIO_RESERVATION="1",
               QUORVIA_STANDALONE_PATH="/nonexistent/quorvia")
    capture_file = out / f"jack-{name}.wav"
    capture_file.unlink(missing_ok=True)
    jackd = capture = quorvia = host = None
    events = []
    try:
        jackd = subprocess.Popen(["jackd", "-n", SERVER, "--no-realtime", "-d", "dummy", "-r", str(server_rate),
                                  "-p", "1024"], env=env, stdout=open(out / f"jackd-{name}.log", "wb"),
                                 stderr=subprocess.STDOUT)
        check(wait_until(lambda: "system:playback_1" in jack_ports(env), 10), "the JACK server came up")

        quorvia = JsonProcess([str(paths["quorvia"]), "--headless", "--audio-device", "JACK", "--quiet"], env,
                              out / f"quorvia-jack-{name}.err")
        check(quorvia.wait_for(lambda e: e.get("event") == "ready", 10, events) is not None, "quorvia started")
        # The device opens before quorvia announces it is ready.
        playback = next((e for e in events if e.get("event") in ("playback", "error")), None)
        check(playback is not None and playback.get("event") == "playback", f"quorvia plays through JACK: {playback}")
        check(playback.get("type") == "JACK" and playback.get("sampleRate") == server_rate,
              f"quorvia plays on the JACK server at its rate: {playback}")

        ports = jack_ports(env)
        check("quorvia:out_1" in ports and "quorvia:out_2" in ports, f"quorvia's output ports are there: {ports}")

        capture = subprocess.Popen(["jack_capture", "--daemon", "-f", "wav", "--port", "quorvia:out_1",
                                    "--port", "quorvia:out_2", str(capture_file)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(out / f"jack_capture-{name}.log", "wb"))
        check(wait_until(lambda: any(line.strip().startswith("jack_capture") for line in
                                     jack_ports(env, "-c", "quorvia:out_1")), 10),
              "jack_capture is connected to quorvia's ports")

        host = JsonProcess([str(paths["host"]), "session", str(paths["bundle"]), "--rate", str(relay_rate),
                            "--block", str(BLOCK)], env, out / f"relay-host-jack-{name}.err")
        for command in ("create", "editor open 0"):
            answer = host.command(command, 30)
            check(answer is not None and answer.get("ok"), f"relay-host {command}: {answer}")
        check(quorvia.wait_for(lambda e: e.get("event") == "relay" and e.get("connected"), 10, events) is not None,
              "the relay linked")

        blocks = int(SECONDS * relay_rate) // BLOCK
        answer = host.command(f"process 0 {blocks} realtime ramp play 0:{blocks}", SECONDS * 3 + 30)
        check(answer is not None and answer.get("ok"), f"relay-host played the ramp: {answer}")
        # Playback's queue and the capture's ring buffer empty within a few periods.
        time.sleep(1.0)
    finally:
        if host is not None:
            host.stop(timeout_s=15)
        stop(capture, signal.SIGINT)
        if quorvia is not None:
            quorvia.stop(timeout_s=15)
            quorvia.wait_for(lambda e: False, 0.5, events)
        stop(jackd)

    fed = blocks * BLOCK
    rate, played = left_channel(capture_file)
    check(rate == server_rate, f"the capture runs at the server's rate: {rate}")
    xruns = [e for e in events if e.get("event") == "xruns"]
    first = next((i for i, v in enumerate(played) if v != 0.0), None)
    check(first is not None, "something came out of quorvia's ports")
    last = max(i for i, v in enumerate(played) if v != 0.0)

    if bit_exact:
        # Sample 0 of the ramp is 0.0, so the ramp starts one before the first sound.
        start = first - 1
        check(start >= 0 and played[start] == 0.0, "silence before the ramp")
        expected = [(k % RAMP_PERIOD) / RAMP_PERIOD for k in range(fed)]
        got = list(played[start:start + fed])
        mismatch = next((k for k in range(fed) if k >= len(got) or got[k] != expected[k]), None)
        check(mismatch is None, f"the ramp came out bit for bit (first difference at sample {mismatch} "
                                f"of {fed}: {got[mismatch] if mismatch is not None and mismatch < len(got) else 'none'})")
        check(all(v == 0.0 for v in played[start + fed:]), "silence after the ramp")
        return {"row": name, "fed": fed, "played": last - start + 1, "bitExact": True, "xruns": xruns}

    # Resampled: the ramp rises from 0 to (fed - 1) / 2^23 over fed * server / relay samples.
    # Its edges ring (the step back to silence overshoots), so the level is checked along it.
    expected_length = fed * server_rate / relay_rate
    length = last - first + 1
    check(abs(length - expected_length) <= 0.01 * expected_length,
          f"the resampled ramp lasts {length} samples, {expected_length:.0f} expected (xruns: {xruns})")
    slope = relay_rate / server_rate / RAMP_PERIOD
    worst = 0.0
    for step in range(1, 20):
        i = first + length * step // 20
        expected = (i - first) * slope
        worst = max(worst, abs(played[i] - expected) / expected)
    check(worst <= 0.01, f"the resampled ramp keeps its level within 1% along its length (worst {worst:.4f})")
    return {"row": name, "fed": fed, "played": length, "expectedLength": round(expected_length),
            "worstLevelError": round(worst, 6), "xruns": xruns}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quorvia", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--output-dir", required=True)
    options = parser.parse_args()

    if shutil.which("jackd") is None:
        print("jack_playback_tests: skipped, jackd is not installed (scripts/setup.sh installs jackd2)",
              file=sys.stderr)
        return SKIP
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"jack_playback_tests: {', '.join(missing)} not installed (scripts/setup.sh installs them)",
              file=sys.stderr)
        return 1

    if os.environ.get("QUORVIA_ISOLATED") != "1":
        return subprocess.call([str(PROJECT / "scripts" / "isolate.sh"), sys.executable, str(Path(__file__).resolve())]
                               + sys.argv[1:])

    paths = {"quorvia": Path(options.quorvia), "host": Path(options.host), "bundle": Path(options.bundle)}
    out = Path(options.output_dir) / "jack"
    out.mkdir(parents=True, exist_ok=True)

    # relay-host links the instance by opening its editor, which needs a display.
    xvfb = subprocess.Popen(["Xvfb", ":5", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=open(out / "xvfb.log", "wb"))
    os.environ["DISPLAY"] = ":5"
    time.sleep(1.0)
    failed = False
    try:
        for server_rate, relay_rate, bit_exact in ROWS:
            try:
                print(run_row(paths, out, server_rate, relay_rate, bit_exact), flush=True)
            except Failure as failure:
                print(f"FAILED {server_rate}/{relay_rate}: {failure}", flush=True)
                failed = True
    finally:
        stop(xvfb)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
