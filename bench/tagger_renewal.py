#!/usr/bin/env python3
"""What the demo server's fresh taggers cost: the first 400 cues of zorro.srt (from the
corpus beside the checkout) through one pipeline of tools/apertium_server.py, English to
Spanish, with a tagger that learnt from a text replaced by a fresh one (as the server
runs), and without (each answer then depends on the texts before it). Needs Apertium
(apertium-eng-spa). Prints milliseconds per cue for each, and the replacements made.
Usage: bench/tagger_renewal.py"""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import apertium_server as server  # noqa: E402

FILM = os.path.join(ROOT, "..", "shared", "corpus", "srt", "dagronf__SwiftSubtitles", "zorro.srt")


def cues(count):
    with open(FILM, encoding="utf-8", errors="replace") as f:
        blocks = f.read().replace("\r", "").split("\n\n")
    return [text for text in (" ".join(b.split("\n")[2:]).strip() for b in blocks) if text][:count]


def run(texts, renew):
    engine = server.Engine(server.mode_stages("eng-spa"), 1)
    pipeline = engine.pipelines[0]
    if not renew:
        pipeline.renew_tagger = lambda: None
    time.sleep(2)  # the waiting taggers load
    engine.translate("Warm up.", 60)
    start = time.monotonic()
    for text in texts:
        engine.translate(text, 60)
    elapsed = time.monotonic() - start
    renewals = pipeline.renewals
    pipeline.stop()
    return 1000 * elapsed / len(texts), renewals


def main():
    texts = cues(400)
    for label, renew in (("taggers kept whatever they learn", False), ("a tagger that learnt replaced", True)):
        ms, renewals = run(texts, renew)
        print(f"{label}: {ms:.2f} ms per cue, {renewals} replacements for {len(texts)} cues")


if __name__ == "__main__":
    main()
