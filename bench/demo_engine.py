#!/usr/bin/env python3
"""The demo engine, tools/apertium_server.py, measured in one run two ways:

1. short sentences posted one at a time on a kept-alive connection, to the server as it
   is (pipelines kept running) and to the same server with --per-request (a whole
   Apertium pipeline started for each text, the old way): median and 90th percentile
   per sentence, the speed-up, and how many translations the two ways agree on;
2. a whole film through the real srt-inbox binary with the options of ./run.sh's demo.

Usage: bench/demo_engine.py [--sentences N] [--old N] [--film FILE.srt] [--binary PATH]
Needs Apertium (scripts/setup.sh apertium apertium-eng-spa python3) and, for part 2,
a built srt-inbox (build/srt-inbox, or $SRT_INBOX).
"""
import argparse
import http.client
import json
import os
import re
import statistics
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

FILM = os.path.join(benchlib.CORPUS, "gsantiago__subtitle.js", "LaLaLand.srt")
FALLBACK = ["The house is big.", "Where is my friend?", "I want to eat an apple.", "Good morning!",
            "We can start a fire.", "You need some medication?", "I think about that day.",
            "And that's why I came back.", "Where are you going tonight?", "She is not here anymore."]


def short_sentences(path, count):
    """One-line cue texts of 15 to 60 characters, tags removed, without repeats."""
    found = []
    if os.path.isfile(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            blocks = f.read().replace("\r\n", "\n").split("\n\n")
        for block in blocks:
            lines = block.strip("\n").split("\n")
            text = re.sub(r"<[^>]*>", "", lines[-1]) if len(lines) == 3 else ""
            if 15 <= len(text) <= 60 and text not in found:
                found.append(text)
    found = found or FALLBACK
    return [found[i % len(found)] for i in range(count)]


def timed_translations(url, sentences, warm_up):
    """Posts each sentence on one connection; returns (milliseconds each, translations)."""
    address = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=120)
    times, translations = [], []
    for i, q in enumerate(sentences[:warm_up] + sentences):
        body = json.dumps({"q": q, "source": "en", "target": "es"})
        start = time.perf_counter()
        connection.request("POST", address.path, body, {"Content-Type": "application/json"})
        reply = connection.getresponse()
        answer = json.loads(reply.read())
        if reply.status != 200:
            raise RuntimeError(f"the server answered {reply.status}: {answer}")
        if i >= warm_up:  # the first texts start the pipelines
            times.append((time.perf_counter() - start) * 1000)
            translations.append(answer["translatedText"])
    connection.close()
    return times, translations


def measure(sentences, options, warm_up):
    server, url = benchlib.start_apertium_server(*options)
    try:
        return timed_translations(url, sentences, warm_up)
    finally:
        server.stop()


def p90(values):
    return sorted(values)[int(0.9 * (len(values) - 1))]


def compare_ways(args):
    sentences = short_sentences(args.film, args.sentences)
    old_times, old_out = measure(sentences[:args.old], ["--per-request"], 0)
    new_times, new_out = measure(sentences, [], 4)
    old, new = statistics.median(old_times), statistics.median(new_times)
    agree = sum(a == b for a, b in zip(old_out, new_out))
    print(f"== demo engine: short sentences (15-60 characters), English to Spanish, one at a time")
    print(f"{'way':<30}{'texts':>7}{'median':>12}{'p90':>12}")
    print(f"{'a pipeline per request (old)':<30}{len(old_times):>7}{old:>9.1f} ms{p90(old_times):>9.1f} ms")
    print(f"{'kept pipelines (now)':<30}{len(new_times):>7}{new:>9.1f} ms{p90(new_times):>9.1f} ms")
    print(f"speed-up of the median: {old / new:.0f}x   (target: median under 25 ms)")
    print(f"same translation both ways: {agree} of {len(old_out)}")
    for q, a, b in zip(sentences, old_out, new_out):
        if a != b:
            print(f"  first difference: {q!r}: old {a!r}, now {b!r}")
            break


def whole_film(args):
    print(f"\n== a whole film through srt-inbox, options of ./run.sh (--parallel_requests 2)")
    if not os.access(args.binary, os.X_OK) or not os.path.isfile(args.film):
        print(f"skipped: needs {args.binary} (./scripts/build.sh) and {args.film}")
        return
    server, url = benchlib.start_apertium_server("--preload", "en:es")
    try:
        timed_translations(url, FALLBACK[:4], 0)  # as a film dropped a while after the start: dictionaries loaded
        options = ["--libretrad_api_url", url, "--source_lang", "en", "--target_lang", "es", "--parallel_requests", "2"]
        with benchlib.Inbox(args.binary, options) as inbox:
            wall, reported = inbox.translate(args.film)
    finally:
        server.stop()
    cues = benchlib.count_cues(args.film)
    print(f"{os.path.basename(args.film)}, {cues} cues: {wall:.1f} s from arrival to report "
          f"(the program reports {reported:.2f} s), {1000 * wall / cues:.1f} ms per cue")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sentences", type=int, default=300, help="sentences for the kept pipelines (300)")
    parser.add_argument("--old", type=int, default=20, help="of which sent the old way too (20)")
    parser.add_argument("--film", default=FILM, help="an English SubRip file (LaLaLand.srt of the corpus)")
    parser.add_argument("--binary", default=benchlib.default_binary(), help="srt-inbox (build/srt-inbox)")
    args = parser.parse_args()
    args.old = max(1, min(args.old, args.sentences))
    compare_ways(args)
    whole_film(args)


if __name__ == "__main__":
    main()
