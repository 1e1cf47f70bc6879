#!/usr/bin/env python3
"""How much CPU quorvia takes, idle and while a relay streams to it at small block sizes.

    scripts/reader_cpu.py [--build-dir build] [--seconds 10] [--idle-only] [--json FILE]

Inside a private namespace (scripts/isolate.sh, so the relay's machine-wide names are this
run's own) and under Xvfb (opening the editor is what links an instance):

- idle: `quorvia --headless --audio-device none` with nothing linked;
- relaying: the built Quorvia.vst3 in `relay-host session --rate 48000 --block B`, its editor
  opened so that it links, the host playing, rendering `process 0 N realtime` for the whole
  window, for each block size B.

quorvia's CPU use over the window, as a percentage of one core: the scheduler's time on a CPU
summed over its threads (/proc/PID/task/*/schedstat, in nanoseconds), or, where the kernel keeps
no such statistics, utime + stime from /proc/PID/stat (in ticks: 1 / (CLK_TCK * seconds) of a
core is the finest step). Prints one line per measurement; with --json, writes
{"idle": {...}, "block32": {...}, ...} where each entry holds cpu_percent, seconds and ticks,
or error. Exits 0 when every measurement ran, 2 when one could not.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import time
from pathlib import Path

from json_process import JsonProcess

ROOT = Path(__file__).resolve().parent.parent
RATE = 48000
BLOCK_SIZES = (32, 16)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks."""
    text = Path(f"/proc/{pid}/stat").read_text()
    # The command name may hold spaces and parentheses: the fields start after the last ')'.
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def thread_cpu_ns(pid):
    """Nanoseconds on a CPU per thread (/proc/PID/task/TID/schedstat), or None where the kernel
    keeps no scheduler statistics."""
    times = {}
    try:
        for task in Path(f"/proc/{pid}/task").iterdir():
            name = (task / "comm").read_text().strip()
            times[f"{name} {task.name}"] = int((task / "schedstat").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        return None
    return times


def measure(pid, seconds):
    start_ticks, start_ns, start = cpu_ticks(pid), thread_cpu_ns(pid), time.monotonic()
    time.sleep(seconds)
    ticks, end_ns, elapsed = cpu_ticks(pid) - start_ticks, thread_cpu_ns(pid), time.monotonic() - start
    result = {"cpu_percent": 100.0 * ticks / CLOCK_TICKS / elapsed, "seconds": elapsed, "ticks": ticks}
    if start_ns is not None and end_ns is not None:
        # Finer than ticks: the scheduler's own count, thread by thread.
        threads = {name: (end_ns[name] - start_ns.get(name, 0)) / 1e9 / elapsed * 100.0 for name in end_ns}
        result["cpu_percent"] = sum(threads.values())
        result["threads"] = {name: round(value, 3) for name, value in sorted(threads.items(), key=lambda kv: -kv[1])}
    return result


class Run:
    def __init__(self, options):
        build = (ROOT / options.build_dir).resolve()
        self.bundle = build / "Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3"
        self.standalone_path = build / "Standalone/quorvia_artefacts/Release/quorvia"
        self.host_path = build / "Tools/relay-host_artefacts/Release/relay-host"
        self.seconds = options.seconds
        self.block_sizes = () if options.idle_only else BLOCK_SIZES
        self.out = Path("/tmp/reader-cpu")
        self.out.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        # This run starts quorvia itself: the plug-in must not launch one of its own.
        self.env["QUORVIA_STANDALONE_PATH"] = "/nonexistent/quorvia"

    def relaying(self, standalone, block):
        """quorvia's CPU while a host relays at the given block size for the whole window."""
        host = JsonProcess([str(self.host_path), "session", str(self.bundle), "--rate", str(RATE),
                            "--block", str(block)], self.env, self.out / "relay-host.err")
        try:
            for command in ("create", "editor open 0", "transport 0 play"):
                answer = host.command(command)
                if answer is None or not answer.get("ok"):
                    return {"error": f"relay-host failed {command}: {answer}"}

            linked = standalone.wait_for(lambda e: e.get("event") == "relay" and e.get("connected")
                                         and e.get("blockSize") == block, 10)
            if linked is None:
                return {"error": "the relay did not link"}

            # A second to settle (the "play", the first blocks) on either side of the window.
            blocks = math.ceil((self.seconds + 2.0) * RATE / block)
            if not host.write(f"process 0 {blocks} realtime"):
                return {"error": "relay-host's input closed"}
            time.sleep(1.0)
            result = measure(standalone.process.pid, self.seconds)

            answer = host.wait_for(lambda e: e.get("cmd") == "process", self.seconds + 30)
            if answer is None or not answer.get("ok"):
                return {"error": f"relay-host failed the process run: {answer}"}
            result["maxLateMs"] = answer.get("maxLateMs")
            return result
        finally:
            host.stop()
            # Wait until quorvia has seen the relay go, so the next one links afresh.
            standalone.wait_for(lambda e: e.get("event") == "relay" and not e.get("connected"), 5)

    def run(self):
        for path in (self.bundle, self.standalone_path, self.host_path):
            if not path.exists():
                return {"setup": {"error": f"{path} is missing: build first"}}

        xvfb = subprocess.Popen(["Xvfb", ":1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=open(self.out / "xvfb.log", "wb"))
        self.env["DISPLAY"] = ":1"
        standalone = None
        try:
            time.sleep(1.0)
            standalone = JsonProcess([str(self.standalone_path), "--headless", "--audio-device", "none", "--quiet"],
                                     self.env, self.out / "quorvia.err")
            if standalone.wait_for(lambda e: e.get("event") == "ready", 10) is None:
                return {"setup": {"error": "quorvia did not come up"}}

            time.sleep(1.0)
            results = {"idle": measure(standalone.process.pid, self.seconds)}

            for block in self.block_sizes:
                results[f"block{block}"] = self.relaying(standalone, block)

            return results
        finally:
            if standalone is not None:
                standalone.stop()
            xvfb.terminate()
            xvfb.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--idle-only", action="store_true", help="measure quorvia idle only, without a relay")
    parser.add_argument("--json", default=None, help="where to write the results")
    options = parser.parse_args()

    if os.environ.get("QUORVIA_ISOLATED") != "1":
        # The relay's names are machine-wide: run in a namespace of our own, as the tests do.
        argv = [str(ROOT / "scripts" / "isolate.sh"), sys.executable, str(Path(__file__).resolve()),
                "--build-dir", str((ROOT / options.build_dir).resolve()), "--seconds", str(options.seconds)]
        if options.idle_only:
            argv += ["--idle-only"]
        if options.json:
            argv += ["--json", str(Path(options.json).resolve())]
        return subprocess.call(argv)

    results = Run(options).run()

    for name, result in results.items():
        if "error" in result:
            print(f"reader CPU {name}: {result['error']}", file=sys.stderr)
        else:
            print(f"reader CPU {name}: {result['cpu_percent']:.2f} % of a core "
                  f"({result['ticks']} ticks in {result['seconds']:.1f} s)")

    if options.json:
        Path(options.json).write_text(json.dumps(results, indent=2) + "\n")

    return 2 if any("error" in r for r in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
