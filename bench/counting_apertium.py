#!/usr/bin/env python3
"""The demo's Apertium server (tools/apertium_server.py), counting the translation requests it serves.

GET /count answers {"requests": N}. For bench/requests.sh.
Usage: counting_apertium.py [--port 0]
"""
import importlib.util
import json
import os
import threading

location = importlib.util.spec_from_file_location(
    "apertium_server", os.path.join(os.path.dirname(__file__), "..", "tools", "apertium_server.py"))
server = importlib.util.module_from_spec(location)
location.loader.exec_module(server)

lock = threading.Lock()
served = 0


class CountingHandler(server.Handler):
    def do_POST(self):
        global served
        with lock:
            served += 1
        super().do_POST()

    def do_GET(self):
        with lock:
            body = json.dumps({"requests": served}).encode()
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(body), body))


server.Handler = CountingHandler
server.main()
