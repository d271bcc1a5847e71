#!/usr/bin/env python3
"""doc/haproxy.cfg: HAProxy accepts it, and with it (its address and servers replaced,
as bench/haproxy_scale.py does) spreads requests in turn and sends a request that a
server refuses or answers with 503 to another one; and, followed as written on one
machine (its own ports, three servers on the ports it names), srt-inbox translates a
film through it. Ends with status 77 (skipped) where HAProxy is not installed. Every
wait is bounded; all runs on 127.0.0.1.
Usage: haproxy_config_test.py [SRT_INBOX_BINARY] [unittest options]"""
import json
import os
import re
import socket
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import benchlib  # noqa: E402
import haproxy_scale  # noqa: E402

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]) else None
CONFIG = os.path.join(ROOT, "doc", "haproxy.cfg")
HAPROXY = shutil.which("haproxy") or ("/usr/sbin/haproxy" if os.access("/usr/sbin/haproxy", os.X_OK) else None)


class Busy(BaseHTTPRequestHandler):
    """Answers every translation with 503, as an overloaded server does."""
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        body = b'{"error": "busy"}'
        self.wfile.write(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))

    def log_message(self, *args):
        pass


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # HAProxy closing a connection is no news


def translate(url, q):
    body = json.dumps({"q": q, "source": "en", "target": "es"}).encode()
    try:
        with urllib.request.urlopen(urllib.request.Request(url, body), timeout=30) as reply:
            return reply.status, json.loads(reply.read())
    except urllib.error.HTTPError as e:
        return e.code, None


class HAProxyConfig(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp()
        self.processes = []
        busy = QuietServer(("127.0.0.1", 0), Busy)
        threading.Thread(target=busy.serve_forever, daemon=True).start()
        self.addCleanup(busy.server_close)
        self.addCleanup(busy.shutdown)
        self.busy = f"127.0.0.1:{busy.server_port}"
        self.dead = f"127.0.0.1:{haproxy_scale.free_port()}"  # nothing listens there

    def tearDown(self):
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.workdir)

    def good_server(self):
        server = benchlib.Process([sys.executable, os.path.join(ROOT, "bench", "slow_libretrad.py"), "--delay_ms", "0"])
        self.processes.append(server)
        return server.wait_for_line(r"127\.0\.0\.1:\d+", 30).group()

    def haproxy(self, servers):
        haproxy, url = haproxy_scale.start_haproxy(self.workdir, servers)
        self.processes.append(haproxy)
        return url

    def test_haproxy_accepts_the_file(self):
        checked = subprocess.run([HAPROXY, "-c", "-f", os.path.join(ROOT, "doc", "haproxy.cfg")],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_requests_go_to_each_server_in_turn(self):
        servers = [self.good_server(), self.good_server()]
        url = self.haproxy(servers)
        before = [haproxy_scale.count(f"http://{s}/translate") for s in servers]
        for i in range(20):
            self.assertEqual(translate(url, f"text {i}"), (200, {"translatedText": f"[es] text {i}"}))
        spread = [haproxy_scale.count(f"http://{s}/translate") - b for s, b in zip(servers, before)]
        self.assertTrue(all(9 <= n <= 12 for n in spread), spread)  # a health check may fall in

    def test_a_refused_connection_or_a_503_goes_to_another_server(self):
        url = self.haproxy([self.good_server(), self.dead, self.busy])
        for i in range(30):
            self.assertEqual(translate(url, f"text {i}"), (200, {"translatedText": f"[es] text {i}"}))


def port_in_use(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        return False


class AsWritten(unittest.TestCase):
    """The file unchanged, the servers where its comments put them, srt-inbox where they send it."""

    def setUp(self):
        with open(CONFIG, encoding="utf-8") as f:
            self.config = f.read()
        self.frontend = int(re.search(r"^\s*bind 127\.0\.0\.1:(\d+)$", self.config, re.M).group(1))
        self.servers = [int(p) for p in re.findall(r"^\s*server \S+ 127\.0\.0\.1:(\d+) check$", self.config, re.M)]
        self.workdir = tempfile.mkdtemp()
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.workdir)

    def test_the_ports_do_not_clash_and_the_advice_matches_the_workers(self):
        self.assertEqual(len(self.servers), 3)
        self.assertEqual(len({self.frontend, *self.servers}), 4)
        self.assertIn("--parallel_requests 12", self.config)  # 3 demo servers of 2 workers, twice
        self.assertRegex(self.config, r"default-server .*maxconn 2\n")
        for port in self.servers:
            self.assertIn(f"tools/apertium_server.py --port {port} --preload en:es", self.config)

    @unittest.skipUnless(BINARY, "the path of srt-inbox was not given")
    def test_srt_inbox_translates_a_film_through_it_as_written(self):
        busy = [port for port in [self.frontend, *self.servers] if port_in_use(port)]
        if busy:
            self.skipTest(f"ports in use on this machine: {busy}")
        for port in self.servers:  # stand-ins for the demo servers, on the ports the file names
            server = benchlib.Process([sys.executable, os.path.join(ROOT, "bench", "slow_libretrad.py"),
                                       "--port", str(port), "--delay_ms", "0"])
            self.processes.append(server)
            server.wait_for_line(r"127\.0\.0\.1:\d+", 30)
        self.processes.append(benchlib.Process([HAPROXY, "-db", "-f", CONFIG]))
        url = f"http://127.0.0.1:{self.frontend}/translate"
        for _ in range(100):  # at most about 10 s
            try:
                if haproxy_scale.post(url) == 200:
                    break
            except OSError:
                time.sleep(0.1)
        before = [haproxy_scale.count(f"http://127.0.0.1:{p}/translate") for p in self.servers]
        inbox, outbox = os.path.join(self.workdir, "in"), os.path.join(self.workdir, "out")
        os.mkdir(inbox)
        os.mkdir(outbox)
        haproxy_scale.write_film(os.path.join(inbox, "film.srt"), 120)
        program = benchlib.Process([BINARY, "--watch_folder", inbox, "--output_folder", outbox, "--libretrad_api_url",
                                    url, "--source_lang", "en", "--target_lang", "es", "--parallel_requests", "12",
                                    "--existing"])
        self.processes.append(program)
        program.wait_for_line(r"Traduction de .*film\.srt en ", 120)
        with open(os.path.join(outbox, "film-es.srt"), encoding="utf-8") as f:
            self.assertIn("[es] Line 120 of the film.", f.read())
        spread = [haproxy_scale.count(f"http://127.0.0.1:{p}/translate") - b for p, b in zip(self.servers, before)]
        # Each server took some: the first free one takes from the queue, so not an equal share.
        self.assertTrue(all(n >= 1 for n in spread), spread)
        self.assertGreaterEqual(sum(spread), 120)


if __name__ == "__main__":
    if HAPROXY is None:
        print("HAProxy is not installed (Debian package haproxy): skipped")
        sys.exit(77)
    unittest.main()
