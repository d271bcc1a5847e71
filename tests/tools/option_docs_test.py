#!/usr/bin/env python3
"""The options cannot drift apart: every option that `srt-inbox --help` prints, and every
option of the README's tables, is printed by --help, has its entry in the OPTIONS of both
man pages (doc/srt-inbox.1, English, and doc/fr/srt-inbox.1) and its row in the manual's
"Command line" table; none of those documents an option that --help does not know. The
links of the README and the manual to the manual's chapters lead to a heading.
Usage: option_docs_test.py SRT_INBOX_BINARY [unittest options]"""
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = sys.argv.pop(1) if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]) else os.path.join(ROOT, "build", "srt-inbox")
README = os.path.join(ROOT, "README.md")
MANUAL = os.path.join(ROOT, "doc", "manual.md")
MAN_PAGES = [os.path.join(ROOT, "doc", "srt-inbox.1"), os.path.join(ROOT, "doc", "fr", "srt-inbox.1")]

OPTION = re.compile(r"--([a-z][a-z0-9_]*)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def help_options():
    """The options of --help's list: the lines that start, indented, with an option."""
    done = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"--help ended with status {done.returncode}: {done.stderr}")
    entries = re.findall(r"^ {2}(?:-h, )?--([a-z][a-z0-9_]*)", done.stdout, re.MULTILINE)
    usage = set(OPTION.findall(done.stdout.split("\n\n", 1)[0]))
    return set(entries), usage


def table_options(markdown, heading=None):
    """The options that open a row of the tables of a Markdown text (or of one chapter)."""
    if heading is not None:
        chapters = re.split(r"^## ", markdown, flags=re.MULTILINE)
        chapter = [c for c in chapters if c.startswith(heading + "\n")]
        if not chapter:
            raise AssertionError(f"no chapter '## {heading}'")
        markdown = chapter[0]
    return set(re.findall(r"^\| `(?:-h`, `)?--([a-z][a-z0-9_]*)", markdown, re.MULTILINE))


def man_page_options(roff):
    """The options that open an entry (.TP) of the page's OPTIONS section."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)(?=^\.SH )", roff, re.MULTILINE | re.DOTALL)
    if section is None:
        raise AssertionError("no .SH OPTIONS section")
    entries = re.findall(r'^\.TP\n\.B[IR]? (?:\\-h ", " )?"?\\-\\-([a-z][a-z0-9_]*)', section.group(1), re.MULTILINE)
    return set(entries)


def slug(heading):
    """The anchor that GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(markdown):
    return {slug(h) for h in re.findall(r"^#{1,6} (.+)$", markdown, re.MULTILINE)}


class OptionDocs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help, cls.usage = help_options()
        cls.readme = read(README)
        cls.manual = read(MANUAL)

    def assertSameOptions(self, documented, where):
        self.assertEqual(sorted(self.help - documented), [], f"options of --help missing from {where}")
        self.assertEqual(sorted(documented - self.help), [], f"options of {where} that --help does not know")

    def test_help_lists_what_its_usage_line_names(self):
        self.assertGreater(len(self.help), 10)
        self.assertEqual(self.help, self.usage | {"help"})

    def test_every_option_of_the_readme_is_in_help(self):
        readme = table_options(self.readme)
        self.assertGreaterEqual(len(readme), 15)
        self.assertEqual(sorted(readme - self.help), [], "options of the README's tables that --help does not know")
        self.assertEqual(sorted(self.help - readme - {"help"}), [], "options of --help missing from the README's tables")

    def test_both_man_pages_have_an_entry_for_every_option(self):
        for page in MAN_PAGES:
            with self.subTest(page=os.path.relpath(page, ROOT)):
                self.assertSameOptions(man_page_options(read(page)), os.path.relpath(page, ROOT))

    def test_the_manual_has_a_row_for_every_option(self):
        self.assertSameOptions(table_options(self.manual, "Command line"), "the manual's Command line table")

    def test_links_to_the_manual_lead_to_a_heading(self):
        manual_anchors = anchors(self.manual)
        links = [(README, a) for a in re.findall(r"\(doc/manual\.md#([^)]+)\)", self.readme)]
        links += [(MANUAL, a) for a in re.findall(r"\]\(#([^)]+)\)", self.manual)]
        self.assertGreater(len(links), 10)
        for source, anchor in links:
            with self.subTest(source=os.path.relpath(source, ROOT), anchor=anchor):
                self.assertIn(anchor, manual_anchors)


if __name__ == "__main__":
    unittest.main()
