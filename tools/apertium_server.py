#!/usr/bin/env python3
"""A small translation server that speaks LibreTrad's exchange, backed by Apertium.

For the demo and the tests of srt-inbox, not part of the program itself. It takes
POST {"q": text, "source": "en", "target": "es"} and answers {"translatedText": ...},
or {"error": ...} with status 400 for a malformed request or a language pair that
the installed Apertium packages cannot serve (apertium-eng-spa gives en <-> es).
The text goes to Apertium on its standard input, never through a shell; requests
are served in parallel, one thread each.

Usage: apertium_server.py [--host 127.0.0.1] [--port 5000]   (--port 0: any free port)
"""
import argparse
import json
import os
import subprocess
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODES_DIR = os.environ.get("APERTIUM_MODES_DIR", "/usr/share/apertium/modes")
# Two-letter codes, as LibreTrad clients send them, to Apertium's three-letter ones.
CODES = {"ar": "ara", "ca": "cat", "de": "deu", "en": "eng", "eo": "epo", "es": "spa", "eu": "eus",
         "fr": "fra", "gl": "glg", "it": "ita", "nl": "nld", "oc": "oci", "pt": "por", "ro": "ron"}
REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 500: "Internal Server Error"}


def apertium_mode(source, target):
    """The Apertium mode for a pair of language codes, or None when it is not installed."""
    mode = f"{CODES.get(source, source)}-{CODES.get(target, target)}"
    if "/" in mode or not os.path.isfile(os.path.join(MODES_DIR, mode + ".mode")):
        return None
    return mode


def translate(text, mode):
    # -u: no marks on unknown words; html-noent: tags such as <i> pass through untouched.
    done = subprocess.run(["apertium", "-u", "-f", "html-noent", mode], input=text.encode("utf-8"),
                          capture_output=True, timeout=60, check=True)
    out = done.stdout.decode("utf-8").strip("\n")
    # The html format puts a blank before the text; keep the input's own spacing.
    return out if text[:1].isspace() else out.lstrip(" ")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps connections alive

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path.split("?")[0] != "/translate":
            return self.reply(404, {"error": "adresse inconnue : utilisez /translate"})
        try:
            request = json.loads(body)
            q, source, target = request["q"], request["source"], request["target"]
            if not all(isinstance(v, str) for v in (q, source, target)):
                raise TypeError("q, source et target doivent être des chaînes")
        except (ValueError, KeyError, TypeError) as e:
            return self.reply(400, {"error": f"requête invalide : {e}"})
        mode = apertium_mode(source, target)
        if mode is None:
            return self.reply(400, {"error": f"paire de langues non prise en charge : {source} vers {target}"})
        try:
            return self.reply(200, {"translatedText": translate(q, mode)})
        except (subprocess.SubprocessError, OSError, UnicodeDecodeError) as e:
            return self.reply(500, {"error": f"échec d'Apertium : {e}"})

    def reply(self, status, answer):
        body = json.dumps(answer, ensure_ascii=False).encode("utf-8")
        head = (f"HTTP/1.1 {status} {REASONS[status]}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode("ascii")
        self.wfile.write(head + body)  # one write: no waiting on the client's ACK between the two

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serveur de traduction local (Apertium) compatible LibreTrad.")
    parser.add_argument("--host", default="127.0.0.1", help="adresse d'écoute (127.0.0.1 par défaut)")
    parser.add_argument("--port", type=int, default=5000, help="port d'écoute, 0 pour un port libre (5000 par défaut)")
    args = parser.parse_args()
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    print(f"Serveur Apertium à l'écoute sur http://{args.host}:{server.server_port}/translate", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
