#!/usr/bin/env python3
"""run.sh: given options that name no server or folder, it starts the demo with them
added (--existing: the file already in the inbox is translated); given one of those, it
runs the program with the options alone. Ends with status 77 (skipped) where Apertium is
not installed. Every wait is bounded.
Usage: run_sh_test.py BUILD_DIR [unittest options]"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = sys.argv.pop(1) if len(sys.argv) > 1 and os.path.isdir(sys.argv[1]) else os.path.join(ROOT, "build")
ENGLISH = "1\n00:00:01,000 --> 00:00:03,000\nThe house is big.\n\n"


def apertium_installed():
    return shutil.which("apertium") and os.path.isfile("/usr/share/apertium/modes/eng-spa.mode")


class RunScript(unittest.TestCase):
    def setUp(self):
        self.demo = tempfile.mkdtemp()
        # The demo keeps its translation memory under the state folder: one of the test's own.
        self.env = dict(os.environ, BUILD_DIR=BUILD_DIR, SRT_INBOX_DEMO_DIR=self.demo,
                        XDG_STATE_HOME=os.path.join(self.demo, "state"))

    def tearDown(self):
        shutil.rmtree(self.demo)

    def wait_for(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)
        return True

    @unittest.skipUnless(apertium_installed(), "Apertium is not installed (Debian packages apertium, apertium-eng-spa)")
    def test_the_demo_takes_the_options_given(self):
        os.makedirs(os.path.join(self.demo, "inbox"))
        with open(os.path.join(self.demo, "inbox", "waiting.srt"), "w", encoding="utf-8") as f:
            f.write(ENGLISH)
        os.utime(os.path.join(self.demo, "inbox", "waiting.srt"), (time.time() - 60, time.time() - 60))
        script = subprocess.Popen([os.path.join(ROOT, "run.sh"), "--existing"], env=self.env, start_new_session=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        output = os.path.join(self.demo, "outbox", "waiting-es.srt")
        try:
            waiting = os.path.join(self.demo, "inbox", "waiting.srt")
            # Written, then the input removed; setting up and building come first: generous.
            self.assertTrue(self.wait_for(lambda: os.path.exists(output) and not os.path.exists(waiting), 600),
                            "no translation")
            with open(output, encoding="utf-8") as f:
                self.assertEqual(f.read(), "1\n00:00:01,000 --> 00:00:03,000\nLa casa es grande.\n\n")
        finally:
            os.killpg(script.pid, signal.SIGINT)  # the Ctrl-C of a terminal: srt-inbox stops, the script ends
            out, _ = script.communicate(timeout=60)
        self.assertEqual(script.returncode, 0, out)
        self.assertIn("srt-inbox, démonstration", out)

    def test_an_option_naming_a_folder_runs_the_program_with_the_options_alone(self):
        run = subprocess.run([os.path.join(ROOT, "run.sh"), "--watch", self.demo, "--bogus"], env=self.env,
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertIn("option inconnue ou ambiguë : --bogus", run.stderr)
        self.assertNotIn("démonstration", run.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.demo, "inbox")))


if __name__ == "__main__":
    unittest.main()
