"""Helpers of the Python benches: servers started and stopped by PID, and the real
srt-inbox binary fed one file through a watched folder. Every wait is bounded."""
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "srt")


class Process:
    """A child process whose standard output is read line by line in the background."""

    def __init__(self, argv, **kwargs):
        self.argv = argv
        self.popen = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
        self.lines = queue.Queue()
        self.errors = []
        self.readers = [threading.Thread(target=self._read, args=(self.popen.stdout, self.lines.put), daemon=True),
                        threading.Thread(target=self._read, args=(self.popen.stderr, self.errors.append), daemon=True)]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink(line.rstrip("\n"))

    def wait_for_line(self, pattern, timeout):
        """The first match of pattern in a line printed from now on, or an error after timeout."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                found = re.search(pattern, self.lines.get(timeout=left))
            except queue.Empty:
                break
            if found:
                return found
        raise RuntimeError(f"{self.argv[0]}: no line matching {pattern!r} within {timeout} s; "
                           f"stderr: {' / '.join(self.errors[-5:])}")

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.popen.poll() is None:
            self.popen.send_signal(sig)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        for reader in self.readers:
            reader.join(timeout)
        if not any(reader.is_alive() for reader in self.readers):
            self.popen.stdout.close()
            self.popen.stderr.close()


def start_apertium_server(*options):
    """The demo server on a free port; returns (process, url)."""
    server = Process(["python3", os.path.join(ROOT, "tools", "apertium_server.py"), "--port", "0", *options])
    url = server.wait_for_line(r"http://127\.0\.0\.1:\d+/translate", 30).group()
    return server, url


def inotify_watching(pid):
    fds = f"/proc/{pid}/fdinfo"
    for fd in os.listdir(fds):
        try:
            with open(os.path.join(fds, fd)) as f:
                if "inotify wd:" in f.read():
                    return True
        except OSError:
            pass
    return False


class Inbox:
    """srt-inbox watching a fresh folder, with these options after the folders."""

    def __init__(self, binary, options):
        self.dir = tempfile.mkdtemp(prefix="srt-inbox-bench-")
        for name in ("in", "out", "staging"):
            os.mkdir(os.path.join(self.dir, name))
        self.program = Process([binary, "--watch_folder", os.path.join(self.dir, "in"),
                                "--output_folder", os.path.join(self.dir, "out"), *options])
        for _ in range(100):
            if inotify_watching(self.program.popen.pid):
                return
            if self.program.popen.poll() is not None:
                break
            time.sleep(0.1)
        self.close()
        raise RuntimeError("srt-inbox did not start watching: " + " / ".join(self.program.errors))

    def translate(self, path, timeout=600):
        """Moves a copy of the file in; returns (wall seconds, seconds the program reported)."""
        name = os.path.basename(path)
        staged = os.path.join(self.dir, "staging", name)
        shutil.copyfile(path, staged)
        start = time.monotonic()
        os.rename(staged, os.path.join(self.dir, "in", name))
        reported = self.program.wait_for_line(r"^Traduction de .* en ([0-9.]+) seconds", timeout)
        wall = time.monotonic() - start
        if self.program.errors:
            raise RuntimeError("srt-inbox: " + " / ".join(self.program.errors))
        return wall, float(reported.group(1))

    def close(self):
        self.program.stop(signal.SIGINT)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def count_cues(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if "-->" in line)


def default_binary():
    return os.environ.get("SRT_INBOX", os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), "srt-inbox"))
