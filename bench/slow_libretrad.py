#!/usr/bin/env python3
"""A fake LibreTrad server that translates one request at a time, each taking --delay_ms
(20 ms by default): a stand-in for an engine with a single worker. Any number of
connections may be open; requests wait their turn. The answer is the text, prefixed.
GET /count gives the number of translations done so far.

Usage: slow_libretrad.py [--port 0] [--delay_ms 20]   (prints its address on the first line)
"""
import argparse
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

worker = threading.Lock()  # the single worker
done = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    delay = 0.02

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length") or 0)))
        with worker:
            deadline = time.perf_counter() + self.delay
            time.sleep(max(0.0, self.delay - 0.001))
            while time.perf_counter() < deadline:  # the last millisecond spun: sleeping overshoots
                pass
            done[0] += 1
        self.reply({"translatedText": "[es] " + request["q"]})

    def do_GET(self):
        self.reply({"count": done[0]})

    def reply(self, answer):
        body = json.dumps(answer).encode()
        self.wfile.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
                         .encode() + body)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay_ms", type=float, default=20)
    args = parser.parse_args()
    Handler.delay = args.delay_ms / 1000
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(f"http://127.0.0.1:{server.server_port}/translate", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
