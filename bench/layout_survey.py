#!/usr/bin/env python3
"""What layout makes of real answers, through the real binary, with --sentences --max_line_length 42.

Two runs of the binary given (run it with the binary of two checkouts to compare them):
- the long English films of the corpus, through the demo's Apertium server (English to Spanish);
- a table of groups of English cues and answers of our own making in French, German, Thai,
  Japanese, Chinese, Arabic and Hebrew, served by a small canned server of this script.
For each, it counts in the outputs: cues left empty or with punctuation alone while their
source has words; lines that begin or end with a mark the rules forbid there; lines wider
than the limit that could have been broken (a space or a script written without spaces
inside); names cut across cues (a cue ending with a capitalised word, mid-sentence in the
source, and the next beginning with one).

Usage: layout_survey.py --binary BUILD/srt-inbox [--corpus DIR] [--keep DIR]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = 42

FILMS = ["gsantiago__subtitle.js/LaLaLand.srt",
         "AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt",
         "dagronf__SwiftSubtitles/zorro.srt",
         "AlexPoint__SubtitlesParser/Annie Hall - Eng 25fps.srt",
         "AlexPoint__SubtitlesParser/jPod.S01E01.HDTV.XviD-2HD.srt",
         "dagronf__SwiftSubtitles/Teenage+Mutant+Ninja+Turtles.1990.Blu-ray.srt"]

# Groups of English cues that make one sentence each, and their answers.
GROUPS = [["Are you really sure about", "it?"],
          ["He told me", "\"Good luck\" and left."],
          ["We are going to Santa Fe", "tomorrow afternoon."],
          ["There are four things in my inbox", "that you're perfect for", "and I will submit you."],
          ["I waited for you all night long at the station,", "and you never came back to see me."],
          ["Wait,", "what did you say?"],
          ["Are you", "kidding me?"],
          ["We'll meet Mary Jane", "at the station at noon."],
          ["This is one long cue that says a great many things all at once."]]


def nfd(text):
    return unicodedata.normalize("NFD", text)


ANSWERS = {
    "fr": ["Tu en es vraiment sûr ?",
           "Il m'a dit « Bonne chance » et il est parti.",
           "Nous allons à Santa Fe demain après-midi.",
           "Il y a quatre choses dans ma boîte de réception pour lesquelles tu es parfait, et je vais te proposer.",
           nfd("Je t'ai attendu toute la nuit à la gare, et tu n'es jamais revenu me voir, même pas une fois."),
           "Attends\u00a0: qu'est-ce que tu as dit\u00a0?",
           "Tu te moques de moi\u00a0?",
           "Nous retrouverons Mary Jane à la gare à midi."],
    "de": ["Bist du dir da wirklich sicher?",
           "Er sagte mir »Viel Glück« und ging.",
           "Morgen Nachmittag fahren wir nach Santa Fe.",
           "In meinem Posteingang gibt es vier Dinge, für die du perfekt bist, und ich werde dich vorschlagen.",
           nfd("Ich habe die ganze Nacht am Bahnhof auf dich gewartet, und du bist nie zurückgekommen."),
           "Warte, was hast du gesagt?",
           "Willst du mich veräppeln?",
           "Wir treffen Mary Jane um zwölf am Bahnhof."],
    "th": ["คุณแน่ใจจริงๆเหรอ",
           "เขาบอกฉันว่า \"โชคดีนะ\" แล้วก็จากไป",
           "พรุ่งนี้บ่ายเราจะไปซานตาเฟ",
           "มีสี่อย่างในกล่องจดหมายของฉันที่คุณเหมาะสมที่สุด และฉันจะส่งชื่อคุณไป",
           "ฉันรอคุณที่สถานีรถไฟทั้งคืน แต่คุณไม่เคยกลับมาหาฉันเลยสักครั้งเดียว",
           "เดี๋ยวนะ คุณพูดว่าอะไรนะ",
           "คุณล้อเล่นกับฉันใช่ไหม",
           "เราจะพบแมรี่เจนที่สถานีตอนเที่ยง",
           "นี่เป็นคำบรรยายยาวหนึ่งบรรทัดที่พูดหลายสิ่งหลายอย่างพร้อมกันในคราวเดียว"],
    "ja": ["本当にそれで間違いないの？",
           "彼は「頑張って」と言って去っていった。",
           "明日の午後、サンタフェに行きます。",
           "私の受信箱には、あなたにぴったりの仕事が四つあるので、あなたを推薦します。",
           "駅で一晩中あなたを待っていたのに、あなたは一度も会いに戻ってこなかった。",
           "待って、今なんて言ったの？",
           "冗談でしょう？",
           "正午に駅でメアリー・ジェーンに会います。",
           "これは一度にたくさんのことを言う、とても長い一つの字幕です。"],
    "zh": ["你真的确定吗？",
           "他对我说“祝你好运”，然后就走了。",
           "我们明天下午去圣达菲。",
           "我的收件箱里有四件事非常适合你，我会推荐你，希望你能喜欢这些机会。",
           "我在车站等了你一整夜，你却再也没有回来看我，一次也没有。",
           "等等，你刚才说什么？",
           "你在开玩笑吗？",
           "我们中午在车站见玛丽·简。",
           "这是一句很长的字幕，一次说了很多很多的事情，让人来不及读完。"],
    "ar": ["هل أنت متأكد حقا من ذلك ؟",
           "قال لي « حظا سعيدا » ثم غادر.",
           "سنذهب إلى سانتا في غدا بعد الظهر.",
           "هناك أربعة أشياء في بريدي الوارد أنت مثالي لها، وسوف أرشحك لها جميعا.",
           "انتظرتك طوال الليل في المحطة، ولم تعد أبدا لرؤيتي ولا مرة واحدة.",
           "انتظر، ماذا قلت ؟",
           "هل تمزح معي ؟",
           "سنلتقي بماري جين في المحطة عند الظهر."],
    "he": ["אתה באמת בטוח בזה ?",
           "הוא אמר לי \"בהצלחה\" והלך.",
           "מחר אחר הצהריים אנחנו נוסעים לסנטה פה.",
           "יש ארבעה דברים בתיבת הדואר הנכנס שלי שאתה מושלם עבורם, ואני אגיש אותך.",
           "חיכיתי לך כל הלילה בתחנה, ולא חזרת אף פעם לראות אותי, אפילו לא פעם אחת.",
           "רגע, מה אמרת ?",
           "אתה צוחק עליי ?",
           "ניפגש עם מרי ג'יין בתחנה בצהריים."],
}

NO_START = set("?!:;,)]}»›%、。，．！？：；）」』】؟،")
NO_END = set("«‹([{¿¡（「『【")
DASHES = set("-–—")
END_MARKS = ".!?…;:♪。！？"


def stamp(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def table_srt():
    cues, at = [], 0
    for group in GROUPS:
        for text in group:
            cues.append((stamp(at), stamp(at + 1000), text))
            at += 1500
        at += 3000
    return "".join("%d\n%s --> %s\n%s\n\n" % (i + 1, a, b, t) for i, (a, b, t) in enumerate(cues))


def parse_srt(text):
    text = text.lstrip("\ufeff").replace("\r\n", "\n")
    cues = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        lines = block.split("\n")
        timing = next((i for i, line in enumerate(lines) if "-->" in line), None)
        if timing is not None:
            cues.append(lines[timing + 1:])
    return cues


def width(line):
    total = 0
    for c in line:
        if unicodedata.category(c) in ("Mn", "Me", "Cf"):
            continue
        total += 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1
    return total


def has_word(text):
    return any(unicodedata.category(c)[0] in "LNS" for c in text)


def unspaced(c):
    return "\u0e00" <= c <= "\u0eff" or "\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff"


def breakable(line):
    return " " in line.strip() or sum(unspaced(c) for c in line) >= 2


def capitalised(word):
    letters = [c for c in word if c.isalpha()]
    return bool(letters) and letters[0].isupper()


def faults(source, output, language):
    found = {"cues": 0, "empty or punctuation alone": 0, "forbidden mark at a line's start or end": 0,
             "wider than 42, breakable": 0, "names cut across cues": 0}
    no_start, no_end = set(NO_START), set(NO_END)
    if language == "de":
        no_start, no_end = (no_start - {"»"}) | {"«"}, (no_end - {"«"}) | {"»"}
    for i, (src, out) in enumerate(zip(source, output)):
        found["cues"] += 1
        text = " ".join(out).strip()
        if has_word(" ".join(src)) and not has_word(text):
            found["empty or punctuation alone"] += 1
        for line in out:
            line = line.strip()
            if line and (line[0] in no_start or line[-1] in no_end or
                         (line[-1] in DASHES and (len(line) == 1 or line[-2] == " "))):
                found["forbidden mark at a line's start or end"] += 1
            if width(line) > LIMIT and breakable(line):
                found["wider than 42, breakable"] += 1
        if i + 1 < len(output) and text and output[i + 1]:
            source_end = " ".join(src).strip().rstrip("\"'»”’)]")
            words, next_words = text.split(), " ".join(output[i + 1]).split()
            if (source_end and source_end[-1] not in END_MARKS and words and next_words and
                    text[-1].isalpha() and capitalised(words[-1]) and capitalised(next_words[0]) and
                    not ("I" in (words[-1], next_words[0]))):
                found["names cut across cues"] += 1
    return found


class Canned(BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        answers = dict(zip((" ".join(g) for g in GROUPS), ANSWERS.get(body["target"], [])))
        reply = json.dumps({"translatedText": answers.get(body["q"], body["q"])}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def run(binary, url, inputs, languages, work, source_lang="en"):
    """Runs the binary over the inputs (name -> text) and returns {(name, lang): output text}."""
    inbox, outbox = os.path.join(work, "in"), os.path.join(work, "out")
    shutil.rmtree(inbox, ignore_errors=True), shutil.rmtree(outbox, ignore_errors=True)
    os.makedirs(inbox), os.makedirs(outbox)
    for name, text in inputs.items():
        with open(os.path.join(inbox, name + ".srt"), "w", encoding="utf-8") as f:
            f.write(text)
    log = open(os.path.join(work, "program.log"), "w")
    program = subprocess.Popen([binary, "--watch_folder", inbox, "--output_folder", outbox, "--libretrad_api_url", url,
                                "--source_lang", source_lang, "--target_lang", ",".join(languages), "--existing",
                                "--sentences", "--max_line_length", str(LIMIT), "--parallel_requests", "2"],
                               stdout=log, stderr=subprocess.STDOUT)
    # Every file ends in a line: its time report, or its failure.
    deadline = time.time() + 3600
    while time.time() < deadline:
        with open(log.name, encoding="utf-8", errors="replace") as f:
            ends = sum(line.startswith(("Traduction de ", "Échec")) for line in f)
        if ends >= len(inputs):
            break
        time.sleep(0.5)
    program.send_signal(signal.SIGINT)
    program.wait(timeout=120)
    outputs = {}
    for name in inputs:
        for lang in languages:
            path = os.path.join(outbox, "%s-%s.srt" % (name, lang))
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    outputs[(name, lang)] = f.read()
    return outputs


def report(title, rows):
    keys = list(next(iter(rows.values())).keys())
    print("\n" + title + "\n\n| | " + " | ".join(keys) + " |\n" + "|---" * (len(keys) + 1) + "|")
    for label, found in rows.items():
        print("| %s | %s |" % (label, " | ".join(str(found[k]) for k in keys)))


def survey_table(binary, work):
    canned = ThreadingHTTPServer(("127.0.0.1", 0), Canned)
    threading.Thread(target=canned.serve_forever, daemon=True).start()
    languages = list(ANSWERS)
    table = {"table": table_srt()}
    outputs = run(binary, "http://127.0.0.1:%d/translate" % canned.server_port, table, languages, work)
    canned.shutdown()
    rows = {lang: faults(parse_srt(table["table"]), parse_srt(outputs.get(("table", lang), "")), lang)
            for lang in languages}
    report("Answers of our own making (%d groups of cues per language)" % len(GROUPS), rows)
    return outputs


def survey_films(binary, corpus, work):
    films = {}
    for film in FILMS:
        with open(os.path.join(corpus, film), encoding="utf-8-sig", errors="replace") as f:
            text = f.read().replace("\r\n", "\n")
        # Annie Hall's timing lines carry positions, which the reader does not take.
        films[re.sub(r"[^A-Za-z0-9]+", "_", os.path.basename(film)[:-4])[:40]] = re.sub(r"  X1:.*", "", text)
    server_log = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "apertium_server.py"), "--port", "0",
                               "--preload", "en:es"], stdout=server_log, stderr=subprocess.STDOUT)
    try:
        url = subprocess.run([os.path.join(ROOT, "scripts", "server_url.sh"), server_log.name], check=True,
                             capture_output=True, text=True).stdout.strip()
        outputs = run(binary, url, films, ["es"], work)
    finally:
        server.terminate()
        server.wait(timeout=30)
    rows = {name: faults(parse_srt(text), parse_srt(outputs.get((name, "es"), "")), "es")
            for name, text in films.items()}
    rows["all"] = {k: sum(r[k] for r in rows.values()) for k in next(iter(rows.values()))}
    report("Films of the corpus through Apertium, English to Spanish", rows)
    return outputs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus", "srt"))
    parser.add_argument("--parts", default="table,films", help="table, films or both (the default)")
    parser.add_argument("--keep", help="a folder to keep the outputs in")
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    try:
        outputs = {}
        if "table" in args.parts:
            outputs.update(survey_table(args.binary, work))
        if "films" in args.parts:
            outputs.update(survey_films(args.binary, args.corpus, work))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for (name, lang), text in outputs.items():
                with open(os.path.join(args.keep, "%s-%s.srt" % (name, lang)), "w", encoding="utf-8") as f:
                    f.write(text)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
