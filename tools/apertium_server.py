#!/usr/bin/env python3
"""A small translation server that speaks LibreTrad's exchange, backed by Apertium.

For the demo and the tests of srt-inbox, not part of the program itself. It takes
POST {"q": text, "source": "en", "target": "es"} and answers {"translatedText": ...},
or {"error": ...} with status 400 for a malformed request or a language pair that
the installed Apertium packages cannot serve (apertium-eng-spa gives en <-> es).

Apertium pipelines are kept running: each language pair gets a pool of them (--workers,
two at least), all started on the pair's first request (or at start, --preload), from
the stages listed in its mode file, each stage in null-flush mode (-z), so that a text
ended by a NUL comes out at once, ended by a NUL, without loading the dictionaries
again. A pipeline that dies, hangs past --timeout or answers out of step is killed and
started afresh. Markup (<i>, </i>, <font ...>, {\\an8}) is kept out of Apertium's way
as formatting and comes back as it came in. The text goes to Apertium on its standard
input, never through a shell.

Usage: apertium_server.py [--host 127.0.0.1] [--port 5000] [--workers N] [--timeout S]
                          [--preload en:es]... [--per-request] [--or-any-port]
                          (--port 0: any free port; --or-any-port: any free one if --port is taken)
--per-request runs a whole `apertium` command for every request instead (the slow way,
kept for comparison and for mode files that are not a plain pipeline).
"""
import argparse
import errno
import json
import os
import queue
import re
import selectors
import shlex
import signal
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODES_DIR = os.environ.get("APERTIUM_MODES_DIR", "/usr/share/apertium/modes")
# Two-letter codes, as LibreTrad clients send them, to Apertium's three-letter ones.
CODES = {"ar": "ara", "ca": "cat", "de": "deu", "en": "eng", "eo": "epo", "es": "spa", "eu": "eus",
         "fr": "fra", "gl": "glg", "it": "ita", "nl": "nld", "oc": "oci", "pt": "por", "ro": "ron"}
REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 413: "Payload Too Large",
           500: "Internal Server Error", 503: "Service Unavailable", 504: "Gateway Timeout"}
MAX_BODY = 1 << 20
DIGITS = re.compile(r"[0-9]+")
HEX_DIGITS = re.compile(rb"[0-9A-Fa-f]+")
MAX_ANSWER = 16 << 20  # Apertium's answer is about as long as the text; this is a runaway

# Apertium's stream format: these characters are escaped in text; formatting goes in [...].
RESERVED = re.compile(r"([\\\[\]^$/@{}<>])")
# Markup kept as it is: HTML-like tags and {\...} override codes, with the blanks around
# them; any blank that is not a single space (line breaks, runs of spaces); and tildes,
# which the last stage (post-generation) takes as its own mark and drops, escaped or not.
FORMATTING = re.compile(r"(?:\s*(?:</?[A-Za-z][^<>]*>|\{\\[^{}]*\}|~+)\s*)+|\s{2,}|[^\S ]")
END_MARK = ".[]"
# Fresh taggers kept waiting per pipeline: in a film, one text in five or so teaches the
# tagger something, and a tagger takes longer to load than a few texts take to translate.
TAGGERS_WAITING = 4
WARM_UP = b"^./.<sent>$[]\0"  # a full stop as the stage before a tagger gives it  # ends every text, as Apertium's own deformatters do: the last sentence is closed


class EngineError(Exception):
    """Apertium failed on a text; the message says how, in French."""


class EngineTimeout(EngineError):
    pass


def apertium_mode(source, target):
    """The Apertium mode for a pair of language codes, or None when it is not installed."""
    mode = f"{CODES.get(source, source)}-{CODES.get(target, target)}"
    if "/" in mode or mode.startswith(".") or not os.path.isfile(os.path.join(MODES_DIR, mode + ".mode")):
        return None
    return mode


def mode_stages(mode):
    """The commands of a mode's pipeline, each in null-flush mode, or None when the mode file
    is more than a plain pipeline of commands. $1 is the generator's option (-n: no marks on
    unknown words), $2 the tagger's (none)."""
    with open(os.path.join(MODES_DIR, mode + ".mode"), encoding="utf-8") as f:
        lexer = shlex.shlex(f.read(), posix=True, punctuation_chars="|")
        lexer.whitespace_split = True
        tokens = list(lexer)
    stages, stage = [], []
    for token in tokens + ["|"]:
        if token == "|":
            if not stage:
                return None
            stages.append(stage[:1] + (["-z"] if "-z" not in stage else []) + stage[1:])
            stage = []
        elif token == "$1":
            stage.append("-n")
        elif token == "$2":
            continue
        elif token.startswith("$") or any(c in token for c in "<>;&`") or token == "||":
            return None
        else:
            stage.append(token)
    return stages


def deformat(text):
    """The text in Apertium's stream format: markup and unusual blanks as formatting."""
    out, pos = [], 0
    for found in FORMATTING.finditer(text):
        out.append(RESERVED.sub(r"\\\1", text[pos:found.start()]))
        out.append("[" + RESERVED.sub(r"\\\1", found.group()) + "]")
        pos = found.end()
    out.append(RESERVED.sub(r"\\\1", text[pos:]))
    return "".join(out) + END_MARK


def reformat(stream):
    """The text back from Apertium's stream: escapes undone, formatting put back, end mark gone."""
    pieces, word, i = [], [], 0  # pieces: [is_formatting, text]
    while i < len(stream):
        c = stream[i]
        if c == "\\" and i + 1 < len(stream):
            word.append(stream[i + 1])
            i += 2
            continue
        if c == "[":
            pieces.append([False, "".join(word)])
            word, i = [], i + 1
            while i < len(stream) and stream[i] != "]":
                i += 2 if stream[i] == "\\" else 1
                word.append(stream[i - 1])
            pieces.append([True, "".join(word)])
            word = []
        else:
            word.append(c)
        i += 1
    pieces.append([False, "".join(word)])
    ends = [k for k, (formatting, t) in enumerate(pieces) if formatting and t == ""]
    if ends:
        k = ends[-1]
        del pieces[k]
        if k > 0 and not pieces[k - 1][0] and pieces[k - 1][1].endswith("."):
            pieces[k - 1][1] = pieces[k - 1][1][:-1]
    return "".join(t for _, t in pieces)


def tidy(translated, original):
    """Apertium leaves a blank where it drops a word ("- You got it" gives "-  lo cogiste"):
    runs of spaces become one unless the original had some, and the ends keep the original's."""
    if "  " not in original:
        translated = re.sub(r" {2,}", " ", translated)
    if not original[:1].isspace():
        translated = translated.lstrip(" \n")
    if not original[-1:].isspace():
        translated = translated.rstrip(" \n")
    return translated


def is_tagger(argv):
    """The part-of-speech tagger of a mode (apertium-tagger -g) learns as it goes: an
    ambiguity class it lacks, met in one text, is added to its model and changes how it
    tags the texts after it ("fellow" in "My fellow Los Angelinos!" tagged an adjective
    after a film, a noun when fresh). The same text must always get the same answer."""
    return os.path.basename(argv[0]) == "apertium-tagger" and "-g" in argv


def start_chain(stages, stderr=None):
    """Starts stages piped one into the next; the ends are ours, not blocking."""
    processes = []
    try:
        for argv in stages:
            source = processes[-1].stdout if processes else subprocess.PIPE
            processes.append(subprocess.Popen(argv, stdin=source, stdout=subprocess.PIPE, stderr=stderr))
            if source is not subprocess.PIPE:
                source.close()  # the next stage holds it now
    except OSError as e:
        stop_chain(processes)
        raise EngineError(f"impossible de lancer {argv[0]} : {e}") from e
    os.set_blocking(processes[0].stdin.fileno(), False)
    os.set_blocking(processes[-1].stdout.fileno(), False)
    return processes


def stop_chain(processes):
    for process in processes:
        process.kill()
    for process in processes:
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream is not None:
                stream.close()


def exchange(chain, data, deadline):
    """Writes data to the first stage of a chain and reads from its last up to a NUL, returned without it."""
    stdin, stdout = chain[0].stdin.fileno(), chain[-1].stdout.fileno()
    pending, answer = memoryview(data), bytearray()
    with selectors.DefaultSelector() as selector:
        selector.register(stdin, selectors.EVENT_WRITE)
        selector.register(stdout, selectors.EVENT_READ)
        while True:  # each turn moves bytes or ends; the deadline bounds the waits
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineTimeout("Apertium n'a pas répondu à temps")
            for key, _ in selector.select(left):
                if key.fd == stdin:
                    try:
                        pending = pending[os.write(stdin, pending[:65536]):]
                    except BrokenPipeError as e:
                        raise EngineError("le pipeline Apertium s'est arrêté") from e
                    if not pending:
                        selector.unregister(stdin)
                    continue
                chunk = os.read(stdout, 65536)
                if not chunk:
                    raise EngineError("le pipeline Apertium s'est arrêté")
                answer += chunk
                if len(answer) > MAX_ANSWER:
                    raise EngineError("le pipeline Apertium répond sans fin")
                if b"\0" in chunk:
                    if pending or answer.index(b"\0") != len(answer) - 1:
                        raise EngineError("le pipeline Apertium a répondu hors de propos")
                    return bytes(answer[:-1])


class Pipeline:
    """One running Apertium pipeline; one text at a time goes through it.

    A tagger in the middle of it runs apart, with -d, so that it says on its standard
    error when it meets what its model lacks: it is then replaced, once the text is
    through, by one started beforehand and waiting, and every text meets a tagger as the
    model file left it. The text goes from the stages before the tagger to it and from
    it to the stages after through the server, so that a tagger can be swapped while
    the other stages, with their dictionaries loaded, stay."""

    def __init__(self, stages):
        self.stages = stages
        self.serial = 0  # numbers each text, so that an answer out of step shows
        taggers = [i for i, argv in enumerate(stages) if is_tagger(argv)]
        self.tagger = taggers[0] if taggers and 0 < taggers[0] < len(stages) - 1 else None
        self.chains = []  # lists of processes: the whole pipeline, or before, tagger, after
        self.standby = []  # the next taggers, started and waiting (a tagger takes a while to load)
        self.renewals = 0
        self.lock = threading.Lock()  # over chains and standby, which a replenishing thread fills

    @property
    def processes(self):
        return [process for chain in self.chains + self.standby for process in chain]

    def start(self):
        try:
            if self.tagger is None:
                self.chains = [start_chain(self.stages)]
            else:
                self.chains = [start_chain(self.stages[:self.tagger]), self.start_tagger(),
                               start_chain(self.stages[self.tagger + 1:])]
                self.standby = [self.start_tagger() for _ in range(TAGGERS_WAITING)]
        except EngineError:
            self.stop()
            raise

    def start_tagger(self):
        argv = self.stages[self.tagger]
        chain = start_chain([argv[:1] + ["-d"] + argv[1:]], stderr=subprocess.PIPE)
        os.set_blocking(chain[0].stderr.fileno(), False)
        return chain

    def renew_tagger(self):
        """A tagger that said anything has learnt from the text: the one waiting takes its place."""
        if self.tagger is None:
            return
        tagger = self.chains[1][0]
        try:
            said = os.read(tagger.stderr.fileno(), 65536)
        except BlockingIOError:
            return
        if said or tagger.poll() is not None:
            self.renewals += 1
            spent = self.chains[1]
            with self.lock:
                self.chains[1] = self.standby.pop(0) if self.standby else self.start_tagger()
            # Ending the spent tagger and starting the next one take a while: not on the text's way.
            threading.Thread(target=self.replenish, args=(spent,), daemon=True).start()

    def replenish(self, spent):
        stop_chain(spent)
        try:
            fresh = self.start_tagger()
            # A tagger is slow on its first text: a full stop, which teaches it nothing, readies it.
            exchange(fresh, WARM_UP, time.monotonic() + 30)
        except EngineError:
            return  # the next renewal starts one itself
        with self.lock:
            if self.chains:
                self.standby.append(fresh)
                return
        stop_chain(fresh)  # the pipeline stopped meanwhile

    def stop(self):
        with self.lock:
            chains, self.chains = self.chains + self.standby, []
            self.standby = []
        for chain in chains:
            stop_chain(chain)

    def run(self, data, deadline):
        """Sends a text in stream format, ended by a NUL, and returns what comes out up to the next NUL."""
        if not self.chains:
            self.start()
        self.serial += 1
        label = f"[{self.serial}]".encode("ascii")  # formatting: Apertium passes it through first
        answer = label + data
        for chain in self.chains:
            answer = exchange(chain, answer + b"\0", deadline)
        if not answer.startswith(label):
            raise EngineError("le pipeline Apertium a répondu hors de propos")
        self.renew_tagger()
        return answer[len(label):]


class Engine:
    """The pipelines of one language pair; a request waits for a free one."""

    def __init__(self, stages, workers):
        self.pipelines = [Pipeline(stages) for _ in range(workers)]
        self.idle = queue.Queue()
        for pipeline in self.pipelines:
            try:  # all at once: they load their dictionaries side by side
                pipeline.start()
            except EngineError:
                pass  # the request that gets this pipeline tries again and reports it
            self.idle.put(pipeline)

    def translate(self, text, timeout):
        deadline = time.monotonic() + timeout
        try:
            pipeline = self.idle.get(timeout=timeout)
        except queue.Empty:
            raise EngineTimeout("tous les pipelines Apertium sont occupés") from None
        try:
            data = deformat(text.replace("\0", "")).encode("utf-8")
            for attempt in (1, 2):  # a pipeline found dead is started again, once
                try:
                    return tidy(reformat(pipeline.run(data, deadline).decode("utf-8")), text)
                except EngineTimeout:
                    pipeline.stop()
                    raise
                except (EngineError, OSError, UnicodeDecodeError) as e:
                    pipeline.stop()
                    if attempt == 2 or isinstance(e, UnicodeDecodeError):
                        raise EngineError(f"échec d'Apertium : {e}") from e
        finally:
            self.idle.put(pipeline)


def translate_once(text, mode, timeout):
    """The slow way: a whole `apertium` command for this one text."""
    # -u: no marks on unknown words; html-noent: tags such as <i> pass through untouched.
    try:
        done = subprocess.run(["apertium", "-u", "-f", "html-noent", mode], input=text.encode("utf-8"),
                              capture_output=True, timeout=timeout, check=True)
        return tidy(done.stdout.decode("utf-8").strip("\n"), text)
    except subprocess.TimeoutExpired as e:
        raise EngineTimeout("Apertium n'a pas répondu à temps") from e
    except (subprocess.SubprocessError, OSError, UnicodeDecodeError) as e:
        raise EngineError(f"échec d'Apertium : {e}") from e


class Translator:
    """Finds the engine of a language pair, starting it on first use."""

    def __init__(self, workers, timeout, per_request):
        self.workers, self.timeout, self.per_request = workers, timeout, per_request
        self.engines, self.lock = {}, threading.Lock()

    def engine(self, mode):
        """The pipelines of a mode, started now if they are not yet; None: the slow way."""
        with self.lock:
            if mode not in self.engines:
                try:
                    stages = None if self.per_request else mode_stages(mode)
                except ValueError:  # unbalanced quotes: not for us to run
                    stages = None
                except OSError as e:
                    raise EngineError(f"fichier de mode illisible : {e}") from e
                self.engines[mode] = Engine(stages, self.workers) if stages else None
            return self.engines[mode]

    def translate(self, text, mode):
        engine = self.engine(mode)
        if engine is None:
            return translate_once(text, mode, self.timeout)
        return engine.translate(text, self.timeout)

    def close(self):
        """Stops every pipeline, busy or not: the server is going away."""
        with self.lock:
            for engine in filter(None, self.engines.values()):
                for pipeline in engine.pipelines:
                    pipeline.stop()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps connections alive
    timeout = 300  # a silent client loses its connection after this many seconds
    translator = None

    def do_POST(self):
        body = self.read_body()
        if body is None:
            return None
        if self.path.split("?")[0] != "/translate":
            return self.reply(404, {"error": "adresse inconnue : utilisez /translate"})
        try:
            request = json.loads(body)
            q, source, target = request["q"], request["source"], request["target"]
            if not all(isinstance(v, str) for v in (q, source, target)):
                raise TypeError("q, source et target doivent être des chaînes")
            for v in (q, source, target):
                v.encode("utf-8")  # a lone surrogate (\ud800) is not text
            if "\0" in q:  # Apertium ends a text there: the words around it would be joined
                raise ValueError("q contient un caractère NUL")
        except RecursionError:
            return self.reply(400, {"error": "requête invalide : JSON trop imbriqué"})
        except (ValueError, KeyError, TypeError) as e:  # UnicodeEncodeError included
            return self.reply(400, {"error": f"requête invalide : {str(e)[:200]}"})
        mode = apertium_mode(source, target)
        if mode is None:
            return self.reply(400, {"error": f"paire de langues non prise en charge : {source} vers {target}"})
        try:
            return self.reply(200, {"translatedText": self.translator.translate(q, mode)})
        except EngineTimeout as e:
            return self.reply(504, {"error": str(e)})
        except EngineError as e:
            return self.reply(500, {"error": str(e)})

    def read_body(self):
        """The request's body, by its Content-Length or in chunks; None once an error is
        answered (the connection then closes: what follows cannot be told from a request)."""
        encoding = self.headers.get("Transfer-Encoding")
        if encoding is not None:
            if encoding.strip().lower() != "chunked" or "Content-Length" in self.headers:
                return self.refuse(400, "codage de transfert non pris en charge : seul chunked l'est, sans Content-Length")
            return self.read_chunks()
        # Two different lengths would leave the end of the body, and the next request, to a guess.
        lengths = {value.strip() for value in self.headers.get_all("Content-Length") or ["0"]}
        length = -1
        if len(lengths) == 1 and DIGITS.fullmatch(text := lengths.pop()):
            length = int(text)
        if length < 0 or length > MAX_BODY:
            return self.refuse(413 if length > 0 else 400, "longueur de requête invalide")
        return self.rfile.read(length)

    def read_chunks(self):
        body = bytearray()
        while True:
            line = self.rfile.readline(1024)
            digits = line.split(b";", 1)[0].strip()
            if not HEX_DIGITS.fullmatch(digits):  # no sign, no "0x", no "_"
                return self.refuse(400, "requête mal découpée en morceaux")
            size = int(digits, 16)
            if len(body) + size > MAX_BODY:
                return self.refuse(413, "longueur de requête invalide")
            if size == 0:
                break
            body += self.rfile.read(size)
            if self.rfile.readline(3) != b"\r\n":
                return self.refuse(400, "requête mal découpée en morceaux")
        for _ in range(100):  # the trailer: header lines up to an empty one
            if self.rfile.readline(8192) in (b"\r\n", b"\n", b""):
                return bytes(body)
        return self.refuse(400, "requête mal découpée en morceaux")

    def refuse(self, status, error):
        self.close_connection = True
        self.reply(status, {"error": error})
        return None

    def reply(self, status, answer):
        body = json.dumps(answer, ensure_ascii=False).encode("utf-8")
        head = (f"HTTP/1.1 {status} {REASONS[status]}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode("ascii")
        try:
            self.wfile.write(head + body)  # one write: no waiting on the client's ACK between the two
        except OSError:  # the client has gone
            self.close_connection = True

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    # SO_REUSEADDR: a server started again right after a stop gets its port back, though
    # the connections it closed last keep it in TIME-WAIT for a minute. A server still
    # listening there is refused all the same.
    allow_reuse_address = True
    # Connections not yet taken: with the default of 5, a burst of 16 clients at once
    # (a pool of srt-inbox, HAProxy) had some reset.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        """A client that resets its connection or goes away (HAProxy's checks, a srt-inbox
        stopped at once) is no fault of the server: nothing to say. Anything else is told."""
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Serveur de traduction local (Apertium) compatible LibreTrad.")
    parser.add_argument("--host", default="127.0.0.1", help="adresse d'écoute (127.0.0.1 par défaut)")
    parser.add_argument("--port", type=int, default=5000, help="port d'écoute, 0 pour un port libre (5000 par défaut)")
    parser.add_argument("--or-any-port", action="store_true",
                        help="si le port demandé est pris par un autre serveur, un port libre")
    parser.add_argument("--workers", type=int, default=2,
                        help="pipelines Apertium par paire de langues, autant de traductions à la fois "
                             "(2 par défaut et au moins ; environ 190 Mo chacun pour l'anglais et l'espagnol)")
    parser.add_argument("--timeout", type=float, default=30,
                        help="limite d'une traduction en secondes, attente comprise (30 par défaut)")
    parser.add_argument("--per-request", action="store_true",
                        help="lance une commande apertium complète par requête (lent ; pour comparer)")
    parser.add_argument("--preload", action="append", default=[], metavar="SOURCE:TARGET",
                        help="démarre tout de suite les pipelines de cette paire, par exemple en:es")
    args = parser.parse_args()
    Handler.translator = Translator(max(2, args.workers), args.timeout, args.per_request)
    for pair in args.preload:
        mode = apertium_mode(*(pair.split(":", 1) + [""])[:2])
        if mode is None:
            parser.error(f"paire de langues non prise en charge : {pair}")
        Handler.translator.engine(mode)
    try:
        server = Server((args.host, args.port), Handler)
    except OSError as error:
        if not (args.or_any_port and error.errno == errno.EADDRINUSE):
            raise
        server = Server((args.host, 0), Handler)
    signal.signal(signal.SIGTERM, stop_serving)
    print(f"Serveur Apertium à l'écoute sur http://{args.host}:{server.server_port}/translate", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        Handler.translator.close()


def stop_serving(signum, frame):
    raise KeyboardInterrupt


if __name__ == "__main__":
    main()
