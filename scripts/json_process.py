"""The child processes the measuring scripts drive (quorvia, relay-host): commands on stdin,
one JSON object per line on stdout, read by a thread of its own."""

import json
import queue
import subprocess
import threading
import time


class JsonProcess:
    """A child fed commands on stdin whose stdout carries one JSON object per line."""

    def __init__(self, argv, env, stderr_path):
        self.stderr = open(stderr_path, "ab")
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                self.lines.put(json.loads(raw))
            except ValueError:
                pass
        self.lines.put(None)

    def write(self, text):
        try:
            self.process.stdin.write((text + "\n").encode())
            self.process.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def wait_for(self, predicate, timeout_s, seen=None):
        """The first line the predicate accepts, or None at the end of output or the deadline;
        every line looked at is also appended to `seen`, when given."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            try:
                event = self.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if event is None:
                return None
            if seen is not None:
                seen.append(event)
            if predicate(event):
                return event
        return None

    def command(self, text, timeout_s=30):
        """Runs a relay-host command and returns its answer (None when none came)."""
        if not self.write(text):
            return None
        word = text.split()[0]
        return self.wait_for(lambda e: e.get("cmd") == word, timeout_s)

    def stop(self, command="quit", timeout_s=10):
        self.write(command)
        try:
            self.process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.stderr.close()
