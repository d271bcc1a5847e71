#!/usr/bin/env python3
"""Tests of tools/apertium_server.py: the stream format both ways, the mode files, the
kept pipelines against a misbehaving stand-in for Apertium, its port taken again on a
restart, and markup through the real Apertium when it is installed. Every wait is bounded."""
import http.client
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import socket
import struct
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import apertium_server as server  # noqa: E402

MARKUP = re.compile(r"</?[A-Za-z][^<>]*>|\{\\[^{}]*\}")
FAKE_STAGE = os.path.join(HERE, "fake_apertium_stage.py")
TAG_HEAVY = [
    "<i>Where is my friend?</i>",
    "I <i>love</i> you.",
    '<font color="#ff0000">Red</font> and <b>bold</b>',
    "{\\an8}Top of the screen",
    "<i>Two lines,\nboth in italics.</i>",
]
HOSTILE = TAG_HEAVY + [
    "Escapes: \\ [ ] ^ $ / @ { } < > * # ~ |",
    "A lone backslash at the end \\",
    "[laughs] [<i>] \\[ \\]",
    "Tom & Jerry <3 and x > y, a</ i>b",
    "Windows\r\nline ends\tand tabs",
    "Ends with dots...",
    "Ends with a dot.",
    ".[]",
    "  leading and trailing blanks  ",
    "Unicode: é ñ 中文 🎬",
    "",
]


class StreamFormat(unittest.TestCase):
    def test_text_comes_back_unchanged_through_a_pipeline_that_copies(self):
        for text in HOSTILE:
            with self.subTest(text=text):
                stream = server.deformat(text)
                self.assertTrue(stream.endswith(server.END_MARK))
                self.assertEqual(server.reformat(stream), text)

    def test_markup_and_line_breaks_become_formatting_that_apertium_leaves_alone(self):
        cases = [("<i>Hi</i>", "[\\<i\\>]Hi[\\<\\/i\\>].[]"),
                 ("a\nb", "a[\n]b.[]"),
                 ("I <i>love</i> you", "I[ \\<i\\>]love[\\<\\/i\\> ]you.[]"),
                 ("a/b@c", "a\\/b\\@c.[]")]
        for text, stream in cases:
            with self.subTest(text=text):
                self.assertEqual(server.deformat(text), stream)

    def test_blanks_left_by_dropped_words_are_tidied(self):
        cases = [("-  cogías", "- You got", "- cogías"),
                 ("a  b", "a  b", "a  b"),  # the original had them
                 (" Te quieres. ", "I love you.", "Te quieres."),
                 ("  Hola  ", "  Hello  ", "  Hola  ")]
        for translated, original, tidied in cases:
            with self.subTest(translated=translated):
                self.assertEqual(server.tidy(translated, original), tidied)


class ModeFiles(unittest.TestCase):
    def stages(self, line):
        with tempfile.TemporaryDirectory() as modes:
            with open(os.path.join(modes, "xxx-yyy.mode"), "w", encoding="utf-8") as f:
                f.write(line + "\n")
            server.MODES_DIR, saved = modes, server.MODES_DIR
            try:
                return server.mode_stages("xxx-yyy")
            finally:
                server.MODES_DIR = saved

    def test_every_stage_runs_in_null_flush_mode_with_the_options_filled_in(self):
        self.assertEqual(
            self.stages("lt-proc '/a b/x.bin' | apertium-tagger -g $2 '/p' | apertium-pretransfer -z | lt-proc $1 '/g'"),
            [["lt-proc", "-z", "/a b/x.bin"], ["apertium-tagger", "-z", "-g", "/p"],
             ["apertium-pretransfer", "-z"], ["lt-proc", "-z", "-n", "/g"]])

    def test_a_mode_that_is_more_than_a_pipeline_is_refused(self):
        for line in ["lt-proc a > /tmp/out", "lt-proc a; rm b", "lt-proc $(cat x)", "lt-proc a | | b",
                     "lt-proc a || b", "lt-proc $3 a", "cat `x`", "lt-proc a &"]:
            with self.subTest(line=line):
                self.assertIsNone(self.stages(line))


class Server:
    """The server on a free port, its modes in a folder of our own."""

    def __init__(self, modes_dir, *options, port=0, stderr=None):
        env = dict(os.environ, APERTIUM_MODES_DIR=modes_dir) if modes_dir else None
        self.process = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "apertium_server.py"),
                                         "--port", str(port), *options], stdout=subprocess.PIPE, stderr=stderr,
                                        text=True, env=env)
        line = self.process.stdout.readline()  # the server's first line, or nothing if it died
        self.port = int(line.rsplit(":", 1)[1].split("/")[0])
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)

    def post(self, body, connection=None, headers=None):
        connection = connection or self.connection
        connection.request("POST", "/translate", body, headers or {})
        reply = connection.getresponse()
        return reply.status, json.loads(reply.read())

    def translate(self, q, source="en", target="es", connection=None):
        return self.post(json.dumps({"q": q, "source": source, "target": target}), connection)

    def close(self):
        self.connection.close()
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if entry.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def in_time_wait(port):
    """Whether a TCP connection of local port `port` on 127.0.0.1 is in TIME-WAIT."""
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return any(row[1] == f"0100007F:{port:04X}" and row[3] == "06" for row in rows)


class Restart(unittest.TestCase):
    def test_a_server_started_right_after_a_stop_gets_its_port_back(self):
        first = Server(None)
        port = first.port
        client = socket.create_connection(("127.0.0.1", port), timeout=10)
        client.sendall(b"POST /ailleurs HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}")
        self.assertIn(b" 404 ", client.recv(4096))  # taken: the connection is the server's own
        first.close()  # it closes first, so its end of the connection waits in TIME-WAIT
        client.close()
        deadline = time.monotonic() + 10
        while not in_time_wait(port) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(in_time_wait(port))
        with socket.socket() as probe, self.assertRaises(OSError):  # without SO_REUSEADDR, the port is taken
            probe.bind(("127.0.0.1", port))
        again = Server(None, "--or-any-port", port=port)
        try:
            self.assertEqual(again.port, port)
        finally:
            again.close()

    def test_a_port_another_server_listens_on_gives_way_to_a_free_one(self):
        with socket.socket() as other:
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            other.bind(("127.0.0.1", 0))
            other.listen()
            port = other.getsockname()[1]
            server = Server(None, "--or-any-port", port=port)
            try:
                self.assertNotEqual(server.port, port)
            finally:
                server.close()


class KeptPipelines(unittest.TestCase):
    """Three copying stages stand in for Apertium; two pipelines, a limit of 8 s."""

    @classmethod
    def setUpClass(cls):
        cls.modes = tempfile.mkdtemp()
        stage = shlex.quote(FAKE_STAGE)
        with open(os.path.join(cls.modes, "eng-spa.mode"), "w") as f:
            f.write(f"{stage} $1 | {stage} $2 | {stage}\n")
        with open(os.path.join(cls.modes, "eng-cat.mode"), "w") as f:  # a single stage
            f.write(f"{stage}\n")
        with open(os.path.join(cls.modes, "eng-fra.mode"), "w") as f:
            f.write("/nonexistent/lt-proc x.bin\n")
        cls.server = Server(cls.modes, "--workers", "2", "--timeout", "8")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.modes)

    def assert_copies(self, text, target="es"):
        self.assertEqual(self.server.translate(text, target=target), (200, {"translatedText": text}))

    def test_texts_go_through_one_after_the_other_on_one_connection(self):
        for text in HOSTILE * 3:
            self.assert_copies(text)

    def test_a_text_larger_than_the_pipes_does_not_block_the_pipeline(self):
        self.assert_copies("<i>" + "word " * 120_000 + "</i>")  # 600 kB; a pipe holds 64 kB

    def test_a_pipeline_that_dies_is_started_again(self):
        status, answer = self.server.translate("please DIE now")
        self.assertEqual(status, 500)
        self.assertIn("pipeline Apertium s'est arrêté", answer["error"])
        for _ in range(4):  # both pipelines serve again
            self.assert_copies("after a death")

    def test_a_pipeline_that_hangs_is_stopped_at_the_limit_and_started_again(self):
        start = time.monotonic()
        status, answer = self.server.translate("HANG here")
        self.assertEqual(status, 504)
        self.assertIn("pas répondu à temps", answer["error"])
        self.assertLess(time.monotonic() - start, 30)
        for _ in range(4):
            self.assert_copies("after a hang")

    def test_a_pipeline_that_answers_without_end_is_stopped(self):
        status, answer = self.server.translate("FLOOD")
        self.assertEqual(status, 500)
        self.assertIn("répond sans fin", answer["error"])
        self.assert_copies("after a flood")

    def test_an_answer_out_of_step_is_never_given_to_the_next_text(self):
        for target in ("ca", "es"):
            with self.subTest(target=target):
                self.server.translate("answer me TWICE", target=target)
                time.sleep(0.5)  # the late NUL waits in the pipe
                for i in range(4):
                    self.assert_copies(f"text {i}", target)

    def test_a_stage_that_cannot_start_gives_an_error(self):
        status, answer = self.server.translate("hello", target="fr")
        self.assertEqual(status, 500)
        self.assertIn("impossible de lancer /nonexistent/lt-proc", answer["error"])

    def test_preloaded_pipelines_run_before_any_request_and_end_with_the_server(self):
        preloaded = Server(self.modes, "--workers", "3", "--preload", "en:es")
        stages = children(preloaded.process.pid)
        preloaded.close()
        self.assertEqual(len(stages), 3 * 3)
        for _ in range(100):  # at most about 10 s
            if not any(os.path.exists(f"/proc/{pid}") and not zombie(pid) for pid in stages):
                break
            time.sleep(0.1)
        self.assertFalse([pid for pid in stages if os.path.exists(f"/proc/{pid}") and not zombie(pid)])

    def test_malformed_requests_get_an_error_and_the_server_goes_on(self):
        cases = [("{", {}, 400, "requête invalide"),
                 ('{"q": 1, "source": "en", "target": "es"}', {}, 400, "requête invalide"),
                 ('{"q": "x", "source": "en", "target": "xx"}', {}, 400, "paire de langues non prise en charge"),
                 ('{"q": "x", "source": "../en", "target": "es"}', {}, 400, "paire de langues non prise en charge"),
                 ("{}", {"Content-Length": str(server.MAX_BODY + 1)}, 413, "longueur de requête invalide"),
                 ("{}", {"Content-Length": "two"}, 400, "longueur de requête invalide")]
        for body, headers, status, message in cases:
            with self.subTest(body=body[:40]):
                connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=60)
                answer = self.server.post(body, connection, headers)
                connection.close()
                self.assertEqual(answer[0], status)
                self.assertIn(message, answer[1]["error"])
        self.assert_copies("still here")


class HostileRequests(unittest.TestCase):
    """What a hostile run sent: each gets an answer, and the server goes on."""

    @classmethod
    def setUpClass(cls):
        cls.modes = tempfile.mkdtemp()
        with open(os.path.join(cls.modes, "eng-spa.mode"), "w") as f:
            f.write(f"{shlex.quote(FAKE_STAGE)}\n")
        cls.server = Server(cls.modes, "--timeout", "8")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.modes)

    def raw(self, data):
        """Sends bytes as they are on a connection of its own; returns all that comes back until it closes."""
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as connection:
            connection.sendall(data)
            connection.shutdown(socket.SHUT_WR)
            received = b""
            while chunk := connection.recv(65536):
                received += chunk
        return received

    def test_bodies_that_broke_the_parser_get_a_400(self):
        cases = [('{"q": "\\ud800", "source": "en", "target": "es"}', "requête invalide"),
                 ('{"q": "a\\udfffb", "source": "en", "target": "es"}', "requête invalide"),
                 ('{"q": "Hello\\u0000world", "source": "en", "target": "es"}', "caractère NUL"),
                 ("[" * 100_000 + "]" * 100_000, "JSON trop imbriqué"),
                 ('{"q": ' + "[" * 100_000, "JSON trop imbriqué")]
        for body, message in cases:
            with self.subTest(body=body[:30]):
                connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=60)
                status, answer = self.server.post(body, connection)
                connection.close()
                self.assertEqual(status, 400)
                self.assertIn(message, answer["error"])
        self.assertEqual(self.server.translate("still here"), (200, {"translatedText": "still here"}))

    def test_a_chunked_body_is_read_as_the_body_and_the_next_request_follows(self):
        body = json.dumps({"q": "in chunks", "source": "en", "target": "es"}).encode()
        chunked = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7]) for i in range(0, len(body), 7))
        after = json.dumps({"q": "next", "source": "en", "target": "es"}).encode()
        received = self.raw(b"POST /translate HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked +
                            b"0\r\n\r\nPOST /translate HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                            b"Content-Length: %d\r\n\r\n%s" % (len(after), after))
        self.assertEqual(received.count(b"HTTP/1.1 200 OK"), 2, received)
        self.assertIn('"in chunks"'.encode(), received)
        self.assertTrue(received.endswith(b'{"translatedText": "next"}'), received)

    def test_a_body_whose_end_cannot_be_told_closes_the_connection(self):
        for head, chunks, status in [
                (b"Transfer-Encoding: chunked\r\n", b"zz\r\n{}\r\n0\r\n\r\n", b"400"),
                (b"Transfer-Encoding: chunked\r\n", b"-2\r\n{}\r\n0\r\n\r\n", b"400"),
                (b"Transfer-Encoding: chunked\r\n", b"%x\r\n" % (server.MAX_BODY + 1), b"413"),
                (b"Transfer-Encoding: gzip, chunked\r\n", b"2\r\n{}\r\n0\r\n\r\n", b"400"),
                (b"Transfer-Encoding: chunked\r\nContent-Length: 2\r\n", b"2\r\n{}\r\n0\r\n\r\n", b"400"),
                (b"Content-Length: 2\r\nContent-Length: 3\r\n", b"{}x", b"400"),
                (b"Content-Length: +2\r\n", b"{}", b"400")]:
            with self.subTest(head=head, chunks=chunks[:12]):
                received = self.raw(b"POST /translate HTTP/1.1\r\nHost: x\r\n" + head + b"\r\n" + chunks +
                                    b"GET / HTTP/1.1\r\n\r\n")
                self.assertTrue(received.startswith(b"HTTP/1.1 " + status + b" "), received)
                self.assertEqual(received.count(b"HTTP/1.1"), 1, received)

    def test_a_burst_of_connections_is_not_reset(self):
        sockets = []
        try:
            for _ in range(64):  # all at once, before the server takes any
                sockets.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=30))
            body = json.dumps({"q": "burst", "source": "en", "target": "es"}).encode()
            request = b"POST /translate HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s"
            for s in sockets:
                s.sendall(request % (len(body), body))
            for s in sockets:
                received = b""
                while chunk := s.recv(65536):
                    received += chunk
                self.assertTrue(received.startswith(b"HTTP/1.1 200 OK"), received)
        finally:
            for s in sockets:
                s.close()


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class ResetConnections(unittest.TestCase):
    """Clients (HAProxy's checks, a srt-inbox stopped at once) that reset their connection
    at any point: the server says nothing of it, and goes on."""

    def test_a_reset_connection_prints_no_traceback(self):
        modes = tempfile.mkdtemp()
        with open(os.path.join(modes, "eng-spa.mode"), "w") as f:
            f.write(f"{shlex.quote(FAKE_STAGE)}\n")
        served = Server(modes, stderr=subprocess.PIPE)
        try:
            self.assertEqual(served.translate("before"), (200, {"translatedText": "before"}))
            idle = threads(served.process.pid)  # the kept-alive connection's thread included
            body = json.dumps({"q": "reset", "source": "en", "target": "es"}).encode()
            for sent in [b"POST /translate HTTP/1.1\r\nHost: x\r\n",  # in the head
                         b"POST /translate HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"q\"",  # in the body
                         b"POST /translate HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"q\":",
                         b"POST /translate HTTP/1.1\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)]:
                with self.subTest(sent=sent[:60]):
                    connection = socket.create_connection(("127.0.0.1", served.port), timeout=30)
                    connection.sendall(sent)
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    connection.close()  # a reset, not an orderly close
            # Taken after them (one thread accepts, in turn): once it is answered, every reset
            # connection has its thread.
            with socket.create_connection(("127.0.0.1", served.port), timeout=30) as connection:
                connection.sendall(b"POST /translate HTTP/1.1\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s"
                                   % (len(body), body))
                self.assertTrue(connection.recv(65536).startswith(b"HTTP/1.1 200 OK"))
            for _ in range(2000):  # until every thread of those connections has ended, 10 s at most
                if threads(served.process.pid) <= idle:
                    break
                time.sleep(0.005)
            self.assertLessEqual(threads(served.process.pid), idle)
            self.assertEqual(served.translate("after"), (200, {"translatedText": "after"}))
        finally:
            served.close()
            errors = served.process.stderr.read()
            served.process.stderr.close()
            shutil.rmtree(modes)
        self.assertEqual(errors, "")


class LearningTagger(unittest.TestCase):
    """A stand-in tagger that, like apertium-tagger -g, learns from what it meets (and says
    so with -d): each text gets the answer a fresh tagger would give."""

    @classmethod
    def setUpClass(cls):
        cls.modes = tempfile.mkdtemp()
        os.symlink(FAKE_STAGE, os.path.join(cls.modes, "apertium-tagger"))
        stage, tagger = shlex.quote(FAKE_STAGE), shlex.quote(os.path.join(cls.modes, "apertium-tagger"))
        with open(os.path.join(cls.modes, "eng-spa.mode"), "w") as f:
            f.write(f"{stage} | {tagger} -g $2 model | {stage}\n")
        cls.server = Server(cls.modes, "--workers", "2")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.modes)

    def test_what_the_tagger_learnt_from_one_text_never_reaches_the_next(self):
        for _ in range(4):  # both pipelines, twice
            self.assertEqual(self.server.translate("LEARN this"), (200, {"translatedText": "LEARN this"}))
            self.assertEqual(self.server.translate("plain text"), (200, {"translatedText": "plain text"}))


def apertium_installed():
    return shutil.which("apertium") and os.path.isfile("/usr/share/apertium/modes/eng-spa.mode")


@unittest.skipUnless(apertium_installed(), "Apertium is not installed (Debian packages apertium, apertium-eng-spa)")
class RealApertium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(None, "--workers", "2")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_markup_comes_back_as_it_came_in(self):
        expected = [("<i>", "</i>", "amigo"), ("", "", "Te"), ('<font color="#ff0000">', "</b>", "Rojo"),
                    ("{\\an8}", "", "pantalla"), ("<i>", "</i>", "cursiva")]
        for text, (head, tail, word) in zip(TAG_HEAVY, expected):
            with self.subTest(text=text):
                status, answer = self.server.translate(text)
                self.assertEqual(status, 200, answer)
                out = answer["translatedText"]
                self.assertTrue(out.startswith(head) and out.endswith(tail), out)
                self.assertIn(word, out)
                self.assertEqual(MARKUP.findall(out), MARKUP.findall(text), out)
                self.assertNotIn("</ ", out)

    def test_a_tilde_comes_back(self):
        for text, expected in [("~", "~"), ("~ Hello ~", "~ Hola ~"), ("a~b", "Un~b")]:
            with self.subTest(text=text):
                self.assertEqual(self.server.translate(text), (200, {"translatedText": expected}))

    def test_the_same_text_gets_the_same_answer_whatever_came_before(self):
        """Sentences whose answers changed after others (the tagger learnt from them): in two
        orders, then after a whole film, against the answers of a server that saw nothing else."""
        sentences = ["My fellow Los Angelinos!", "<i>He was known only as:</ i>", "Known only as the fox.",
                     "Where is my friend?", "fellow travellers"]
        fresh = {}
        for sentence in sentences:  # each through a pipeline started for it alone, as `apertium eng-spa`
            engine = server.Engine(server.mode_stages("eng-spa"), 1)
            try:
                fresh[sentence] = (200, {"translatedText": engine.translate(sentence, 60)})
            finally:
                engine.pipelines[0].stop()
        self.assertEqual(fresh["My fellow Los Angelinos!"][1]["translatedText"], "Mi socio Los Angelinos!")
        for order in (sentences, sentences[::-1]):
            for sentence in order:
                self.assertEqual(self.server.translate(sentence), fresh[sentence], sentence)
        zorro = os.path.join(ROOT, "..", "shared", "corpus", "srt", "dagronf__SwiftSubtitles", "zorro.srt")
        if not os.path.isfile(zorro):
            self.skipTest(f"{zorro} is not there")
        with open(zorro, encoding="utf-8", errors="replace") as f:
            film = [" ".join(block.split("\n")[2:]) for block in f.read().replace("\r", "").split("\n\n")]
        for cue in filter(None, film):
            self.assertEqual(self.server.translate(cue)[0], 200, cue)
        for sentence in sentences:
            self.assertEqual(self.server.translate(sentence), fresh[sentence], sentence)

    def test_both_directions_and_parallel_connections_answer(self):
        other = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=60)
        self.assertEqual(self.server.translate("The house is big.")[1]["translatedText"], "La casa es grande.")
        self.assertEqual(self.server.translate("La casa es grande.", "es", "en", other)[1]["translatedText"],
                         "The house is big.")
        other.close()


if __name__ == "__main__":
    unittest.main()
