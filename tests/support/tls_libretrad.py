#!/usr/bin/env python3
"""A LibreTrad stand-in over https, for the tests: answers {"translatedText": "FR " + q}.
Usage: tls_libretrad.py CERT KEY. Prints its address, https://127.0.0.1:PORT/translate,
then serves until killed. Listens on 127.0.0.1 only."""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        q = json.loads(self.rfile.read(int(self.headers.get("Content-Length") or 0)))["q"]
        body = json.dumps({"translatedText": "FR " + q}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"https://127.0.0.1:{server.server_port}/translate", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
