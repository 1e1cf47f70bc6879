#!/usr/bin/env python3
"""End-to-end tests with a real DAW: Debian's Ardour 7 hosts the built Quorvia.vst3 or Quorvia.lv2
next to the built quorvia.

    ardour_session_tests.py CASE [--format vst3|lv2] --bundle B --standalone Q --output-dir D

--format says what B is (vst3 by default). Ardour finds a VST3 bundle in ~/.vst3 through the cache
its scanner writes, an LV2 bundle through LV2_PATH, which then names only the bundle's folder.

CASE is one of:
  headless  ardour7-lua (the "None (Dummy)" backend, no windows) makes a session with a stereo
            track and the plug-in, rolls and stops. No editor is ever built there, so the plug-in
            maps no shared region: it passes the track through untouched, quorvia hears nothing,
            and Ardour exits cleanly.
  editor    the full ardour under Xvfb opens that session with the plug-in's editor window open:
            the editor links to quorvia and shows "Connected"; play and stop from Ardour's
            transport reach quorvia, the track's audio arrives in quorvia's recording (the armed
            track's own capture of its input, bit for bit), and Ardour quits cleanly, telling
            quorvia it left.

Exits 0 on success, 1 on failure, 77 when Ardour or the X tools are missing. The process puts
itself in a private namespace (scripts/isolate.sh) where the relay's machine-wide names, HOME
and the X display are its own.
"""
import argparse
import json
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(PROJECT, "scripts"))
from compare_wav import read_float_wav  # noqa: E402

ARDOUR_LIBS = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIBS, "ardour-vst3-scanner")
SKIP = 77
LV2_URI = "https://quorvia.example/lv2/relay"
# The largest block each format's plug-in is prepared with in Ardour: VST3 gets the period, LV2
# the bound of its buf-size feature, while Ardour runs 1024-sample periods for both.
ANNOUNCED_BLOCK = {"vst3": 1024, "lv2": 8192}

# The Dummy backend's "Sine Wave" device feeds every input a sine at -18 dBFS.
ARDOUR_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Sine Wave" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""

SESSION_SCRIPT = """
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_device_name ("Sine Wave")
assert (create_session ("{folder}", "relay", 48000), "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "Relay", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "{plugin}", ARDOUR.PluginType.{type}, "")
assert (not plugin:isnil (), "Quorvia is not among Ardour's plug-ins")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in was not inserted")
-- The track has no regions: it plays what comes in. Controls change in the next process
-- cycle, so give the engine a moment before the session is saved.
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
-- Armed, the track writes its own input to the session's audio files whenever the transport
-- rolls with the session's record switch on: what the plug-in was fed, to compare with.
if not {roll} then
    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep (500000)
print ("ids " .. track:to_stateful ():id ():to_s () .. " " .. plugin:to_stateful ():id ():to_s ())
-- The track's inputs reach the backend's capture ports a moment after the track exists.
for _ = 1, 50 do
    if track:input ():audio (0):connected () and track:input ():audio (1):connected () then break end
    ARDOUR.LuaAPI.usleep (100000)
end
print ("inputs connected " .. tostring (track:input ():audio (0):connected () and track:input ():audio (1):connected ()))
if {roll} then
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (1500000)
    print ("rolling " .. tostring (Session:transport_rolling ()))
    print ("meter " .. track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
           .. " " .. track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterPeak))
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (500000)
    print ("rolling " .. tostring (Session:transport_rolling ()))
end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("closed")
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print(f"[ardour-test {time.strftime('%H:%M:%S')}] {text}", flush=True)


class Standalone:
    """The built quorvia, headless, with its JSON event lines collected by a thread."""

    def __init__(self, path, record_path, env):
        env = dict(env)
        env.pop("DISPLAY", None)  # no window: the test reads its events
        help_text = subprocess.run([path, "--help"], capture_output=True, text=True, env=env).stdout
        mode = ["--headless"] if "--headless" in help_text else []
        self.process = subprocess.Popen([path, *mode, "--record", record_path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def _drain(self, timeout):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            return False
        log(f"quorvia: {line}")
        self.seen.append(line)
        return True

    def wait_for(self, text, timeout):
        """Waits for an event line containing text; returns it, or None."""
        deadline = time.monotonic() + timeout
        index = 0
        while True:
            while index < len(self.seen):
                if text in self.seen[index]:
                    return self.seen[index]
                index += 1
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            self._drain(min(remaining, 0.2))

    def settle(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._drain(0.1)

    def quit(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.settle(0.3)
        return self.process.returncode


def ardour_environment(home):
    env = dict(os.environ)
    env["HOME"] = home
    for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    # An LV2 bundle installed for the test is the only LV2 plug-in Ardour looks for.
    lv2 = os.path.join(home, ".lv2")
    if os.path.isdir(lv2):
        env["LV2_PATH"] = lv2
    return env


def prepare_home(home, bundle, plugin_format):
    """Puts the bundle where Ardour looks, fills Ardour's plug-in cache and its settings."""
    if plugin_format == "lv2":
        lv2 = os.path.join(home, ".lv2")
        os.makedirs(lv2, exist_ok=True)
        shutil.copytree(bundle, os.path.join(lv2, "Quorvia.lv2"))
    else:
        install_vst3(home, bundle)

    config = os.path.join(home, ".config", "ardour7")
    os.makedirs(config, exist_ok=True)
    open(os.path.join(config, ".a7"), "w").close()  # no first-run wizard
    with open(os.path.join(config, "config"), "w") as f:
        f.write(ARDOUR_CONFIG)


def install_vst3(home, bundle):
    vst3 = os.path.join(home, ".vst3")
    os.makedirs(vst3, exist_ok=True)
    installed = os.path.join(vst3, "Quorvia.vst3")
    shutil.rmtree(installed, ignore_errors=True)
    shutil.copytree(bundle, installed)

    # Ardour trusts its cache only when the module is at least a second older than the cache.
    module = os.path.join(installed, "Contents", "x86_64-linux", "Quorvia.so")
    past = time.time() - 10
    os.utime(module, (past, past))

    env = ardour_environment(home)
    env["LD_LIBRARY_PATH"] = ARDOUR_LIBS
    scan = subprocess.run([SCANNER, "-f", installed], env=env, capture_output=True, text=True, timeout=60)
    check(scan.returncode == 0, f"the VST3 scanner failed ({scan.returncode}): {scan.stdout}{scan.stderr}")
    check("Found Plugin: Quorvia" in scan.stdout + scan.stderr, f"the VST3 scanner did not find Quorvia: {scan.stdout}")


# What ARDOUR.LuaAPI.new_plugin finds the plug-in by, and its type, for each format.
PLUGIN_NAMES = {"vst3": ("Quorvia", "VST3"), "lv2": (LV2_URI, "LV2")}


def make_session(home, folder, roll, plugin_format):
    """Runs ardour7-lua; returns its output lines and the track's and plug-in's ids."""
    script = os.path.join(home, "session.lua")
    plugin, plugin_type = PLUGIN_NAMES[plugin_format]
    with open(script, "w") as f:
        f.write(SESSION_SCRIPT.replace("{folder}", folder).replace("{roll}", "true" if roll else "false")
                .replace("{plugin}", plugin).replace("{type}", plugin_type))

    started = time.monotonic()
    run = subprocess.run(["ardour7-lua", script], env=ardour_environment(home), capture_output=True, text=True,
                         timeout=120, cwd=home)
    output = run.stdout + run.stderr
    log(f"ardour7-lua exited with {run.returncode} after {time.monotonic() - started:.1f} s")
    check(run.returncode == 0, f"ardour7-lua exited with {run.returncode}:\n{output}")
    check("Error:" not in output, f"the session script failed:\n{output}")
    check("closed" in output.split(), f"the session script did not finish:\n{output}")

    check("inputs connected true" in output, f"the track's inputs never reached the capture ports:\n{output}")
    ids = next((line.split()[1:3] for line in output.splitlines() if line.startswith("ids ")), None)
    check(ids is not None, f"no ids in:\n{output}")
    return output.splitlines(), ids


def plugin_log_text(home):
    folder = os.path.join(home, ".local", "state", "QuorviaRelay", "logs")
    text = ""
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    return text


def recorded_samples(path):
    channels, rate, frames = read_float_wav(path)
    samples = struct.unpack(f"<{len(frames) // 4}f", frames[: len(frames) // 4 * 4])
    return channels, rate, samples


def test_headless(args, home, work):
    prepare_home(home, args.bundle, args.format)
    standalone = Standalone(args.standalone, os.path.join(work, "headless.wav"), ardour_environment(home))
    try:
        check(standalone.wait_for('"event":"ready"', 15) is not None, "quorvia did not start")
        lines, _ = make_session(home, os.path.join(work, "session"), roll=True, plugin_format=args.format)

        rolling = [line for line in lines if line.startswith("rolling ")]
        check(rolling == ["rolling true", "rolling false"], f"the transport did not roll and stop: {rolling}")

        meter = next(line for line in lines if line.startswith("meter ")).split()[1:]
        levels = [float(value) for value in meter]
        log(f"track output while rolling: {levels} dBFS")
        # The input is a -18 dBFS sine: without a link the plug-in neither mutes nor alters it.
        check(all(abs(level + 18.0) < 0.5 for level in levels), f"the track's output was {levels} dBFS, not -18")

        standalone.settle(1.0)
        check(not any('"event":"relay"' in line or '"event":"message"' in line for line in standalone.seen),
              "quorvia heard from a plug-in that never built an editor")
        logs = plugin_log_text(home)
        check("Shared memory created sucessfully" not in logs, "the plug-in mapped the region without an editor")
    finally:
        check(standalone.quit() == 0, "quorvia did not exit cleanly")


class Display:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                         "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        self.name = f":{number}"

    def run(self, *command):
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                              timeout=30)

    def key(self, *keys):
        self.run("xdotool", "key", *keys)

    def click(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def find_window(self, name):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", name)
        ids = found.stdout.split()
        return ids[0].decode() if ids else None

    def geometry(self, window):
        text = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout.decode()
        values = dict(line.split("=", 1) for line in text.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def grab(self):
        """The whole screen as (width, height, rows of RGB bytes)."""
        xwd = self.run("xwd", "-root", "-silent")
        ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True).stdout
        header, offset, fields = [], 0, 0
        while fields < 4:
            end = ppm.index(b"\n", offset)
            line = ppm[offset:end].split(b"#")[0]
            header += line.split()
            fields = len(header)
            offset = end + 1
        check(header[0] == b"P6" and header[3] in (b"255", b"65535"), f"unexpected screen grab format {header}")
        width, height = int(header[1]), int(header[2])
        pixels = ppm[offset:]
        if header[3] == b"65535":
            pixels = pixels[0::2]  # the high byte of each big-endian sample
        return width, height, pixels[:width * height * 3]

    def close(self):
        self.process.terminate()
        self.process.wait()


def write_png(path, width, height, rgb):
    with open(path, "wb") as f:
        subprocess.run(["pnmtopng"], input=f"P6 {width} {height} 255\n".encode() + rgb, stdout=f, check=True)


def count_colour(screen, box, colour, tolerance=12):
    width, _, rgb = screen
    x0, y0, w, h = box
    count = 0
    for y in range(y0, y0 + h):
        row = rgb[(y * width + x0) * 3:(y * width + x0 + w) * 3]
        for x in range(0, len(row), 3):
            if all(abs(row[x + c] - colour[c]) <= tolerance for c in range(3)):
                count += 1
    return count


def open_editor_on_load(session_file, route_id, plugin_id):
    """Marks the plug-in's own editor window as open, as Ardour saves it when the user left it open."""
    with open(session_file) as f:
        text = f.read()
    window = (f'<Window name="P-{route_id}-{plugin_id}" visible="1" x-off="1150" y-off="560" x-size="-1" '
              f'y-size="-1" custom-ui="1"/>')
    check("<Extra>" not in text, "the session already has UI state")
    text = text.replace("</Session>", f"  <Extra>\n    <UI>\n      {window}\n    </UI>\n  </Extra>\n</Session>")
    with open(session_file, "w") as f:
        f.write(text)


def wait_until(predicate, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def test_editor(args, home, work):
    prepare_home(home, args.bundle, args.format)
    session = os.path.join(work, "session")
    _, (route_id, plugin_id) = make_session(home, session, roll=False, plugin_format=args.format)
    open_editor_on_load(os.path.join(session, "relay.ardour"), route_id, plugin_id)

    display = Display()
    recording = os.path.join(work, "editor.wav")
    standalone = Standalone(args.standalone, recording, ardour_environment(home))
    ardour = None
    ardour_log = open(os.path.join(work, "ardour.log"), "w")
    try:
        check(standalone.wait_for('"event":"ready"', 15) is not None, "quorvia did not start")

        env = ardour_environment(home)
        env["DISPLAY"] = display.name
        env["QUORVIA_STANDALONE"] = args.standalone
        started = time.monotonic()
        ardour = subprocess.Popen(["ardour", "--no-splash", "--no-announcements",
                                   os.path.join(session, "relay.ardour")],
                                  env=env, stdout=ardour_log, stderr=subprocess.STDOUT, cwd=work)

        connected = standalone.wait_for('"connected":true', 90)
        check(connected is not None, "the plug-in in Ardour never linked to quorvia")
        log(f"linked {time.monotonic() - started:.1f} s after Ardour started: {connected}")
        block = ANNOUNCED_BLOCK[args.format]
        check('"sampleRate":48000' in connected and f'"blockSize":{block}' in connected,
              f"the link announced the wrong format (expected 48000 Hz, blocks up to {block}): {connected}")

        main = wait_until(lambda: display.find_window("relay - Ardour"), 60)
        check(main, "Ardour's main window did not appear")
        editor = wait_until(lambda: display.find_window(r"Quorvia \(by Quorvia\)"), 30)
        check(editor, "the plug-in's editor window did not open")

        # The main view swaps its indicator on the link's UI message: give it a few frames.
        green = (0x04, 0xC5, 0x64)
        box = display.geometry(editor)
        log(f"editor window at {box}")

        def shows_connected():
            screen = display.grab()
            return screen if count_colour(screen, box, green) >= 40 else None

        screen = wait_until(shows_connected, 15, step=0.5) or display.grab()
        os.makedirs(args.output_dir, exist_ok=True)
        picture = os.path.join(args.output_dir, "ardour-editor.png" if args.format == "vst3" else f"ardour-editor-{args.format}.png")
        write_png(picture, *screen)
        log(f"screen written to {picture}")
        check(count_colour(screen, box, green) >= 40, "the editor does not show the green Connected indicator")

        # Roll and stop from Ardour's own transport (the space bar of its editor window), with
        # the session's record switch on (Shift+R), so the armed track keeps its input.
        main_x, main_y, main_w, main_h = display.geometry(main)
        canvas = (main_x + main_w // 2, main_y + main_h * 3 // 4)
        display.click(*canvas)
        display.key("shift+r")
        time.sleep(0.5)
        display.key("space")
        check(standalone.wait_for('"text":"play~', 15) is not None, "play did not reach quorvia")
        time.sleep(2.0)
        display.click(*canvas)
        display.key("space")
        check(standalone.wait_for('"text":"stop~', 15) is not None, "stop did not reach quorvia")

        # Save, then quit: Ardour destroys the plug-in, which tells quorvia it leaves.
        display.click(*canvas)
        display.key("ctrl+s")
        time.sleep(1.0)
        display.key("ctrl+q")
        try:
            code = ardour.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("Ardour did not quit")
        log(f"Ardour exited with {code}")
        check(code == 0, f"Ardour exited with {code}")
        check(standalone.wait_for('"text":"relay_connected~0"', 10) is not None,
              "quorvia was not told that the relay left")
    finally:
        if ardour is not None and ardour.poll() is None:
            ardour.kill()
            ardour.wait()
        ardour_log.close()
        quorvia_code = standalone.quit()
        display.close()

    check(quorvia_code == 0, "quorvia did not exit cleanly")
    channels, rate, samples = recorded_samples(recording)
    frames = len(samples) // channels
    peaks = [max((abs(s) for s in samples[c::channels]), default=0.0) for c in range(channels)]
    log(f"quorvia recorded {frames} frames at {rate} Hz, peaks {peaks}")
    check(channels == 2 and rate == 48000, f"the recording has {channels} channels at {rate} Hz")
    check(frames >= rate, f"quorvia recorded only {frames} frames of the track")
    # The Dummy backend's -18 dBFS sine on both inputs: peak 10^(-18/20) = 0.1259.
    check(all(abs(peak - 0.1259) < 0.005 for peak in peaks), f"the recorded peaks {peaks} are not the -18 dBFS sine")
    # Ardour's sine runs on across the relay's blocks and the passes of the region: a sample
    # lost or doubled on the way breaks it. Ardour splits the period the transport starts in
    # where its latency pre-roll ends (752 + 272 samples here). Hosted as VST3 the plug-in hears
    # "playing" from the block before, so "play" falls on a whole block. Hosted as LV2 the
    # time:Position events say "rolling" only for the second part: the relay stores the first
    # part while listening and "play" resets the region's positions within 0.1 ms, before
    # quorvia's reader has taken it; the reset records where that pass ended, so the reader
    # takes it first. No break is allowed in either build, unless quorvia counted the samples it
    # could not take (a reader held off on a loaded machine): a loss is never silent.
    breaks = [sine_breaks(samples[c::channels]) for c in range(channels)]
    counted = max((lost_samples(line) for line in standalone.seen if '"event":"xruns"' in line), default=0)
    log(f"breaks in the recorded sine: {breaks}; samples quorvia counted as lost: {counted}")
    allowed = 1 if counted > 0 else 0
    check(all(len(found) <= allowed for found in breaks),
          f"the recorded sine breaks (samples lost or doubled) at {breaks}, more than {allowed} times "
          f"(quorvia counted {counted} lost)")

    # The track's own input while the transport rolled, as Ardour captured it, is in quorvia's
    # recording bit for bit (from a counted break on, if there was one).
    captured = captured_input(session)
    for c in range(channels):
        relayed = samples[c::channels]
        start = breaks[c][0] + 1 if breaks[c] else 0
        at, length = find_capture(relayed, captured[c], start)
        log(f"channel {c}: Ardour's capture of {len(captured[c])} samples is in the recording from sample {at} "
            f"for {length} samples")
        check(length == len(captured[c]), f"channel {c}: quorvia's recording leaves the track's input, as Ardour "
                                          f"captured it, after {length} of its {len(captured[c])} samples")


def lost_samples(line):
    """The lostSamples of one of quorvia's xruns lines (0 for a line that is not JSON)."""
    try:
        return int(json.loads(line).get("lostSamples", 0))
    except (ValueError, AttributeError):
        return 0


def captured_input(session):
    """Both channels of what the armed track captured (Ardour writes one mono file each)."""
    folder = os.path.join(session, "interchange", os.path.basename(session), "audiofiles")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    files = [next((n for n in names if n.endswith(f"%{side}.wav")), None) for side in ("L", "R")]
    check(all(files), f"Ardour captured no input of the track: {names}")
    channels = []
    for name in files:
        count, rate, frames = read_float_wav(os.path.join(folder, name))
        check(count == 1 and rate == 48000, f"{name} has {count} channels at {rate} Hz")
        channels.append(struct.unpack(f"<{len(frames) // 4}f", frames[: len(frames) // 4 * 4]))
    # On a busy machine Ardour's record switch may catch only the end of the roll; a fifth of a
    # second still holds several periods of the sine.
    check(min(len(c) for c in channels) >= 9600, f"Ardour captured only {len(channels[0])} samples of the track's input")
    return channels


def find_capture(relayed, captured, start):
    """Where from `start` on the recording first holds the capture's opening, and for how many
    samples it follows the capture from there."""
    head = list(captured[:64])
    at = next((i for i in range(start, len(relayed) - len(head)) if list(relayed[i:i + len(head)]) == head), None)
    if at is None:
        return None, 0
    length = 0
    while length < len(captured) and at + length < len(relayed) and relayed[at + length] == captured[length]:
        length += 1
    return at, length


def sine_breaks(samples):
    """Where a pure sine's recurrence x[n+1] + x[n-1] = 2 cos(w) x[n] fails: a lost or doubled
    stretch of samples, counted once per stretch."""
    if len(samples) < 3:
        return []
    energy = sum(x * x for x in samples[1:-1])
    c = sum(samples[n] * (samples[n + 1] + samples[n - 1]) for n in range(1, len(samples) - 1)) / (2 * energy)
    peak = max(abs(x) for x in samples)
    found, last = [], -10
    for n in range(1, len(samples) - 1):
        if abs(samples[n + 1] + samples[n - 1] - 2 * c * samples[n]) > 0.01 * peak:
            if n - last > 4:
                found.append(n)
            last = n
    return found


CASES = {"headless": test_headless, "editor": test_editor}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--format", choices=sorted(PLUGIN_NAMES), default="vst3")
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--output-dir", required=True)
    args = parser.parse_args()

    needed = ["ardour7-lua"] + (["ardour", "Xvfb", "xdotool", "xwd", "xwdtopnm", "pnmtopng"] if args.case == "editor" else [])
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing or (args.format == "vst3" and not os.access(SCANNER, os.X_OK)):
        print(f"SKIPPED: missing {', '.join(missing) or SCANNER}")
        return SKIP

    isolate = os.path.join(PROJECT, "scripts", "isolate.sh")
    if os.environ.get("QUORVIA_ISOLATED") != "1" and subprocess.run([isolate, "--check"]).returncode == 0:
        os.execv(isolate, [isolate, sys.executable] + sys.argv)

    work = tempfile.mkdtemp(prefix="quorvia-ardour-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    try:
        CASES[args.case](args, home, work)
    except Failure as failure:
        log(f"FAILED: {failure}")
        ardour_log = os.path.join(work, "ardour.log")
        if os.path.exists(ardour_log):
            with open(ardour_log, errors="replace") as f:
                log("Ardour's output, last lines:\n" + "".join(f.readlines()[-30:]))
        logs = plugin_log_text(home)
        if logs:
            log("the plug-in's logs, last lines:\n" + "\n".join(logs.splitlines()[-30:]))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
