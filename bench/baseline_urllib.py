#!/usr/bin/env python3
"""The plain-script way: every cue of a SubRip file posted on a new connection with urllib.

Usage: baseline_urllib.py URL FILE SOURCE TARGET
Prints: cues, wall seconds, CPU seconds of this process.
"""
import json
import re
import sys
import time
import urllib.request

url, path, source, target = sys.argv[1:5]
with open(path, encoding="utf-8") as f:
    text = f.read()
cues = re.findall(r"(\d+)\n(\d{2}:\d{2}:\d{2},\d{3} --> \d{2}:\d{2}:\d{2},\d{3})\n(.*?)\n\n", text, re.S)
wall, cpu = time.perf_counter(), time.process_time()
for _, _, q in cues:
    body = json.dumps({"q": q.replace("\n", " "), "source": source, "target": target}).encode()
    request = urllib.request.Request(url, data=body, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request) as reply:
        json.loads(reply.read())["translatedText"]
print(len(cues), time.perf_counter() - wall, time.process_time() - cpu)
