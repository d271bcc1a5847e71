#!/usr/bin/env python3
"""Stands in for one stage of an Apertium pipeline in null-flush mode, for the tests of
tools/apertium_server.py. Copies its input to its output as it comes, flushing after each
NUL. Misbehaves on request: a text holding DIE makes it exit, HANG makes it stop
answering, FLOOD makes it answer without end, TWICE makes it send a second NUL a moment
later. With -d, it learns as Apertium's tagger does: a text holding LEARN makes it say so
on its standard error, and every later text comes out with " (learnt)" added. Refuses to
run without -z."""
import os
import sys
import time

if "-z" not in sys.argv[1:]:
    sys.exit("fake stage: -z missing")
text = b""
learns, learnt = "-d" in sys.argv[1:], False
while True:
    data = os.read(0, 65536)
    if not data:
        break
    for i, piece in enumerate(data.split(b"\0")):
        if i > 0:  # a NUL ended the text before this piece
            if b"DIE" in text:
                sys.exit(1)
            if b"HANG" in text:
                time.sleep(3600)
            while b"FLOOD" in text:  # until the pipe breaks
                os.write(1, b"x" * 65536)
            if learnt:
                os.write(1, b" (learnt)")
            if learns and b"LEARN" in text:
                os.write(2, b"Error: A new ambiguity class was found.\n")
                learnt = True
            os.write(1, b"\0")
            if b"TWICE" in text:  # late, as a separate answer
                time.sleep(0.2)
                os.write(1, b"\0")
            text = b""
        text = (text + piece)[-64:]  # enough to see the words above
        if piece:
            os.write(1, piece)
