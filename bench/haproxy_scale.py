#!/usr/bin/env python3
"""Many servers behind one address: 1, 2 and 4 fake LibreTrad servers that each translate
one request at a time in 20 ms (bench/slow_libretrad.py), HAProxy in front of them with
doc/haproxy.cfg (its bind and server lines replaced), and the real srt-inbox translating
a 400-cue file through HAProxy with --parallel_requests at twice the number of servers.
Prints the throughput of each and its ratio to one server's, all from the same run.
Everything runs on 127.0.0.1 and is stopped by its PID at the end.

Usage: bench/haproxy_scale.py [--cues 400] [--delay_ms 20] [--servers 1,2,4] [--binary PATH]
Needs HAProxy (scripts/setup.sh haproxy) and a built srt-inbox (build/srt-inbox, or $SRT_INBOX).
"""
import argparse
import json
import os
import re
import shutil
import socket
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

CONFIG = os.path.join(benchlib.ROOT, "doc", "haproxy.cfg")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def haproxy_config(port, servers):
    """doc/haproxy.cfg listening on 127.0.0.1:port, in front of these server addresses."""
    with open(CONFIG, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        if re.match(r"\s*bind\s", line):
            out.append(f"    bind 127.0.0.1:{port}")
        elif re.match(r"\s*server\s", line):
            if not any(re.match(r"\s*server\s", kept) for kept in out):
                out += [f"    server s{i + 1} {address} check" for i, address in enumerate(servers)]
        else:
            out.append(line)
    return "\n".join(out) + "\n"


def post(url, timeout=5):
    body = json.dumps({"q": "ready?", "source": "en", "target": "es"}).encode()
    with urllib.request.urlopen(urllib.request.Request(url, body), timeout=timeout) as reply:
        return reply.status


def count(url):
    with urllib.request.urlopen(url.replace("/translate", "/count"), timeout=5) as reply:
        return json.loads(reply.read())["count"]


def start_haproxy(workdir, servers):
    port = free_port()
    path = os.path.join(workdir, f"haproxy-{len(servers)}.cfg")
    with open(path, "w", encoding="utf-8") as f:
        f.write(haproxy_config(port, servers))
    # -db: in the foreground, so that the PID we hold is HAProxy's own.
    haproxy = benchlib.Process([shutil.which("haproxy") or "/usr/sbin/haproxy", "-db", "-f", path])
    url = f"http://127.0.0.1:{port}/translate"
    for _ in range(100):  # at most about 10 s
        try:
            if post(url) == 200:
                return haproxy, url
        except OSError:
            time.sleep(0.1)
    haproxy.stop()
    raise RuntimeError("HAProxy did not answer: " + " / ".join(haproxy.errors[-5:]))


def write_film(path, cues):
    with open(path, "w", encoding="utf-8") as f:
        for i in range(1, cues + 1):
            f.write(f"{i}\n00:{i // 60 % 60:02d}:{i % 60:02d},000 --> 00:{i // 60 % 60:02d}:{i % 60:02d},900\n"
                    f"Line {i} of the film.\n\n")


def one_run(args, workdir, film, n):
    """Translates the film through HAProxy and n servers; returns (seconds, requests per server)."""
    processes = []
    try:
        addresses = []
        for _ in range(n):
            server = benchlib.Process(["python3", os.path.join(benchlib.ROOT, "bench", "slow_libretrad.py"),
                                       "--delay_ms", str(args.delay_ms)])
            processes.append(server)
            addresses.append(server.wait_for_line(r"127\.0\.0\.1:\d+", 10).group())
        haproxy, url = start_haproxy(workdir, addresses)
        processes.append(haproxy)
        before = [count(f"http://{a}/translate") for a in addresses]
        options = ["--libretrad_api_url", url, "--source_lang", "en", "--target_lang", "es",
                   "--parallel_requests", str(2 * n)]
        with benchlib.Inbox(args.binary, options) as inbox:
            wall, _ = inbox.translate(film)
        spread = [count(f"http://{a}/translate") - b for a, b in zip(addresses, before)]
        return wall, spread
    finally:
        for process in reversed(processes):
            process.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cues", type=int, default=400)
    parser.add_argument("--delay_ms", type=float, default=20)
    parser.add_argument("--servers", default="1,2,4", help="numbers of servers, the first is the reference")
    parser.add_argument("--binary", default=benchlib.default_binary())
    args = parser.parse_args()
    if not (shutil.which("haproxy") or os.access("/usr/sbin/haproxy", os.X_OK)):
        sys.exit("HAProxy is missing: scripts/setup.sh haproxy")
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"{args.binary} is missing: ./scripts/build.sh srt-inbox")
    workdir = tempfile.mkdtemp(prefix="haproxy-bench-")
    try:
        film = os.path.join(workdir, "film.srt")
        write_film(film, args.cues)
        print(f"== {args.cues} cues through HAProxy (doc/haproxy.cfg), servers answering one request "
              f"at a time in {args.delay_ms:g} ms")
        print(f"{'servers':>7}{'--parallel_requests':>21}{'seconds':>9}{'cues/s':>9}{'vs one':>8}"
              f"{'target':>8}  requests per server")
        reference = None
        for n in (int(x) for x in args.servers.split(",")):
            wall, spread = one_run(args, workdir, film, n)
            rate = args.cues / wall
            reference = reference or rate / n
            print(f"{n:>7}{2 * n:>21}{wall:>9.2f}{rate:>9.1f}{rate / reference:>7.2f}x{0.8 * n:>7.1f}x  "
                  + "/".join(map(str, spread)), flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
